/*
 * Builds a texture from a fixed image on the first request and hands out that same one afterwards.
 */
#include "sources/StillImageVideoSource.h"

#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTextureNSBitmapImageRep.h"

StillImageVideoSource::StillImageVideoSource(QImage image) : m_sourceImage(std::move(image)) {}

StillImageVideoSource::~StillImageVideoSource() = default;

std::shared_ptr<OpenGLTexture> StillImageVideoSource::getOpenGLTextureforTime(double)
{
    // Held while the texture is made, so two first requests at once cannot make two. A null result
    // is not remembered: the next request tries again.
    std::lock_guard lock(m_lock);
    if (!m_texture)
        m_texture = texureFromImage(m_sourceImage);
    return m_texture;
}

std::shared_ptr<OpenGLTextureNSBitmapImageRep> StillImageVideoSource::texureFromImage(const QImage& image)
{
    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext();
    if (!base)
        return nullptr;
    auto texture = std::make_shared<OpenGLTextureNSBitmapImageRep>(base);
    texture->loadNSImage(image);
    return texture;
}
