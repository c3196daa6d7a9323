#pragma once
// A texture for images (graticules, HUD images, still images): loaded once, drawn often, from a
// static data source. Image rows run top down, so the texture is drawn flipped.

#include "engine/gl/OpenGLTexture.h"

#include <QImage>

class OpenGLTextureNSBitmapImageRep : public OpenGLTexture {
public:
    // Sets a new static data source on the same context.
    explicit OpenGLTextureNSBitmapImageRep(GLContext* context);

    // Loads a bitmap: 32-bit images with alpha as RGBA with source-alpha blending (premultiplied
    // ARGB32 and RGBA8888 as they are, blended ONE / ONE_MINUS_SRC_ALPHA), 24-bit images
    // without alpha as RGB without blending. Any other depth takes the new size and row bytes but
    // uploads nothing.
    void loadNSBitmapImageRep(const QImage& bitmap);
    // Draws the image into a new RGBA bitmap of `size` truncated to whole pixels (the image's own
    // size when none is given), then loads that bitmap. A bitmap that cannot be made keeps the
    // previous content.
    void loadNSImage(const QImage& image, QSizeF size = QSizeF());
};
