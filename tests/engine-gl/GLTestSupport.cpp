/*
 * Gives GL tests their objects on the process's shared base context and the means to judge what
 * was drawn. A test wraps its drawing code in a FunctionRenderer, reads the picture back as a
 * QImage and checks it with pixelAt and near. Views, renderers and textures made here share the
 * context from baseContext(), so a texture loaded through it can be drawn by a renderer. LogLines
 * is separate and captures log output.
 */
#include "GLTestSupport.h"

#include "engine/gl/KTOpenGLStaticDataSource.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLHeaders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane::test {

std::unique_ptr<VideoView> makeView(int width, int height)
{
    auto view = std::make_unique<VideoView>();
    view->resize(width, height);
    EXPECT_TRUE(view->setupSharingContext(baseContext()));
    view->reshape(QSizeF(width, height));
    return view;
}

GLContext* baseContext()
{
    GLContext* context = OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
    EXPECT_NE(context, nullptr) << "no base OpenGL context (run under xvfb-run)";
    return context;
}

std::unique_ptr<FunctionRenderer> FunctionRenderer::create(int width, int height, std::function<void()> drawing)
{
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<FunctionRenderer> renderer(new FunctionRenderer);
    if (!renderer->initialize(GL_TEXTURE_RECTANGLE, uint32_t(width), uint32_t(height), baseContext()))
        return nullptr;
    renderer->drawing_ = std::move(drawing);
    return renderer;
}

// Without a drawing function the picture is just the transparent clear.
bool FunctionRenderer::draw()
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (drawing_)
        drawing_();
    return true;
}

std::shared_ptr<OpenGLTexture> makeBgraTexture(int width, int height, const uint32_t* pixels)
{
    auto texture = std::make_shared<OpenGLTexture>(baseContext());
    texture->setTextureSource(std::make_unique<KTOpenGLStaticDataSource>(baseContext(), texture.get()));
    texture->setImageFormat(GL_BGRA);
    texture->setTextureFormat(GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4);
    texture->setRowBytes(width * 4);
    texture->setTextureSize(QSizeF(width, height));
    texture->setTextureCoordinates(QRectF(0, 0, width, height));
    // The size, format and row bytes are set before this point because they describe how the
    // pixels are to be read.
    texture->beginLoading();
    texture->textureSource()->loadTexture(pixels);
    texture->endLoading();
    return texture;
}

QColor pixelAt(const QImage& image, int x, int yUp)
{
    // In an image 16 high, height 0 is row 15 and height 15 is row 0.
    return image.pixelColor(x, image.height() - 1 - yUp);
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

LogLines::LogLines()
{
    // The sink keeps `this`, so the object must stay where it was built until its destructor runs.
    KTLogging::setSink([this](int, const QString& line) { lines.append(line); });
}

LogLines::~LogLines()
{
    // The sink is emptied, not put back to an earlier one, so two LogLines must not overlap.
    KTLogging::setSink({});
}

} // namespace orvane::test
