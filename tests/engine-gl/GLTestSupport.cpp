#include "GLTestSupport.h"

#include "engine/gl/OpenGLSharedContexts.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLHeaders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane::test {

GLContext* baseContext()
{
    GLContext* context = OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
    EXPECT_NE(context, nullptr) << "no base OpenGL context (run under xvfb-run)";
    return context;
}

std::unique_ptr<FunctionRenderer> FunctionRenderer::create(int width, int height, std::function<void()> drawing)
{
    std::unique_ptr<FunctionRenderer> renderer(new FunctionRenderer);
    if (!renderer->initialize(GL_TEXTURE_RECTANGLE, uint32_t(width), uint32_t(height), baseContext()))
        return nullptr;
    renderer->drawing_ = std::move(drawing);
    return renderer;
}

bool FunctionRenderer::draw()
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (drawing_)
        drawing_();
    return true;
}

QColor pixelAt(const QImage& image, int x, int yUp)
{
    return image.pixelColor(x, image.height() - 1 - yUp);
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

LogLines::LogLines()
{
    KTLogging::setSink([this](int, const QString& line) { lines.append(line); });
}

LogLines::~LogLines()
{
    KTLogging::setSink({});
}

} // namespace orvane::test
