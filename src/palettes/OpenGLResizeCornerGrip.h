#pragma once
// The resize mark in the lower-right corner of a resizable window's view: the "resize" image at 60 %
// opacity, 5 points in from the right and bottom edges. It follows the right edge and keeps to the
// bottom when the view resizes.

#include "palettes/ImageBasedPalette.h"

class OpenGLResizeCornerGrip : public ImageBasedPalette {
    Q_OBJECT
public:
    OpenGLResizeCornerGrip();

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using ImageBasedPalette::drawContents;

    // Where the image's lower-left corner goes (y-up) in a grip rectangle, for an image of that size.
    static QPointF imageOrigin(const QRectF& rect, const QSizeF& imageSize);
};
