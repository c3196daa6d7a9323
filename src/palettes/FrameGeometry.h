#pragma once
// The frames' drag arithmetic as pure y-up functions: moving and resizing inside the view, with the
// 10-point grid when snapping is on (the frame tracks an unsnapped rectangle and shows the snapped
// one), the source dots of the title bar and the stacking order of selection.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace FrameGeometry {

// The rectangle meaning "not in use".
inline const QRectF kUnusedBounds(-1, -1, -1, -1);

struct DragResult {
    QRectF shown;    // what the frame is set to
    QRectF tracked;  // the unsnapped rectangle to keep (the new internal bounds) when snapping
};

// A move by (dx, dy), dy downwards, from `start` (the tracked rectangle when snapping, else the
// current one) inside a view of `view` size.
DragResult moved(const QRectF& start, const QPointF& delta, const QSizeF& view, bool snapping);
// A resize from the lower-right corner by (dx, dy): the top edge stays.
DragResult resized(const QRectF& start, const QPointF& delta, const QSizeF& view, bool snapping);

// The dot of source i of n in the title bar of a frame of size (w, h).
QRectF sourceDot(int index, int count, const QSizeF& frame);
// Whether the dots fit the title bar of a frame `width` wide with n sources.
bool dotsFit(double width, int count);

// A file base name that stays inside its folder: path separators become "-", leading dots go, an
// empty result is "Palette".
QString safeBaseName(const QString& name);

} // namespace FrameGeometry
