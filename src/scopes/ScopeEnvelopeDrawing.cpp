/*
 * Draws the minimum and maximum of each column as connected line segments scaled into a rectangle,
 * for the instantaneous pair, the peak pair or both.
 */
#include "scopes/ScopeEnvelopeDrawing.h"

#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "palettes/OVPaletteTrace.h"

#include <QColor>

namespace ScopeEnvelopeDrawing {

void draw(KTOpenGLDrawableProtocol& target, const OVPaletteTrace& colours, const ScopeKernelSet::Envelopes& e,
          const QRectF& rect, bool instantaneous, bool peak)
{
    // The column and level counts are divisors below, so neither may be zero.
    if (!e.valid || e.levels == 0 || e.instantMax.empty())
        return;
    // One count serves all four strips, which keeps them on the same horizontal scale.
    const double columns = double(e.instantMax.size());
    auto strip = [&](const std::vector<uint32_t>& values, const QColor& colour) {
        // Starts at 1 because a segment joins a column to the one before it; a single column draws
        // nothing. With 100 columns over a width of 400, points are 4 apart and the last is at
        // 396. Value 128 of 256 levels lies halfway up.
        for (size_t c = 1; c < values.size(); ++c) {
            const QPointF a(rect.x() + double(c - 1) * rect.width() / columns,
                            rect.y() + double(values[c - 1]) * rect.height() / e.levels);
            const QPointF p(rect.x() + double(c) * rect.width() / columns,
                            rect.y() + double(values[c]) * rect.height() / e.levels);
            target.drawLineFromPoint(a, p, 1.0f, colour);
        }
    };
    if (instantaneous) {
        const QColor colour =
            QColor::fromRgbF(colours.envelopeRedComponent(), colours.envelopeGreenComponent(),
                             colours.envelopeBlueComponent(), colours.envelopeAlphaComponent());
        strip(e.instantMax, colour);
        strip(e.instantMin, colour);
    }
    // Drawn second, so the peak lines cover the instantaneous ones where they coincide.
    if (peak) {
        const QColor colour = QColor::fromRgbF(colours.peakRedComponent(), colours.peakGreenComponent(),
                                               colours.peakBlueComponent(), colours.peakAlphaComponent());
        strip(e.peakMax, colour);
        strip(e.peakMin, colour);
    }
}

} // namespace ScopeEnvelopeDrawing
