#pragma once
// A still picture standing where a source's picture is expected (the preview's comparison
// picture). It is not a device and never enters the source list; it only answers
// getOpenGLTextureforTime the way VideoSource does.
//
// The texture is made on the first request, on that thread, in the shared base OpenGL context,
// and the same texture is answered from then on. Safe to ask from any thread.

#include <QImage>

#include <memory>
#include <mutex>

class OpenGLTexture;
class OpenGLTextureNSBitmapImageRep;

class StillImageVideoSource {
public:
    explicit StillImageVideoSource(QImage image);
    ~StillImageVideoSource();

    QImage sourceImage() const { return m_sourceImage; }

    // The picture's texture; null when there is no base OpenGL context.
    std::shared_ptr<OpenGLTexture> getOpenGLTextureforTime(double unusedTime = 0);

    // A new texture on the base context loaded from the image.
    static std::shared_ptr<OpenGLTextureNSBitmapImageRep> texureFromImage(const QImage& image);

private:
    const QImage m_sourceImage;
    std::mutex m_lock;
    std::shared_ptr<OpenGLTextureNSBitmapImageRep> m_texture;
};
