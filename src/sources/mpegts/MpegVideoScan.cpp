/*
 * Walks the start codes of a coded MPEG-2 frame and gathers header fields into a MpegVideoScan.
 * The scan hops from prefix to prefix with findStartCode, and the first header of a kind wins over
 * later ones.
 */
#include "sources/mpegts/MpegVideoScan.h"

#include <cstring>

namespace mpegts {

size_t findStartCode(const uint8_t* bytes, size_t length, size_t from)
{
    // Looks for the 01 that ends a prefix and checks the two bytes before it, so starting at from
    // + 2 keeps those reads at or after `from`. For 00 00 00 01 from 0, the 01 is at 3 and the
    // answer is 1.
    size_t at = from + 2;
    while (at < length) {
        const void* one = std::memchr(bytes + at, 0x01, length - at);
        if (!one)
            return length;
        at = size_t(static_cast<const uint8_t*>(one) - bytes);
        if (bytes[at - 1] == 0 && bytes[at - 2] == 0)
            return at - 2;
        ++at;
    }
    return length;
}

MpegVideoScan MpegVideoScan::scan(const uint8_t* bytes, size_t length)
{
    MpegVideoScan s;
    bool pictureSeen = false;
    for (size_t at = findStartCode(bytes, length, 0); at + 3 < length; at = findStartCode(bytes, length, at + 3)) {
        const uint8_t code = bytes[at + 3];
        const uint8_t* body = bytes + at + 4;
        const size_t left = length - (at + 4);
        if (code >= 0x01 && code <= 0xAF) { // a slice: the headers are behind us
            // Slices ahead of any picture header are stepped over.
            if (pictureSeen)
                break;
            continue;
        }
        switch (code) {
        case 0xB8:
            s.hasGroupStart = true;
            break;
        case 0xB3:
            if (!s.hasSequenceHeader && left >= 4) {
                s.hasSequenceHeader = true;
                // Two 12-bit sizes share three bytes: 5A 04 38 gives 0x5A0 = 1440 by 0x438 = 1080.
                s.horizontalSize = uint16_t((body[0] << 4) | (body[1] >> 4));
                s.verticalSize = uint16_t(((body[1] & 0x0F) << 8) | body[2]);
                s.frameRateCode = body[3] & 0x0F;
            }
            break;
        case 0x00:
            if (!pictureSeen) {
                pictureSeen = true;
                // The type follows a 10-bit temporal reference, hence bits 5 to 3 of the second
                // byte.
                s.pictureType = left >= 3 ? (body[1] >> 3) & 7 : PictureTooShort;
            }
            break;
        case 0xB5:
            if (left >= 1 && (body[0] >> 4) == 1 && !s.hasSequenceExtension && left >= 2) {
                s.hasSequenceExtension = true;
                s.progressiveSequence = (body[1] >> 3) & 1;
            } else if (left >= 1 && (body[0] >> 4) == 8 && !s.hasPictureCodingExtension && left >= 5) {
                s.hasPictureCodingExtension = true;
                s.repeatFirstField = (body[3] >> 1) & 1;
                s.progressiveFrame = body[4] >> 7;
            }
            break;
        default:
            break;
        }
    }
    return s;
}

} // namespace mpegts
