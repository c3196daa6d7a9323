#include "engine/gl/OpenGLTextureNSBitmapImageRep.h"

#include "engine/gl/KTOpenGLStaticDataSource.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLHeaders.h"

#include <QPainter>

OpenGLTextureNSBitmapImageRep::OpenGLTextureNSBitmapImageRep(GLContext* context) : OpenGLTexture(context)
{
    setTextureSource(std::make_unique<KTOpenGLStaticDataSource>(context, this));
}

void OpenGLTextureNSBitmapImageRep::loadNSBitmapImageRep(const QImage& source)
{
    beginLoading();
    QImage bitmap = source;
    setIsFlipped(true);
    // Premultiplied bitmaps (what QPainter draws fastest into) go up as they are; other 32-bit
    // bitmaps with alpha become straight RGBA.
    const bool premultiplied = bitmap.format() == QImage::Format_ARGB32_Premultiplied ||
                               bitmap.format() == QImage::Format_RGBA8888_Premultiplied;
    if (bitmap.hasAlphaChannel() && bitmap.depth() == 32 && bitmap.format() != QImage::Format_RGBA8888 &&
        !premultiplied)
        bitmap = bitmap.convertToFormat(QImage::Format_RGBA8888);
    setRowBytes(int32_t(bitmap.bytesPerLine()));
    setTextureSize(QSizeF(bitmap.width(), bitmap.height()));
    setTextureCoordinates(QRectF(0, 0, bitmap.width(), bitmap.height()));
    bool upload = true;
    if (bitmap.hasAlphaChannel() && bitmap.depth() == 32) {
        // Bytes R, G, B, A: read as one little-endian word, 8_8_8_8_REV puts R first. ARGB32 is
        // one native word 0xAARRGGBB: bytes B, G, R, A.
        setTextureFormat(GL_RGBA);
        setImageFormat(bitmap.format() == QImage::Format_ARGB32_Premultiplied ? GL_BGRA : GL_RGBA);
        setImagePixelLayout(GL_UNSIGNED_INT_8_8_8_8_REV);
        setPixelSize(4);
        setHasAlpha(true);
        if (premultiplied) {
            // Colour already carries alpha: only the destination is scaled by it.
            setBlendModeSrc(GL_ONE);
            setBlendModeDest(GL_ONE_MINUS_SRC_ALPHA);
        }
    } else if (!bitmap.hasAlphaChannel() && bitmap.depth() == 24 &&
               (bitmap.format() == QImage::Format_RGB888 || bitmap.format() == QImage::Format_BGR888)) {
        // 24-bit rows hold R, G, B (BGR888: B, G, R) and are padded to 4 bytes; the upload skips
        // the padding.
        setImageFormat(bitmap.format() == QImage::Format_RGB888 ? GL_RGB : GL_BGR);
        setImagePixelLayout(GL_UNSIGNED_BYTE);
        setPixelSize(3);
        setHasAlpha(false);
    } else {
        upload = false;
    }
    if (upload)
        textureSource()->updateTexture(bitmap.constBits());
    endLoading();
}

void OpenGLTextureNSBitmapImageRep::loadNSImage(const QImage& image, QSizeF size)
{
    if (!size.isValid())
        size = image.size();
    QImage bitmap(int(size.width()), int(size.height()), QImage::Format_RGBA8888);
    if (bitmap.isNull()) {
        KTLOG(KTLogging::Routine, "image could not be loaded, corrupt NSBitmapImageRep");
        return;
    }
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        if (!painter.isActive()) {
            KTLOG(KTLogging::Routine, "can't create context from bitmap %dx%d", bitmap.width(), bitmap.height());
            return;
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1.0);
        painter.drawImage(QRectF(QPointF(0, 0), size), image);
    }
    loadNSBitmapImageRep(bitmap);
}
