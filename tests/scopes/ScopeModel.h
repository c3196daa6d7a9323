#pragma once
// A plain reference model of the scope kernels: the same results from decoded pixels, counted the
// obvious way (whole frame, one pass, wide counters), for comparison with the compiled kernels.
// A frame under three rows counts nothing (the engine runs no slice of it).

#include "../engine/ReferenceDecoder.h"

#include <cstdint>
#include <vector>

namespace scopemodel {

struct Frame {
    std::vector<reference::Pixel> pixels; // row-major
    int width = 0, height = 0;
};

struct Sampling {
    uint32_t levels = 256; // B
    uint32_t step = 1;     // S; 0 counts as 1
};

enum class Filter { Luma, Chroma, Flat };

// The chroma amplitude round(sqrt((Cb - B/2)^2 + (Cr - B/2)^2)).
int chromaAmplitude(const reference::Pixel& p, uint32_t levels);

// Ws rows of bins(filter) bytes, one or two hits per sampled pixel: Luma Y; Chroma B/2 -+ C; Flat
// (2B bins) Y + B/2 -+ C; each clamped to the bins; counts saturated at 255.
std::vector<uint8_t> waveformFiltered(const Frame& frame, Sampling s, Filter filter);
// Lowest / highest bin per column in the filter's bins.
std::vector<uint32_t> waveformFilteredMin(const Frame& frame, Sampling s, Filter filter);
std::vector<uint32_t> waveformFilteredMax(const Frame& frame, Sampling s, Filter filter);

// Ws rows of B bytes: row x, element i = min(sampled pixels of column x with luma i, 255).
std::vector<uint8_t> waveformWeighted(const Frame& frame, Sampling s);
// The same, 255 for any hit.
std::vector<uint8_t> waveformMono(const Frame& frame, Sampling s);
// Per column: lowest / highest sampled luma; columns without samples keep `fill`.
std::vector<uint32_t> waveformMinEnvelope(const Frame& frame, Sampling s, uint32_t fill = 2147483647u);
std::vector<uint32_t> waveformMaxEnvelope(const Frame& frame, Sampling s, uint32_t fill = 0);

} // namespace scopemodel
