#pragma once
// Reference model of the chroma-plane kernels (vectorscope, HML balance) and the histogram kernels,
// counted the obvious way from decoded pixels (whole frame, wide counters, angles from atan2).

#include "ScopeModel.h"

#include <cstdint>
#include <vector>

namespace scopemodel {

// Which pixels a chroma-plane kernel takes, by luma code: all, or one band of the HML split.
struct Band {
    enum Kind { All, Low, Mid, High } kind = All;
    uint32_t low = 0, high = 0;
    bool takes(uint32_t y) const;
};

// B rows of B bytes: row Cr, element Cb, min(hits, 255), or 255 for any hit when `mono`.
std::vector<uint8_t> chromaPlane(const Frame& frame, Sampling s, Band band, bool mono);
// Vectorscope Color: B x B '2vuy' pairs (Cb, Y, Cr, Y as the bytes of a little-endian word): the
// cell's own chroma in 8 bits and the rounded mean 8-bit luma of its pixels; empty cells (128, 16,
// 128, 16).
std::vector<uint32_t> vectorscopeColor(const Frame& frame, Sampling s);
// 36 sector maxima of the truncated chroma distance; sector = floor(angle / 10), the angle from +Cr
// clockwise towards +Cb in [0, 360).
std::vector<uint32_t> chromaSectors(const Frame& frame, Sampling s, Band band);
uint32_t chromaSectorOf(int db, int dr);

// Luma histogram: B counts.
std::vector<uint32_t> lumaHistogram(const Frame& frame, Sampling s);
// Channel histogram (0 R, 1 G, 2 B) under a transform (0 full, 1 studio, 2 unclamped): 2B counts.
// `colorSpace` 1 or 2 is the matrix of the unclamped conversion.
std::vector<uint32_t> rgbHistogram(const Frame& frame, Sampling s, int channel, int transform, int colorSpace);
// The unclamped value of a channel of a Y'CbCr pixel.
int unclampedChannel(const reference::Pixel& p, int channel, uint32_t levels, int colorSpace);

} // namespace scopemodel
