#include "palettes/PaletteDrawing.h"

namespace PaletteDrawing {

QRectF toPainterRect(const QRectF& yUp, double height)
{
    return QRectF(yUp.x(), height - yUp.y() - yUp.height(), yUp.width(), yUp.height());
}

QPointF toPainterPoint(const QPointF& yUp, double height)
{
    return QPointF(yUp.x(), height - yUp.y());
}

QFont paletteFont(double pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qMax(1, int(pixelSize + 0.5)));
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace PaletteDrawing
