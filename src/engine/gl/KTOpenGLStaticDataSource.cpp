#include "engine/gl/KTOpenGLStaticDataSource.h"

#include "engine/gl/KTTextureUpload.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

KTOpenGLStaticDataSource::~KTOpenGLStaticDataSource()
{
    destroyTexture();
}

void KTOpenGLStaticDataSource::generateTexture()
{
    GLContextLock lock(context_);
    glGenTextures(1, &textureID_);
}

void KTOpenGLStaticDataSource::destroyTexture()
{
    // A view may still draw the texture: the name goes to the deletion queue.
    context_->deleteLater(GLContext::ObjectKind::Texture, textureID_);
    textureID_ = 0;
    isValidTexture_ = false;
}

void KTOpenGLStaticDataSource::upload(const void* bytes, bool setWrap)
{
    GLContextLock lock(context_);
    glEnable(GL_TEXTURE_RECTANGLE);
    if (setWrap && textureID_) {
        // New storage is a new texture: another context may still hold views of the old one, which
        // re-specifying in place would free under it. The old name goes to the deletion queue.
        context_->deleteLater(GLContext::ObjectKind::Texture, textureID_);
        textureID_ = 0;
    }
    if (!textureID_)
        generateTexture();
    glBindTexture(GL_TEXTURE_RECTANGLE, textureID_);
    KTTextureUpload::specify(*parent_, bytes, KTTextureUpload::Filter::Linear, setWrap);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDisable(GL_TEXTURE_RECTANGLE);
    // Other contexts of the share group see the content once it has reached the GL.
    glFlush();
    isValidTexture_ = true;
}

void KTOpenGLStaticDataSource::loadTexture(const void* bytes)
{
    textureAttributesChanged_ = false;
    upload(bytes, true);
}

void KTOpenGLStaticDataSource::updateTexture(const void* bytes)
{
    if (textureAttributesChanged_ || !textureID_) {
        loadTexture(bytes);
        return;
    }
    upload(bytes, false);
}
