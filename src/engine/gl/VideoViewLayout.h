#pragma once
// The video view's geometry rules as pure functions on y-up view coordinates (origin bottom left),
// so they can be checked without a window.

#include "engine/gl/OrvanePaletteInterface.h"

#include <QPointF>
#include <QRectF>

namespace VideoViewLayout {

// A top-level palette's bounds after its view grew by (dx, dy), by its resize flags. With no flag
// a palette keeps its distance from the view's left and top edges.
QRectF reshapedBounds(const QRectF& bounds, const KTResizePrefs& prefs, double dx, double dy);

// The mouse-in-rectangle test of an unflipped view: left edge in, right edge out, bottom edge out,
// top edge in.
bool mouseInRect(const QPointF& point, const QRectF& rect);

// The drag (x to the right, y downwards) an arrow key gives a selected palette. `step` is the unit
// step of the key, y downwards. With snapping the palette lands on the 10-point grid one step
// from the grid point nearest to it; without, it moves by the step, five times with Shift.
QPointF arrowKeyDrag(const QRectF& bounds, const QPointF& step, bool snapping, bool shift);

} // namespace VideoViewLayout
