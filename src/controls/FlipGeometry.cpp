#include "controls/FlipGeometry.h"

#include <QtMath>

#include <cmath>

namespace flip {

QRectF childRect(const QRectF& yUpFrame, qreal parentHeight)
{
    return QRectF(yUpFrame.x(), parentHeight - yUpFrame.y() - yUpFrame.height(), yUpFrame.width(),
                  yUpFrame.height());
}

QRectF childRectToYUp(const QRectF& qtFrame, qreal parentHeight)
{
    return childRect(qtFrame, parentHeight);
}

QRectF screenRect(const QRectF& yUpFrame, qreal primaryScreenHeight)
{
    return childRect(yUpFrame, primaryScreenHeight);
}

void appendArc(QPainterPath& path, const QPointF& centre, qreal radius, qreal startDegrees, qreal endDegrees)
{
    if (radius <= 0) {
        // A point; QPainterPath ignores arcs in an empty rectangle.
        if (path.elementCount() == 0)
            path.moveTo(centre);
        else
            path.lineTo(centre);
        return;
    }
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // QPainterPath measures angles with y pointing up on screen, i.e. its point for angle a is
    // (cx + r cos a, cy - r sin a); negating both angles gives the y-up formula's numbers.
    const qreal start = -startDegrees;
    const qreal sweep = -(endDegrees - startDegrees);
    if (path.elementCount() == 0)
        path.arcMoveTo(box, start);
    path.arcTo(box, start, sweep);
}

QLineF gradientLine(const QRectF& bounds, qreal angleDegrees, bool angleIsYDown)
{
    const qreal radians = qDegreesToRadians(angleDegrees);
    const qreal dx = std::cos(radians);
    const qreal dy = angleIsYDown ? std::sin(radians) : -std::sin(radians);
    const qreal halfSpan = (std::abs(dx) * bounds.width() + std::abs(dy) * bounds.height()) / 2;
    const QPointF centre = bounds.center();
    const QPointF offset(dx * halfSpan, dy * halfSpan);
    return QLineF(centre - offset, centre + offset);
}

} // namespace flip
