/*
 * Draws a translucent resize picture in a 60 by 60 palette that is locked to the right and bottom
 * and has a z order of 999.
 */
#include "palettes/OpenGLResizeCornerGrip.h"

#include "palettes/PaletteDrawing.h"

#include <QImage>
#include <QPainter>

#include <cmath>

OpenGLResizeCornerGrip::OpenGLResizeCornerGrip()
{
    setOpacity(1.0f);
    setZOrder(999);
    setLocksToRight(true);
    setLocksToBottom(true);
    setBoundsRect(QRectF(0, 0, 60, 60));
    forceRedraw();
}

QPointF OpenGLResizeCornerGrip::imageOrigin(const QRectF& rect, const QSizeF& imageSize)
{
    // For a width of 60 and a picture 20 wide, x is 59 - 20 - 5 = 34. Rounding keeps the picture
    // on whole units when the palette's width is fractional.
    return QPointF(std::round(rect.width() - 1) - imageSize.width() - 5, 5);
}

void OpenGLResizeCornerGrip::drawContents(QPainter& painter, const QRectF& rect, int)
{
    // Loaded at the first draw and shared by all grips; a failed load is kept too, so nothing is
    // drawn from then on.
    static const QImage image(QStringLiteral(":/images/resize.png"));
    if (image.isNull())
        return;
    const QPointF origin = imageOrigin(rect, image.size());
    painter.save();
    painter.setOpacity(0.6);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(PaletteDrawing::toPainterRect(QRectF(origin, QSizeF(image.size())), rect.height()), image);
    painter.restore();
}
