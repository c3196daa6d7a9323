#pragma once
// Helpers the bitmap palettes share: y-up geometry to Qt's y-down painter coordinates, and fonts.
//
// Palette arithmetic is y-up (origin bottom left); QPainter on a palette's bitmap is y-down
// (origin top left). Convert at the last moment with these two functions.
//
// Text names DejaVu Sans explicitly so the picture is the same on every machine (fonts-dejavu-core
// is part of the bootstrap); sizes are pixel sizes.

#include <QFont>
#include <QPointF>
#include <QRectF>

namespace PaletteDrawing {

// A y-up rectangle inside a picture `height` points high, in y-down coordinates.
QRectF toPainterRect(const QRectF& yUp, double height);
QPointF toPainterPoint(const QPointF& yUp, double height);

// DejaVu Sans at a pixel size.
QFont paletteFont(double pixelSize, bool bold = false);

} // namespace PaletteDrawing
