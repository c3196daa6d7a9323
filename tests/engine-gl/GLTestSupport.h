#pragma once
// Helpers for tests that draw with GL and read the result back.

#include "engine/gl/KTMFFBOContext.h"

#include <QColor>
#include <QImage>
#include <QStringList>

#include <functional>
#include <cstdint>
#include <memory>

class GLContext;
class OpenGLTexture;
class VideoView;

namespace orvane::test {

// The process's base context; the calling test fails when there is none.
GLContext* baseContext();

// A video view of the size sharing the base context, its display link started, not shown.
std::unique_ptr<VideoView> makeView(int width, int height);

// A framebuffer renderer whose drawing is a function, run with the private context current, the
// framebuffer bound, a y-up orthographic projection of its size, and the picture cleared to
// transparent black first.
class FunctionRenderer : public KTMFFBOContext {
public:
    static std::unique_ptr<FunctionRenderer> create(int width, int height, std::function<void()> drawing);
    bool draw() override;
    // Runs the drawing and reads the picture back.
    QImage render() { return renderToNSImage(); }

private:
    FunctionRenderer() = default;
    std::function<void()> drawing_;
};

// A texture on the base context with a static data source, loaded with width by height BGRA
// pixels (0xAARRGGBB words).
std::shared_ptr<OpenGLTexture> makeBgraTexture(int width, int height, const uint32_t* pixels);

// The colour at a y-up pixel position of a read-back image (whose first row is the top).
QColor pixelAt(const QImage& image, int x, int yUp);

// True when every channel is within `tolerance` code values.
bool near(const QColor& a, const QColor& b, int tolerance = 1);

// Collects log lines for its lifetime.
class LogLines {
public:
    LogLines();
    ~LogLines();
    int count(const QString& text) const { return int(lines.filter(text).size()); }
    bool has(const QString& text) const { return count(text) > 0; }
    QStringList lines;
};

} // namespace orvane::test
