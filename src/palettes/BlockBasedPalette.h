#pragma once
// An image palette whose picture is drawn by a function handed in from outside (the error band of
// the preview, for one).

#include "palettes/ImageBasedPalette.h"

#include <functional>
#include <mutex>

class BlockBasedPalette : public ImageBasedPalette {
    Q_OBJECT
public:
    // Arguments of drawContents: the painter, the rectangle in points and the rendering intent.
    using DrawingBlock = std::function<void(QPainter&, const QRectF&, int)>;

    DrawingBlock drawingBlock() const;
    // Keeps a copy; the bitmap is drawn with it from the next redraw on.
    void setDrawingBlock(DrawingBlock block);

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using ImageBasedPalette::drawContents;

private:
    mutable std::mutex blockLock_;
    DrawingBlock drawingBlock_;
};
