/*
 * Moves pixels to one texture in two stages through a pair of pixel-unpack buffers.
 * updateTexture() fills the load buffer and swaps; the swap sets textureNeedsPBOReload_, and
 * prepareForDrawing() later copies the buffer now on display into the texture. The first upload,
 * and one after an attribute change, goes through loadTexture() instead, which specifies the
 * texture straight from the caller's bytes and sizes both buffers. Since the second stage waits
 * for a draw, several updates between two draws cost one texture copy, that of the last frame.
 */
#include "engine/gl/KTOpenGLDoubleBufferPBODataSource.h"

#include "engine/gl/KTTextureUpload.h"
#include "engine/gl/OpenGLTexture.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

#include <cstring>

namespace {

// Bytes in one frame, counted by stride so that row padding is included: rows of 7680 bytes and a
// height of 1080 give 8,294,400. Both factors are widened before the multiplication.
GLsizeiptr frameBytes(const OpenGLTexture& parent)
{
    return GLsizeiptr(parent.rowBytes()) * GLsizeiptr(parent.textureSize().height());
}

} // namespace

KTOpenGLDoubleBufferPBODataSource::KTOpenGLDoubleBufferPBODataSource(GLContext* context, OpenGLTexture* parent)
    : KTOpenGLTextureDataSource(context, parent)
{
    GLContextLock lock(context_);
    glGenTextures(1, &textureID_);
    glGenBuffers(1, &pboID1_);
    glGenBuffers(1, &pboID2_);
}

KTOpenGLDoubleBufferPBODataSource::~KTOpenGLDoubleBufferPBODataSource()
{
    destroyTexture();
}

uint32_t KTOpenGLDoubleBufferPBODataSource::IDofLoadPBO() const
{
    std::lock_guard guard(idLoadingLock_);
    return texture1isDisplaying_ ? pboID2_ : pboID1_;
}

uint32_t KTOpenGLDoubleBufferPBODataSource::IDofDisplayPBO() const
{
    std::lock_guard guard(idLoadingLock_);
    return texture1isDisplaying_ ? pboID1_ : pboID2_;
}

void KTOpenGLDoubleBufferPBODataSource::swapDoubleBufferedTextures()
{
    std::lock_guard guard(idLoadingLock_);
    texture1isDisplaying_ = !texture1isDisplaying_;
    textureNeedsPBOReload_ = true;
}

void KTOpenGLDoubleBufferPBODataSource::loadTexture(const void* bytes)
{
    textureAttributesChanged_ = false;
    GLContextLock lock(context_);
    // With an unpack buffer bound, GL would read `bytes` as an offset into that buffer instead of
    // a memory address.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, textureID_);
    KTTextureUpload::specify(*parent_, bytes, KTTextureUpload::Filter::Linear, true);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDisable(GL_TEXTURE_RECTANGLE);
    const GLsizeiptr size = frameBytes(*parent_);
    for (GLuint pbo : {pboID1_, pboID2_}) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, size, nullptr, GL_STREAM_DRAW);
        if (void* mapped = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY)) {
            std::memset(mapped, 0, size_t(size));
            glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        }
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glFlush();
}

void KTOpenGLDoubleBufferPBODataSource::updateTexture(const void* bytes)
{
    if (!textureID_ || textureAttributesChanged_) {
        loadTexture(bytes);
        return;
    }
    {
        GLContextLock lock(context_);
        const GLsizeiptr size = frameBytes(*parent_);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, IDofLoadPBO());
        // Null data gives the buffer fresh storage, so mapping it need not wait for a texture copy
        // that still reads the old contents.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, size, nullptr, GL_DYNAMIC_DRAW);
        void* mapped = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
        if (mapped) {
            if (bytes)
                std::memcpy(mapped, bytes, size_t(size));
            // GL cannot read from a buffer that is still mapped, so this has to precede the copy
            // in prepareForDrawing().
            glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        } else {
            KTLOG(KTLogging::Routine, "no ptr");
        }
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glFlush();
    }
    swapDoubleBufferedTextures();
}

void KTOpenGLDoubleBufferPBODataSource::prepareForDrawing()
{
    // The mutex stays held across the copy, and IDofDisplayPBO() takes it again below, which is
    // why it is recursive.
    std::lock_guard guard(idLoadingLock_);
    if (!textureNeedsPBOReload_)
        return;
    GLContextLock lock(context_);
    const KTTextureUpload::UnpackLayout layout =
        KTTextureUpload::unpackLayoutFor(parent_->rowBytes(), parent_->pixelSize());
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, IDofDisplayPBO());
    glBindTexture(GL_TEXTURE_RECTANGLE, textureID_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, layout.rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, layout.alignment);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, parent_->swapByteOrder() ? GL_TRUE : GL_FALSE);
    // The null pointer means offset 0 in the bound buffer, not missing data.
    glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, GLsizei(parent_->textureSize().width()),
                    GLsizei(parent_->textureSize().height()), parent_->imageFormat(), parent_->imagePixelLayout(),
                    nullptr);
    // Pixel-store settings belong to the context and would distort the next upload, so they go
    // back to GL's defaults.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glFlush();
    textureNeedsPBOReload_ = false;
}

void KTOpenGLDoubleBufferPBODataSource::destroyTexture()
{
    // A view may still draw the texture: the names go to the deletion queue.
    context_->deleteLater(GLContext::ObjectKind::Texture, textureID_);
    context_->deleteLater(GLContext::ObjectKind::Buffer, pboID1_);
    context_->deleteLater(GLContext::ObjectKind::Buffer, pboID2_);
    textureID_ = pboID1_ = pboID2_ = 0;
}
