/*
 * Converts y-up palette geometry for QPainter, builds the palette font and picks scale labels that
 * do not collide. Label drawing first measures the text, then selects by those bounds and draws
 * the survivors.
 */
#include "palettes/PaletteDrawing.h"

#include <algorithm>

namespace PaletteDrawing {

QRectF toPainterRect(const QRectF& yUp, double height)
{
    // The top edge becomes the new y: in a picture 100 high, y 10 and height 20 give 70.
    return QRectF(yUp.x(), height - yUp.y() - yUp.height(), yUp.width(), yUp.height());
}

QPointF toPainterPoint(const QPointF& yUp, double height)
{
    return QPointF(yUp.x(), height - yUp.y());
}

QFont paletteFont(double pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // Rounds to the nearest pixel, 12.6 to 13, and keeps at least 1 because Qt rejects a pixel
    // size of zero.
    font.setPixelSize(qMax(1, int(pixelSize + 0.5)));
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

std::vector<size_t> labelsThatFit(const std::vector<QRectF>& boxes)
{
    std::vector<size_t> kept;
    for (size_t i = 0; i < boxes.size(); ++i) {
        // Boxes that only touch along an edge do not overlap (QRectF::intersects says so too).
        const bool collides = std::any_of(kept.begin(), kept.end(), [&](size_t k) { return boxes[k].intersects(boxes[i]); });
        // Empty boxes are dropped and never block later ones.
        if (!collides && !boxes[i].isEmpty())
            kept.push_back(i);
    }
    return kept;
}

void drawLabelsThatFit(QPainter& painter, const std::vector<Label>& labels)
{
    std::vector<QRectF> bounds;
    bounds.reserve(labels.size());
    for (const Label& label : labels)
        bounds.push_back(textBounds(label.box, label.text, label.attributes));
    for (size_t i : labelsThatFit(bounds))
        drawText(painter, labels[i].box, labels[i].text, labels[i].attributes);
}

} // namespace PaletteDrawing
