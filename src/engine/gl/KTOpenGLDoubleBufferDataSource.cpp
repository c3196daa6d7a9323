/*
 * Feeds a texture from two GL names that take turns, so a new picture is written to one while the
 * other stays on display. An upload picks the load slot, fills it in the data source's context,
 * flushes, and only then flips texture1isDisplaying_, on which the choice of slot depends
 * throughout. Attribute changes and validity are kept per slot, because a change has to reach each
 * texture at its own next turn. idLoadingLock_ guards these flags and is not recursive.
 */
#include "engine/gl/KTOpenGLDoubleBufferDataSource.h"

#include "engine/gl/KTTextureUpload.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

KTOpenGLDoubleBufferDataSource::KTOpenGLDoubleBufferDataSource(GLContext* context, OpenGLTexture* parent)
    : KTOpenGLTextureDataSource(context, parent)
{
    GLContextLock lock(context_);
    glGenTextures(1, &textureID_);
    glGenTextures(1, &textureID2_);
}

KTOpenGLDoubleBufferDataSource::~KTOpenGLDoubleBufferDataSource()
{
    destroyTexture();
}

uint32_t KTOpenGLDoubleBufferDataSource::IDofLoadTexture() const
{
    std::lock_guard guard(idLoadingLock_);
    return texture1isDisplaying_ ? textureID2_ : textureID_;
}

uint32_t KTOpenGLDoubleBufferDataSource::IDofDisplayTexture() const
{
    std::lock_guard guard(idLoadingLock_);
    return texture1isDisplaying_ ? textureID_ : textureID2_;
}

bool KTOpenGLDoubleBufferDataSource::texture1isDisplaying() const
{
    std::lock_guard guard(idLoadingLock_);
    return texture1isDisplaying_;
}

void KTOpenGLDoubleBufferDataSource::swapDoubleBufferedTextures()
{
    std::lock_guard guard(idLoadingLock_);
    texture1isDisplaying_ = !texture1isDisplaying_;
}

void KTOpenGLDoubleBufferDataSource::upload(const void* bytes, bool setWrap)
{
    uint32_t name = IDofLoadTexture();
    {
        GLContextLock lock(context_);
        if (setWrap) {
            // New storage is a new texture: another context may still hold views of the old one,
            // which re-specifying in place would free under it. The old name goes to the deletion
            // queue.
            GLuint fresh = 0;
            glGenTextures(1, &fresh);
            std::lock_guard guard(idLoadingLock_);
            // The slot is worked out here rather than through IDofLoadTexture(), which would lock
            // the same non-recursive mutex again.
            uint32_t& slot = texture1isDisplaying_ ? textureID2_ : textureID_;
            context_->deleteLater(GLContext::ObjectKind::Texture, slot);
            slot = fresh;
            name = fresh;
        }
        glEnable(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        KTTextureUpload::specify(*parent_, bytes, KTTextureUpload::Filter::Nearest, setWrap);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glDisable(GL_TEXTURE_RECTANGLE);
        glFlush();
    }
    // The swap follows the flush, so the new picture goes on display once its upload has been
    // issued. After the swap the flag names the slot just filled, which is the one to mark valid.
    swapDoubleBufferedTextures();
    std::lock_guard guard(idLoadingLock_);
    (texture1isDisplaying_ ? isValidTexture1_ : isValidTexture2_) = true;
}

void KTOpenGLDoubleBufferDataSource::loadTexture(const void* bytes)
{
    {
        std::lock_guard guard(idLoadingLock_);
        (texture1isDisplaying_ ? textureAttributesChanged2_ : textureAttributesChanged_) = false;
    }
    upload(bytes, true);
}

void KTOpenGLDoubleBufferDataSource::updateTexture(const void* bytes)
{
    bool changed;
    {
        std::lock_guard guard(idLoadingLock_);
        changed = texture1isDisplaying_ ? textureAttributesChanged2_ : textureAttributesChanged_;
    }
    if (changed)
        loadTexture(bytes);
    else
        upload(bytes, false);
}

// Both slots are marked, and each loadTexture() clears only the one it is about to fill. After a
// change, the next update re-creates one slot and swaps, the one after it re-creates the other,
// and the third writes in place.
void KTOpenGLDoubleBufferDataSource::setTextureAttributesChanged(bool changed)
{
    std::lock_guard guard(idLoadingLock_);
    textureAttributesChanged_ = changed;
    textureAttributesChanged2_ = changed;
}

// Answers for the displayed slot alone, so it is false until the first upload has swapped its
// texture in.
bool KTOpenGLDoubleBufferDataSource::isValidTexture() const
{
    std::lock_guard guard(idLoadingLock_);
    return texture1isDisplaying_ ? isValidTexture1_ : isValidTexture2_;
}

void KTOpenGLDoubleBufferDataSource::invalidateTexture()
{
    std::lock_guard guard(idLoadingLock_);
    isValidTexture1_ = false;
    isValidTexture2_ = false;
}

void KTOpenGLDoubleBufferDataSource::destroyTexture()
{
    // A view may still draw either texture: the names go to the deletion queue.
    context_->deleteLater(GLContext::ObjectKind::Texture, textureID_);
    context_->deleteLater(GLContext::ObjectKind::Texture, textureID2_);
    textureID_ = 0;
    textureID2_ = 0;
    std::lock_guard guard(idLoadingLock_);
    isValidTexture1_ = false;
    isValidTexture2_ = false;
}
