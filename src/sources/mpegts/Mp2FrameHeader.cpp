#include "sources/mpegts/Mp2FrameHeader.h"

namespace mp2 {

size_t layer2FrameLength(const uint8_t* b, size_t available)
{
    // Kilobits per second by bit-rate index; 0 is free format, 15 is forbidden.
    static constexpr uint16_t kMpeg1[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static constexpr uint16_t kMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr uint32_t kRates[3] = {44100, 48000, 32000};
    if (available < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (b[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    const int layer = (b[1] >> 1) & 3;   // 2 is Layer II
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    if (version == 1 || layer != 2 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    const uint32_t kbps = (version == 3 ? kMpeg1 : kMpeg2)[bitrateIndex];
    const uint32_t rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    // 1152 samples of kbps * 1000 bits per second, in bytes, and the padding byte.
    return size_t(144000u * kbps / rate) + ((b[2] >> 1) & 1);
}

} // namespace mp2
