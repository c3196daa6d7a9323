#pragma once
// What the system knows about codecs and picture sizes, as constant tables: codec families and
// the frame formats and rates each codec can carry, and the sizes, aspect and menu name of each
// frame-format code. The lookups on KTMFVideoDescription walk these tables; they are exposed so
// that the relay server and tests can read them directly.
//
// Row order matters: every lookup takes the first row that fits.

#include <cstdint>
#include <span>

struct KTMFCodecTableRow {
    uint32_t family;    // 'dv**', 'hdv*', ...; '????' for no family
    uint32_t codec;     // the concrete codec
    uint32_t frameRate; // frame-rate code ('f60i', ...), 0 = any
    uint32_t frameFormat; // frame-format code ('1910', 'fsqr', ...), 0 = any
};

struct KTMFFrameFormatInfo {
    uint32_t code;
    int32_t encodedWidth;
    int32_t encodedHeight;
    int32_t displayWidth;
    int32_t displayHeight;
    int32_t aspectRatio; // 1 = 4:3, 2 = 16:9, 0 = other
    const char* displayName;
};

// The 119 codec rows in their order.
std::span<const KTMFCodecTableRow> KTMFCodecTable();
// The 17 frame formats that have a size.
std::span<const KTMFFrameFormatInfo> KTMFFrameFormatTable();
// The row for a frame-format code, or nullptr when the code has no size ('fsqr', 'f43 ', 0, ...).
const KTMFFrameFormatInfo* KTMFFrameFormatInfoFor(uint32_t frameFormat);
