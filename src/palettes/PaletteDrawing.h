#pragma once
// Helpers the bitmap palettes share: y-up geometry to Qt's y-down painter coordinates, and fonts.
//
// Palette arithmetic is y-up (origin bottom left); QPainter on a palette's bitmap is y-down
// (origin top left). Convert at the last moment with these two functions.
//
// Text names DejaVu Sans explicitly so the picture is the same on every machine (fonts-dejavu-core
// is part of the bootstrap); sizes are pixel sizes.

#include "controls/DarkTheme.h"

#include <QFont>
#include <QPointF>
#include <QRectF>

#include <QString>

#include <vector>

class QPainter;

namespace PaletteDrawing {

// A y-up rectangle inside a picture `height` points high, in y-down coordinates.
QRectF toPainterRect(const QRectF& yUp, double height);
QPointF toPainterPoint(const QPointF& yUp, double height);

// DejaVu Sans at a pixel size.
QFont paletteFont(double pixelSize, bool bold = false);

// Which of a scale's labels to draw: walking the boxes in order (the caller lists the labels it
// would rather keep first), a label is kept unless its box overlaps one already kept, so that at a
// small palette size labels never print over each other ("255" over "235"); the lines and ticks of
// the dropped labels are still drawn. Answers the indexes kept, in order.
std::vector<size_t> labelsThatFit(const std::vector<QRectF>& boxes);

// A scale label: the box it is drawn in (painter coordinates), its text and how it is set.
struct Label {
    QRectF box;
    QString text;
    KTTextAttributes attributes;
};
// Draws the labels whose text fits beside those drawn before it (labelsThatFit on the text's own
// bounds, not its whole box).
void drawLabelsThatFit(QPainter& painter, const std::vector<Label>& labels);

} // namespace PaletteDrawing
