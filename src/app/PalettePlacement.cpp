/*
 * Pure geometry for placing palettes: no state is kept, and each result depends on the arguments
 * alone. fitRect and presetRects work in the area's y-up coordinates, and popOutContentRect is the
 * one step from there to the screen's y-down ones.
 */
#include "app/PalettePlacement.h"

#include "foundation/KTLogging.h"

#include <algorithm>
#include <cmath>

namespace PalettePlacement {

namespace {

QRectF centred(const QRectF& rect, const QRectF& bounds)
{
    return QRectF(bounds.x() + (bounds.width() - rect.width()) * 0.5,
                  bounds.y() + (bounds.height() - rect.height()) * 0.5, rect.width(), rect.height());
}

} // namespace

bool interiorsOverlap(const QRectF& a, const QRectF& b)
{
    if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0)
        return false;
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height() &&
           b.y() < a.y() + a.height();
}

QRectF insetRect(const QRectF& rect, qreal dx, qreal dy)
{
    return QRectF(rect.x() + dx, rect.y() + dy, rect.width() - 2 * dx, rect.height() - 2 * dy);
}

QRectF fitRect(QRectF rect, const QRectF& frame, const QRectF& bounds)
{
    // The shrink keeps the rectangle's own proportions. An 800 x 400 rectangle in a 400 x 400
    // frame has a = 2 and v = 1, so the width limits it and it becomes 400 x 200.
    if (rect.width() > frame.width() || rect.height() > frame.height()) {
        KTLOG(KTLogging::Routine, "resized1");
        const qreal a = rect.width() / rect.height();
        const qreal v = frame.width() / frame.height();
        if (v > a)
            rect.setSize(QSizeF(a * frame.height(), frame.height()));
        else if (v < a)
            rect.setSize(QSizeF(frame.width(), frame.width() / a));
        else
            rect.setSize(frame.size());
        rect = centred(rect, bounds);
    }
    // A rectangle that is partly outside still overlaps and keeps its place.
    if (!interiorsOverlap(rect, bounds)) {
        KTLOG(KTLogging::Routine, "resized2");
        rect = centred(rect, bounds);
    }
    return rect;
}

std::array<QRectF, 3> presetRects(const QRectF& frame, bool greenscreen)
{
    // A 1011 x 611 frame at the origin insets to 1001 x 601, so halfW is 500 and halfH 300. The
    // left width is 500, or 500.5 for the greenscreen preset.
    const QRectF f = insetRect(frame, 5, 5);
    const qreal halfW = std::floor(f.width() * 0.5);
    const qreal halfH = std::floor(f.height() * 0.5);
    const qreal left = greenscreen ? f.width() * 0.5 : halfW;
    // The left palette starts at x 0, not at the inset frame's x.
    return {insetRect(QRectF(0, f.y(), left, f.height()), 5, 5),
            insetRect(QRectF(f.x() + halfW, f.y() + halfH, halfW, halfH), 5, 5),
            insetRect(QRectF(f.x() + halfW, f.y(), halfW, halfH), 5, 5)};
}

QRectF popOutContentRect(const QRectF& paletteRect, const QRectF& areaOnScreen)
{
    // Flips the y axis: with the area at y 100 and 600 high, a palette at y 50 and 200 high gets
    // top 100 + 600 - 250 = 450.
    const qreal top = areaOnScreen.y() + areaOnScreen.height() - (paletteRect.y() + paletteRect.height());
    return QRectF(areaOnScreen.x() + paletteRect.x(), top, paletteRect.width(),
                  std::max(qreal(0), paletteRect.height() - 19));
}

} // namespace PalettePlacement
