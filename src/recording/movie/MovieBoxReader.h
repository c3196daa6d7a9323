#pragma once
// A small reader of the box structure of movie files that are already on disk: it finds atoms by
// type and byte range without building typed atoms, so a finished movie can be changed in place.
// Movie files are outside input: every size is checked against its parent and the data, nesting is
// bounded, and anything that does not fit ends the reading with false.

#include <QByteArray>

#include <cstdint>
#include <vector>

struct MovieBox {
    uint32_t type = 0;
    uint64_t offset = 0;     // of the header, from the start of the data read
    uint64_t size = 0;       // header included
    uint32_t headerSize = 8; // 16 for the 64-bit form
    std::vector<MovieBox> children;

    uint64_t payloadOffset() const { return offset + headerSize; }
    uint64_t end() const { return offset + size; }
    const MovieBox* child(uint32_t childType) const;
};

namespace MovieBoxReader {

constexpr int MaximumDepth = 16;

// Reads the boxes in [begin, end) of the data, descending into the containers of the movie atom
// (moov, trak, mdia, minf, stbl, dinf, edts, gmhd). A size of 0 runs to `end`, 1 announces a
// 64-bit size. False when a box does not fit where it stands.
bool readBoxes(const uint8_t* data, uint64_t begin, uint64_t end, std::vector<MovieBox>& boxes, int depth = 0);

uint32_t readUInt32(const uint8_t* data);
uint64_t readUInt64(const uint8_t* data);
void writeUInt32(uint8_t* data, uint32_t value);

} // namespace MovieBoxReader
