#pragma once
// Conversions between the y-up geometry the dark kit's drawings and row layouts are written in and
// Qt's y-down widget coordinates. Every y-up frame in this folder goes through these helpers, so a
// missed flip shows up in one tested place instead of as a row drawn upside down.

#include <QLineF>
#include <QPainterPath>
#include <QRectF>

namespace flip {

// A child frame given y-up (origin at the parent's bottom-left corner) inside a parent of the given
// height, as a Qt geometry (origin at the top-left corner): top = H - y - h.
QRectF childRect(const QRectF& yUpFrame, qreal parentHeight);

// The inverse of childRect (the conversion is its own inverse, named apart for readability).
QRectF childRectToYUp(const QRectF& qtFrame, qreal parentHeight);

// A screen frame given y-up (origin at the bottom-left of the primary screen) as a Qt global
// geometry: top = screenHeight - (y + h).
QRectF screenRect(const QRectF& yUpFrame, qreal primaryScreenHeight);

// Appends a circular arc written the y-up way: points (cx + r cos t, cy + r sin t) for t from
// startDegrees to endDegrees, counter-clockwise in the arc's own numbers. The same numeric points
// are produced in Qt's coordinates, so a drawing whose y grows downwards shows the arc mirrored
// vertically. The arc is joined to the path's current point by a line, or starts the path.
void appendArc(QPainterPath& path, const QPointF& centre, qreal radius, qreal startDegrees, qreal endDegrees);

// The line a linear gradient runs along when it is drawn into `bounds` at `angleDegrees`, where the
// angle is measured in the drawing's own coordinates: `angleIsYDown` is true when y grows downwards
// in them (the controls, as in Qt) and false for plain y-up views. The line spans the
// bounds so that the first stop touches one side and the last the other.
QLineF gradientLine(const QRectF& bounds, qreal angleDegrees, bool angleIsYDown);

} // namespace flip
