#pragma once
// An independent C++ decoder of the nine pixel formats the main modules read, giving the values
// KernelMain must see for each pixel: video-range Y'CbCr and full-range R'G'B' codes, after an
// optional LUT.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

struct Pixel {
    uint32_t Y, Cb, Cr, R, G, B;
    bool operator==(const Pixel&) const = default;
};

struct Lut {
    int type = 0;                     // 0 none, 1 one-dimensional, 3 three-dimensional
    const int32_t* red = nullptr;     // 1-D: one entry per code
    const int32_t* green = nullptr;
    const int32_t* blue = nullptr;
    const int32_t* cube = nullptr;    // 3-D: records of four words, index (r * n + g) * n + b
    uint32_t depth = 0;
};

int bitsForCodec(uint32_t codec);
bool isYCbCr(uint32_t codec);
// The smallest row a frame of this width needs.
size_t minimumRowBytes(uint32_t codec, int width);

// colorSpace: 1 selects Rec. 601, anything else Rec. 709.
std::vector<Pixel> decode(uint32_t codec, const uint8_t* frame, int width, int height, size_t rowBytes, int colorSpace,
                          const Lut& lut = {});

} // namespace reference
