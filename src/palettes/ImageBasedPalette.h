#pragma once
// A palette drawn with QPainter into a kept RGBA bitmap that the view shows as a texture.
//
// The bitmap is redrawn only when marked (forceRedraw, a change of size) and is reused while its
// pixel size still fits, so the display link draws a steady palette without painting or
// allocating. Pixels are premultiplied ARGB32, the format QPainter draws fastest into (straight
// RGBA takes Qt's slow generic path), and are uploaded as they are; the texture blends ONE /
// ONE_MINUS_SRC_ALPHA, so a line drawn at 40 % alpha shows at 40 %.
//
// Threads: drawPalette and getOpenGLTextureforTime run on the view's display link (which holds no
// view lock while it paints and uploads); forceRedraw may be set from any thread. Lock order: the
// texture's lock, then imageaccesslock.

#include "palettes/OrvanePalette.h"

#include <QImage>

#include <atomic>
#include <mutex>

class OpenGLTextureNSBitmapImageRep;
class QPainter;

class ImageBasedPalette : public OrvanePalette {
    Q_OBJECT
public:
    ImageBasedPalette();
    ~ImageBasedPalette() override;

    // Draws the palette's picture: `rect` is (0, 0, width, height) in points, Qt's y-down painter
    // coordinates (PaletteDrawing.h converts y-up geometry); intent 0 when drawn for the screen.
    // The bitmap is cleared to transparent before each call. The base draws nothing.
    virtual void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent);
    using OrvanePalette::drawContents;

    // Renders the bitmap: null for an empty rectangle or without a view.
    const QImage* drawPalette();
    // Marks the bitmap for redrawing before the texture is next used (any thread).
    void forceRedraw() { forceRedraw_.store(true); }
    bool needsRedraw() const { return forceRedraw_.load(); }

    // A size change marks the bitmap for redrawing.
    void setBoundsRect(const QRectF& rect) override;
    using OrvanePalette::setBoundsRect;

    bool respondsToGetOpenGLTexture() const override { return true; }
    // Redraws and uploads when marked; the texture in every case.
    std::shared_ptr<OpenGLTexture> getOpenGLTextureforTime(const DisplayTimeStamp* time) override;
    // The texture, made in the base context at first use (null without a base context).
    std::shared_ptr<OpenGLTextureNSBitmapImageRep> textureItem();

    // The kept bitmap (for tests: its identity shows reuse).
    const QImage& bitmapImageRep() const { return bitmap_; }

private:
    std::atomic<bool> forceRedraw_{true};
    std::mutex textureLock_;
    std::shared_ptr<OpenGLTextureNSBitmapImageRep> textureItem_;
    std::mutex imageaccesslock_;
    QImage bitmap_;
};
