/*
 * Turns pixel counts into the logarithmic scale and labels of a histogram, and bin values into the
 * triangle strip of its bars. barStrip only computes points, which drawStrip then sends to the
 * current OpenGL context, so the geometry needs no context. No state is kept between calls.
 */
#include "scopes/HistogramScale.h"

#include <algorithm>

#include "platform/gl/GLHeaders.h"

#include <cmath>

namespace HistogramScale {

uint32_t logFullScale(int64_t numberOfPixels)
{
    // 2073600 pixels give log10 = 6.3167, so 631.67, cut to 631.
    return numberOfPixels <= 0 ? 0 : uint32_t(logScale(numberOfPixels));
}

float logScale(int64_t numberOfPixels)
{
    return numberOfPixels <= 0 ? 0.0f : std::log10(float(numberOfPixels)) * 100.0f;
}

std::vector<int> exponents(int64_t numberOfPixels)
{
    std::vector<int> out;
    int64_t power = 1;
    // The comparison is strict: N = 1000 gives 0, 1, 2, and a power equal to N gets no line.
    for (int e = 0; power < numberOfPixels && e < 19; ++e, power *= 10)
        out.push_back(e);
    return out;
}

QString superScriptOf(const QString& digits)
{
    static const QChar superscripts[10] = {QChar(0x2070), QChar(0x00B9), QChar(0x00B2), QChar(0x00B3), QChar(0x2074),
                                           QChar(0x2075), QChar(0x2076), QChar(0x2077), QChar(0x2078), QChar(0x2079)};
    QString out;
    for (QChar c : digits)
        if (c >= '0' && c <= '9')
            out += superscripts[c.unicode() - '0'];
    return out;
}

QString powerLabel(int exponent)
{
    return QStringLiteral("10") + superScriptOf(QString::number(exponent));
}

void barStrip(const std::vector<uint32_t>& values, uint32_t bins, double x0, double y0, double u, double height,
              uint32_t fullScale, std::vector<QPointF>& out)
{
    out.clear();
    if (fullScale == 0)
        return;
    const uint32_t count = std::min<uint32_t>(bins, uint32_t(values.size()));
    if (count == 0)
        return;
    const double centring = std::max(0.0, (u - 1) / 2);
    // The doubled point is a bottom and top pair of zero height, which keeps the strip's pairing
    // intact.
    out.push_back({x0, y0});
    out.push_back({x0, y0});
    for (uint32_t i = 0; i < count; ++i) {
        const double x = x0 + i * u + centring, top = y0 + double(values[i]) / fullScale * height;
        out.push_back({x, y0});
        out.push_back({x, top});
        out.push_back({x + 1, y0});
        out.push_back({x + 1, top});
    }
    // With u = 0.5 and 4 bins the last bar ends at x0 + 2.5, past x0 + 2; the larger value stops
    // the strip folding back.
    const double end = std::max(x0 + count * u, out.back().x());
    out.push_back({end, y0});
    out.push_back({end, y0});
}

void drawStrip(const std::vector<QPointF>& strip, float red, float green, float blue, float alpha)
{
    if (strip.empty())
        return;
    glColor4f(red, green, blue, alpha);
    glBegin(GL_TRIANGLE_STRIP);
    for (const QPointF& p : strip)
        glVertex2d(p.x(), p.y());
    glEnd();
}

} // namespace HistogramScale
