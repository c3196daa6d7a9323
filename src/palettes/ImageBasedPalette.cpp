/*
 * Turns a subclass's painting into a texture on demand. A request for the texture checks the
 * redraw flag; when it is set, the kept bitmap is repainted through drawContents and uploaded,
 * otherwise the texture is returned as it stands. Two mutexes guard the lazily made texture object
 * and the bitmap separately.
 */
#include "palettes/ImageBasedPalette.h"

#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTextureNSBitmapImageRep.h"
#include "engine/gl/VideoView.h"

#include <QPainter>

#include <cmath>

ImageBasedPalette::ImageBasedPalette() = default;

ImageBasedPalette::~ImageBasedPalette() = default;

void ImageBasedPalette::drawContents(QPainter&, const QRectF&, int) {}

void ImageBasedPalette::setBoundsRect(const QRectF& rect)
{
    // Compared before the base takes the new rectangle; a move alone keeps the picture.
    if (rect.size() != boundsRect().size())
        forceRedraw();
    OrvanePalette::setBoundsRect(rect);
}

const QImage* ImageBasedPalette::drawPalette()
{
    const QRectF bounds = boundsRect();
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return nullptr;
    VideoView* view = baseView();
    QSize pixels(0, 0);
    if (view) {
        const QRectF backing = view->convertRectToBacking(QRectF(0, 0, bounds.width(), bounds.height()));
        // Rounded up so that a fractional edge still gets a pixel: 66.6 becomes 67.
        pixels = QSize(int(std::ceil(backing.width())), int(std::ceil(backing.height())));
    }
    if (pixels.isEmpty())
        return nullptr;
    std::lock_guard guard(imageaccesslock_);
    if (!bitmap_.isNull() && bitmap_.size() != pixels)
        bitmap_ = QImage();
    if (bitmap_.isNull()) {
        bitmap_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        if (bitmap_.isNull())
            return nullptr;
    }
    // Drawing in points fills the backing pixels.
    bitmap_.setDevicePixelRatio(double(pixels.width()) / bounds.width());
    bitmap_.fill(Qt::transparent);
    QPainter painter(&bitmap_);
    if (!painter.isActive())
        return nullptr;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    drawContents(painter, QRectF(0, 0, bounds.width(), bounds.height()), 0);
    painter.end();
    // Points at the kept bitmap, so it holds only until the next drawPalette repaints or replaces
    // it.
    return &bitmap_;
}

std::shared_ptr<OpenGLTextureNSBitmapImageRep> ImageBasedPalette::textureItem()
{
    std::lock_guard guard(textureLock_);
    // Without a base context the member stays null and the next call tries again.
    if (!textureItem_) {
        if (GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext())
            textureItem_ = std::make_shared<OpenGLTextureNSBitmapImageRep>(base);
    }
    return textureItem_;
}

std::shared_ptr<OpenGLTexture> ImageBasedPalette::getOpenGLTextureforTime(const DisplayTimeStamp*)
{
    std::shared_ptr<OpenGLTextureNSBitmapImageRep> texture = textureItem();
    if (!texture)
        return nullptr;
    if (forceRedraw_.load()) {
        texture->beginLoading();
        // Cleared before drawing: a forceRedraw that arrives during the paint sets it again and
        // gets its own redraw, where clearing afterwards would lose it.
        forceRedraw_.store(false);
        const QImage* bitmap = drawPalette();
        // A failed draw loads a null image instead of returning early, so endLoading still follows
        // beginLoading.
        static const QImage empty;
        texture->loadNSBitmapImageRep(bitmap ? *bitmap : empty);
        texture->endLoading();
    }
    return texture;
}
