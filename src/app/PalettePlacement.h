#pragma once
// The rectangles new palettes get in a main window's palette area (y up, in view points).

#include <QRectF>

#include <array>

namespace PalettePlacement {

// A new palette's rectangle fitted into the palette area: too large a rectangle shrinks to the
// area's aspect-limited size and is centred; one that lies wholly outside the area is centred at
// its size. `frame` is the area's frame, `bounds` its bounds (same size, origin zero here).
QRectF fitRect(QRectF rect, const QRectF& frame, const QRectF& bounds);

// The three rectangles of a preset, left, top right, bottom right, for the palette area's frame.
// The standard preset floors the left half, the greenscreen preset does not.
std::array<QRectF, 3> presetRects(const QRectF& frame, bool greenscreen);

// Whether two rectangles share interior area: rectangles that only touch along an edge do not, and
// an empty or negative-size rectangle overlaps nothing (QRectF::intersects normalises one first).
bool interiorsOverlap(const QRectF& a, const QRectF& b);
// The rectangle moved in by dx on the left and right and dy at the bottom and top, without
// normalising: an inset larger than half the size leaves a negative size.
QRectF insetRect(const QRectF& rect, qreal dx, qreal dy);

// A popped-out palette's window content rectangle on the screen (y down), from its rectangle in
// the palette area (y up) and the area's rectangle on the screen: the same place less the 19 points
// of the frame's title bar at the bottom edge, the top edge staying.
QRectF popOutContentRect(const QRectF& paletteRect, const QRectF& areaOnScreen);

} // namespace PalettePlacement
