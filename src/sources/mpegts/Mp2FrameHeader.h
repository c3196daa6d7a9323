#pragma once
// MPEG audio Layer II frame headers (ISO/IEC 11172-3 and 13818-3), as HDV carries its sound: the
// length of a frame from its 4-byte header, so that a PES payload can be cut into whole frames.

#include <cstddef>
#include <cstdint>

namespace mp2 {

// The length in bytes of the Layer II frame (MPEG-1, MPEG-2 or MPEG-2.5) whose header starts at
// `bytes`, or 0 when the bytes are no such header: no sync word, another layer, a reserved sample
// rate or bit rate, free format (its length is not in the header), or fewer than 4 bytes.
size_t layer2FrameLength(const uint8_t* bytes, size_t available);

} // namespace mp2
