#pragma once
// Reference model of the parade, channel-plot and waveform Color kernels, counted the plain way
// from decoded pixels (see ScopeModel.h for the shared rules: rows y mod S, no slice under three
// rows, counts saturated at 255).

#include "ScopeModel.h"

namespace scopemodel {

enum class Component { Y, Cb, Cr, R, G, B };

// The component's code of a pixel; R, G and B in studio range when `studio` (black at 16/256 and
// white at 235/256 of the code range, rounded to the nearest code).
uint32_t componentValue(const reference::Pixel& p, Component c, uint32_t levels, bool studio = false);

// Ws rows of B bytes: row x, element i = min(sampled pixels of column x with that code, 255), or
// 255 for any hit when `mono`.
std::vector<uint8_t> componentTrace(const Frame& frame, Sampling s, Component c, bool studio, bool mono);
std::vector<uint32_t> componentMin(const Frame& frame, Sampling s, Component c, bool studio);
std::vector<uint32_t> componentMax(const Frame& frame, Sampling s, Component c, bool studio);

// 2B rows of 2B bytes: row = bin of the Y-axis channel, column = bin of the X-axis channel, value v
// in bin v + B/2. Channels 1 Y, 2 Cb, 3 Cr, 4 R, 5 G, 6 B; any other number plots nothing.
std::vector<uint8_t> channelPlot(const Frame& frame, Sampling s, uint32_t xChannel, uint32_t yChannel);

// Ws rows of 2B 32-bit elements: element i < B = (Cb, Y, Cr, Y) bytes, Y = level i in 8 bits,
// Cb/Cr the rounded mean 8-bit chroma of the sampled pixels of that column at luma i; empty cells
// and elements B..2B-1 are (128, 16, 128, 16).
std::vector<uint32_t> waveformColor(const Frame& frame, Sampling s);

} // namespace scopemodel
