#pragma once
// Synthetic frames of every pixel format the swizzler converts, with the colour each pixel must
// come out as, computed here independently of the shaders.

#include <QByteArray>
#include <QColor>

#include <cstdint>
#include <vector>

namespace orvane::test {

struct SyntheticFrame {
    uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    QByteArray bytes;
    std::vector<QColor> expected; // row by row from the top, before any table
};

// A frame of varied colours in the pixel format; Y'CbCr formats convert with the Rec. 709 matrix
// when `rec709`, else Rec. 601. Widths must be multiples of 6.
SyntheticFrame makeFrame(uint32_t pixelFormat, int width, int height, bool rec709);

// Bytes per row of a pixel format's frame ('v210' rows are padded to 128 bytes).
int rowBytesFor(uint32_t pixelFormat, int width);

} // namespace orvane::test
