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

// Calls `each(frame, length, index)` for the whole Layer II frames from the start of `bytes`, in
// order, and answers how many bytes they cover: the frames end at the first bytes that are no
// whole frame (a damaged header, a frame cut short).
template <class Each>
size_t forEachLayer2Frame(const uint8_t* bytes, size_t length, Each&& each)
{
    size_t whole = 0;
    for (size_t index = 0; whole < length; ++index) {
        const size_t frame = layer2FrameLength(bytes + whole, length - whole);
        if (frame == 0 || frame > length - whole)
            break;
        each(bytes + whole, frame, index);
        whole += frame;
    }
    return whole;
}

} // namespace mp2
