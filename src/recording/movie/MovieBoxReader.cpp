/*
 * Builds a tree of type, offset and size records over movie bytes in memory, without copying
 * payloads. readBoxes walks the siblings in a range and calls itself for container types, so
 * offsets at every level count from the start of the same data. The integer helpers convert
 * big-endian values.
 */
#include "recording/movie/MovieBoxReader.h"

#include "foundation/FourCC.h"

namespace {

bool isContainer(uint32_t type)
{
    switch (type) {
    case FourCC("moov"):
    case FourCC("trak"):
    case FourCC("mdia"):
    case FourCC("minf"):
    case FourCC("stbl"):
    case FourCC("dinf"):
    case FourCC("edts"):
    case FourCC("gmhd"):
        return true;
    default:
        return false;
    }
}

} // namespace

// Looks at direct children only and returns the first match, or null. The pointer goes stale when
// the vector of children changes.
const MovieBox* MovieBox::child(uint32_t childType) const
{
    for (const auto& box : children)
        if (box.type == childType)
            return &box;
    return nullptr;
}

namespace MovieBoxReader {

// The caller must make sure that four bytes are readable.
uint32_t readUInt32(const uint8_t* data)
{
    return (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | uint32_t(data[3]);
}

uint64_t readUInt64(const uint8_t* data)
{
    return (uint64_t(readUInt32(data)) << 32) | readUInt32(data + 4);
}

void writeUInt32(uint8_t* data, uint32_t value)
{
    data[0] = uint8_t(value >> 24);
    data[1] = uint8_t(value >> 16);
    data[2] = uint8_t(value >> 8);
    data[3] = uint8_t(value);
}

bool readBoxes(const uint8_t* data, uint64_t begin, uint64_t end, std::vector<MovieBox>& boxes, int depth)
{
    if (depth > MaximumDepth || begin > end)
        return false;
    uint64_t position = begin;
    while (position < end) {
        if (end - position < 8)
            return false;
        MovieBox box;
        box.offset = position;
        box.size = readUInt32(data + position);
        box.type = readUInt32(data + position + 4);
        if (box.size == 1) {
            if (end - position < 16)
                return false;
            box.size = readUInt64(data + position + 8);
            box.headerSize = 16;
        } else if (box.size == 0) {
            box.size = end - position;
        }
        // Comparing with the bytes left, rather than adding size to offset, keeps a huge 64-bit
        // size from wrapping around.
        if (box.size < box.headerSize || box.size > end - position)
            return false;
        if (isContainer(box.type) && !readBoxes(data, box.payloadOffset(), box.end(), box.children, depth + 1))
            return false;
        position = box.end();
        // Boxes read before a failure stay in the vector.
        boxes.push_back(std::move(box));
    }
    return true;
}

} // namespace MovieBoxReader
