/*
 * Makes repeatable picture and sound data from nothing but a frame number and the format. The row
 * size sets the layout that the frame filler writes. The sound count for each video frame tells
 * the caller how much to ask of the tone filler, and the caller keeps the running position between
 * calls.
 */
#include "SyntheticMedia.h"

#include "foundation/FourCC.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace SyntheticMedia {

uint32_t rowBytes(uint32_t codec, int width)
{
    if (codec == FourCC("2vuy"))
        return uint32_t(width) * 2;
    // A width of 1920 gives 40 groups of 48 pixels, so 5120 bytes.
    if (codec == FourCC("v210"))
        return uint32_t((width + 47) / 48) * 128; // 6 pixels in 16 bytes, rows padded to 128 bytes
    return 0;
}

uint32_t frameBytes(uint32_t codec, int width, int height)
{
    return rowBytes(codec, width) * uint32_t(height);
}

void fillFrame(uint32_t codec, int width, int height, uint64_t n, QByteArray& frame)
{
    const uint32_t stride = rowBytes(codec, width);
    frame.resize(qsizetype(stride) * height);
    auto* bytes = reinterpret_cast<uint8_t*>(frame.data());
    // One gradient row, repeated, then a bar of 32 rows whose place and shade follow n.
    std::vector<uint8_t> row(stride);
    for (uint32_t i = 0; i < stride; ++i)
        row[i] = uint8_t(16 + (i * 7) % 220);
    for (int y = 0; y < height; ++y)
        std::memcpy(bytes + size_t(y) * stride, row.data(), stride);
    // The height must exceed 32. At 1080 the bar moves 8 rows a frame and is back at the top after
    // 131 frames.
    const int barTop = int((n * 8) % uint64_t(height - 32));
    for (int y = barTop; y < barTop + 32; ++y)
        std::memset(bytes + size_t(y) * stride, int(32 + (n * 13) % 200), stride);
}

uint32_t soundFramesForVideoFrame(uint64_t n, int32_t timeScale, int64_t frameDuration, uint32_t sampleRate)
{
    // Subtracting two rounded-down totals keeps rounding from building up: at 30000/1001 and 48
    // kHz the counts run 1601, 1602, 1601, 1602, 1602, exactly 8008 in five frames.
    const auto start = (unsigned __int128)n * uint64_t(frameDuration) * sampleRate / uint64_t(timeScale);
    const auto end = (unsigned __int128)(n + 1) * uint64_t(frameDuration) * sampleRate / uint64_t(timeScale);
    return uint32_t(end - start);
}

void fillSound(uint64_t first, uint32_t frames, uint32_t sampleRate, QByteArray& sound)
{
    sound.resize(qsizetype(frames) * 6);
    auto* bytes = reinterpret_cast<uint8_t*>(sound.data());
    for (uint32_t i = 0; i < frames; ++i) {
        // Time comes from the absolute position, so the tones join without a jump between calls.
        const double t = double(first + i) / sampleRate;
        const auto left = int32_t(std::lround(std::sin(2 * M_PI * 1000 * t) * 0x3FFFFF));
        const auto right = int32_t(std::lround(std::sin(2 * M_PI * 500 * t) * 0x3FFFFF));
        for (int c = 0; c < 2; ++c) {
            const int32_t value = c == 0 ? left : right;
            bytes[i * 6 + c * 3 + 0] = uint8_t(value);
            bytes[i * 6 + c * 3 + 1] = uint8_t(value >> 8);
            bytes[i * 6 + c * 3 + 2] = uint8_t(value >> 16);
        }
    }
}

} // namespace SyntheticMedia
