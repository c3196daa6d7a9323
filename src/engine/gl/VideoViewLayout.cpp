#include "engine/gl/VideoViewLayout.h"

#include <cmath>

namespace VideoViewLayout {

QRectF reshapedBounds(const QRectF& bounds, const KTResizePrefs& prefs, double dx, double dy)
{
    double x = bounds.x(), y = bounds.y(), w = bounds.width(), h = bounds.height();
    if (prefs.lockRight) {
        if (prefs.lockLeft)
            w += dx;
        else
            x += dx;
    }
    if (prefs.lockTop) {
        if (prefs.lockBottom)
            h += dy;
        else
            y += dy;
    }
    if (prefs.centerX)
        x += dx / 2.0;
    if (prefs.centerY)
        y += dy / 2.0;
    if (!prefs.lockTop && !prefs.centerY && !prefs.lockBottom)
        y += dy;
    return QRectF(x, y, w, h);
}

bool mouseInRect(const QPointF& point, const QRectF& rect)
{
    return point.x() >= rect.left() && point.x() < rect.left() + rect.width() && point.y() > rect.top() &&
           point.y() <= rect.top() + rect.height();
}

QPointF arrowKeyDrag(const QRectF& bounds, const QPointF& step, bool snapping, bool shift)
{
    if (!snapping)
        return shift ? step * 5.0 : step;
    // Targets on the y-up grid; the drag's y runs downwards, so it is the distance down to the
    // target (a palette at y = 33 moving down lands on 20, not 26).
    const double targetX = std::round(bounds.x() / 10.0) * 10.0 + 10.0 * step.x();
    const double targetY = std::round(bounds.y() / 10.0) * 10.0 - 10.0 * step.y();
    return QPointF(targetX - bounds.x(), bounds.y() - targetY);
}

} // namespace VideoViewLayout
