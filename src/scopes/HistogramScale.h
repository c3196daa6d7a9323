#pragma once
// The arithmetic the histogram scopes share: the full scale of a logarithmic histogram, its
// power-of-ten lines, superscript exponents and the filled strip of the bars.

#include <QPointF>
#include <QString>

#include <cstdint>
#include <vector>

namespace HistogramScale {

// trunc(log10(N) x 100) in single precision (the bar height of a bin holding every pixel).
uint32_t logFullScale(int64_t numberOfPixels);
// log10(N) x 100, unrounded (F, the graticule's scale).
float logScale(int64_t numberOfPixels);
// 0, 1, 2, ... while 10^e < N; none for N <= 1.
std::vector<int> exponents(int64_t numberOfPixels);
// "0".."9" to their superscript forms; any other character dropped.
QString superScriptOf(const QString& digits);
// "10" and the exponent's digits in superscript.
QString powerLabel(int exponent);

// The strip of one histogram: bin i owns the step [x0 + i u, x0 + (i + 1) u) and stands as a bar one
// point wide in its middle, at x = x0 + i u + (u - 1) / 2 (x0 + i u when a step is a point or less):
// (x, y0), (x, y0 + v_i / M x H) and the same one point right; neighbouring bars are joined by the
// slope between their tops, and the first and last bars slope down to the baseline at the strip's
// ends, x0 and x0 + bins x u, so a bar at either edge shows whole, as any other does. Nothing for
// M 0. Appends into `out` (cleared).
void barStrip(const std::vector<uint32_t>& values, uint32_t bins, double x0, double y0, double u, double height,
              uint32_t fullScale, std::vector<QPointF>& out);
// Draws a strip as GL_TRIANGLE_STRIP in the current context.
void drawStrip(const std::vector<QPointF>& strip, float red, float green, float blue, float alpha);

} // namespace HistogramScale
