#include "palettes/BlockBasedPalette.h"

BlockBasedPalette::DrawingBlock BlockBasedPalette::drawingBlock() const
{
    std::lock_guard guard(blockLock_);
    return drawingBlock_;
}

void BlockBasedPalette::setDrawingBlock(DrawingBlock block)
{
    std::lock_guard guard(blockLock_);
    drawingBlock_ = std::move(block);
}

void BlockBasedPalette::drawContents(QPainter& painter, const QRectF& rect, int renderingIntent)
{
    // Drawn under the block lock: the block is not replaced while it runs.
    std::lock_guard guard(blockLock_);
    if (drawingBlock_)
        drawingBlock_(painter, rect, renderingIntent);
}
