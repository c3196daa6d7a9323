/*
 * Moves and resizes frames within a view in y-up coordinates, clamping the tracked rectangle first
 * and snapping only the shown copy, and also places title-bar dots and cleans file names.
 */
#include "palettes/FrameGeometry.h"

#include <QString>

#include <cmath>

namespace FrameGeometry {

DragResult moved(const QRectF& start, const QPointF& delta, const QSizeF& view, bool snapping)
{
    QRectF r = start;
    r.translate(delta.x(), -delta.y());
    if (r.x() < 0)
        r.moveLeft(0);
    if (r.y() < 0)
        r.moveTop(0);
    // Clamping the upper edge last lets it win for an oversized frame: height 120 in a view of 100
    // gives y -20.
    if (r.y() + r.height() > view.height())
        r.moveTop(view.height() - r.height());
    if (r.x() + r.width() > view.width())
        r.moveLeft(view.width() - r.width());
    DragResult result{r, r};
    if (snapping)
        result.shown.moveTo(10 * std::round(r.x() / 10), 10 * std::round(r.y() / 10));
    return result;
}

DragResult resized(const QRectF& start, const QPointF& delta, const QSizeF& view, bool snapping)
{
    QRectF r = start;
    r.setWidth(r.width() + delta.x());
    r.setHeight(r.height() + delta.y());
    // Lowering y by the added height keeps y + height, the upper edge, in place.
    r.moveTop(r.y() - delta.y());
    if (r.y() < 0) {
        // y is negative here: y 10, height 50 and a drag of 30 give -20 and 80, cut to 0 and 60.
        r.setHeight(r.height() + r.y());
        r.moveTop(0);
    }
    if (r.x() + r.width() > view.width())
        r.setWidth(view.width() - r.x());
    DragResult result{r, r};
    if (snapping) {
        QRectF s = r;
        // The right edge lands on the grid, not the width: x 12 and width 45 end at 57, rounded to
        // 60, so the width becomes 48.
        s.setWidth(10 * std::round((s.x() + s.width()) / 10) - s.x());
        const double h = 10 * std::round(s.height() / 10);
        s.moveTop(s.y() + (s.height() - h));
        s.setHeight(h);
        result.shown = s;
    }
    return result;
}

QRectF sourceDot(int index, int count, const QSizeF& frame)
{
    return QRectF(frame.width() - 17.0 * (count - index), frame.height() - 17, 13, 13);
}

bool dotsFit(double width, int count)
{
    return width - 2 * 17.0 * count > 25;
}

QString safeBaseName(const QString& name)
{
    QString base = name;
    base.replace(QLatin1Char('/'), QLatin1Char('-'));
    base.replace(QLatin1Char('\\'), QLatin1Char('-'));
    base.remove(QChar(0));
    // Runs after NULs are removed, so none can shield a leading dot.
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    return base.isEmpty() ? QStringLiteral("Palette") : base;
}

} // namespace FrameGeometry
