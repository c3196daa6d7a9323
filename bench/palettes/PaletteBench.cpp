// Per-frame cost of the palettes on the software renderer, each beside an anchor measured in the
// same run ("ratio"):
// - the preview with every layer (calibration, both zebras, focus assist, onion skin, safe
//   frames, thirds, centre, 21:9 mask) drawing a 1920 x 1080 picture, against one plain textured
//   quad of the same picture and size (target: ratio <= 6);
// - an image palette's redraw and upload, against a QImage fill and a glTexSubImage2D of the same
//   pixels (target: ratio <= 2). Both run on a thread of Qt's global pool, as the display link
//   that redraws palettes in the application does (see DisplayLink.h).
// Google Benchmark prints the load average with the results. Needs a display:
//   xvfb-run -a bench_palettes
#include "SourceSpies.h"

#include "engine/gl/KTMFFBOContext.h"
#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/VideoView.h"
#include "foundation/FourCC.h"
#include "palettes/BlockBasedPalette.h"
#include "palettes/PreviewPaletteContent.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"
#include "sources/KTVideoSourceController.h"
#include "sources/StillImageVideoSource.h"
#include "sources/VideoSource.h"

#include <QApplication>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

GLContext* base()
{
    return OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
}

// A framebuffer drawing target running a drawing function, finished before it returns.
class Target : public KTMFFBOContext, public KTOpenGLDrawableProtocol {
public:
    static std::unique_ptr<Target> create(int width, int height)
    {
        std::unique_ptr<Target> target(new Target);
        if (!target->initialize(GL_TEXTURE_RECTANGLE, uint32_t(width), uint32_t(height), base()))
            return nullptr;
        return target;
    }
    std::function<void(Target&)> drawing;
    bool draw() override
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        setPixelProjection();
        if (drawing)
            drawing(*this);
        glFinish();
        return true;
    }
    void drawOpenGLTexture(OpenGLTexture* texture, float opacity, const QRectF& rect) override
    {
        KTOpenGLDrawing::drawTexture(texture, opacity, rect, textureContext());
    }
    void drawLineFromPoint(const QPointF& from, const QPointF& to, float width, const QColor& color) override
    {
        KTOpenGLDrawing::drawLine(from, to, width, color);
    }
    void drawRect(const QRectF& rect, float width, const QColor& color) override
    {
        KTOpenGLDrawing::drawRectOutline(rect, width, color);
    }
    void fillRect(const QRectF& rect, const QColor& color) override { KTOpenGLDrawing::fillRect(rect, color); }
    GLContext* CGLContext() override { return textureContext(); }

private:
    Target() = default;
};

void BM_PreviewEveryLayer(benchmark::State& state)
{
    KTVideoSourceController controller;
    OrvanePalette::setSourceController(&controller);
    auto source = std::make_shared<VideoSource>();
    auto device = std::make_unique<sourcetest::FakeDevice>();
    sourcetest::FakeDevice* fake = device.get();
    source->setVideoDevice(std::move(device));
    controller.registerNewSource(source);
    VideoView view;
    view.reshape(QSizeF(kWidth, kHeight));
    auto preview = std::make_shared<PreviewPaletteContent>();
    preview->setOpacity(1.0f);
    preview->setBoundsRect(QRectF(0, 0, kWidth, kHeight));
    view.addPalette(preview);
    controller.setSourceForPalette(preview.get(), source.get());
    fake->deliver(sourcetest::barFrame(FourCC("2vuy"), kWidth, kHeight));
    source->setFinishedInit(true);
    preview->refreshSourceState();
    QImage still(kWidth / 4, kHeight / 4, QImage::Format_RGBA8888);
    still.fill(Qt::darkGray);
    preview->setOnionSkinSource({nullptr, std::make_shared<StillImageVideoSource>(still)});
    preview->setOnionSkinOpacity(0.3f);
    preview->setOnionSkinEnabled(true);
    preview->setFocusAssistEnabled(true);
    preview->setLumaZebraOpacity(1.0f);
    preview->setChromaZebraOpacity(1.0f);
    preview->setTitleSafeOpacity(1.0f);
    preview->setRuleOfThirdsOpacity(1.0f);
    preview->setCenterOpacity(1.0f);
    preview->setMaskAspect(7.0f / 3.0f);

    auto target = Target::create(kWidth, kHeight);
    if (!target || !preview->previewTexture()) {
        state.SkipWithError("no GL target or no picture");
        return;
    }
    // The anchor: the same picture as one plain textured quad.
    const std::shared_ptr<OpenGLTexture> plain = source->getOpenGLTextureforTime()->newClone();
    plain->setIsFlipped(true);
    target->drawing = [&](Target& t) { t.drawOpenGLTexture(plain.get(), 1.0f, QRectF(0, 0, kWidth, kHeight)); };
    target->updateTexture(); // warm up
    auto time = [&](int repeats) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i)
            target->updateTexture();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
    };
    const std::function<void(Target&)> quadDrawing = target->drawing;
    const std::function<void(Target&)> previewDrawing = [&](Target& t) { preview->drawContents(t, QPointF(0, 0)); };
    target->drawing = previewDrawing;
    target->updateTexture(); // warm up
    // Each iteration times the anchor beside the preview, so both see the same load on a busy machine.
    double total = 0, quadTotal = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        target->updateTexture();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        target->drawing = quadDrawing;
        quadTotal += time(1);
        target->drawing = previewDrawing;
        state.ResumeTiming();
    }
    const double frame = total / double(state.iterations());
    const double quad = quadTotal / double(state.iterations());
    state.counters["quad_ms"] = quad * 1e3;
    state.counters["preview_ms"] = frame * 1e3;
    state.counters["ratio"] = frame / quad;
    preview->closePalette();
    controller.destroyAllSources();
    OrvanePalette::setSourceController(nullptr);
}

// Runs `work` on a thread reserved from Qt's global pool, the kind of thread a display link is,
// and waits for it.
void onDisplayLinkKindOfThread(const std::function<void()>& work)
{
    QSemaphore done;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->reserveThread();
    pool->startOnReservedThread([&] {
        work();
        done.release();
    });
    done.acquire();
}

void BM_ImagePaletteRedrawAndUpload(benchmark::State& state)
{
    constexpr int w = 1024, h = 512;
    VideoView view;
    view.reshape(QSizeF(w, h));
    auto palette = std::make_shared<BlockBasedPalette>();
    palette->setBoundsRect(QRectF(0, 0, w, h));
    palette->setDrawingBlock([](QPainter& painter, const QRectF& rect, int) {
        painter.fillRect(rect, QColor(20, 20, 20, 200));
    });
    view.addPalette(palette);
    palette->getOpenGLTextureforTime(nullptr); // warm up: bitmap and texture made

    // The anchor: the same pixels filled into a QImage and uploaded with glTexSubImage2D.
    QImage image(w, h, QImage::Format_RGBA8888);
    GLuint name = 0;
    {
        GLContextLock lock(base());
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    auto anchor = [&](int repeats) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i) {
            image.fill(QColor(20, 20, 20, 200));
            GLContextLock lock(base());
            glBindTexture(GL_TEXTURE_RECTANGLE, name);
            glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
            glBindTexture(GL_TEXTURE_RECTANGLE, 0);
            glFinish();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
    };
    double total = 0, referenceTotal = 0;
    onDisplayLinkKindOfThread([&] {
    anchor(5); // warm up
    // Each iteration times the anchor beside the palette, so both see the same load on a busy machine.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        palette->forceRedraw();
        palette->getOpenGLTextureforTime(nullptr);
        {
            GLContextLock lock(base());
            glFinish();
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        referenceTotal += anchor(1);
        state.ResumeTiming();
    }
    });
    const double redraw = total / double(state.iterations());
    const double reference = referenceTotal / double(state.iterations());
    state.counters["fill_upload_ms"] = reference * 1e3;
    state.counters["redraw_ms"] = redraw * 1e3;
    state.counters["ratio"] = redraw / reference;
    {
        GLContextLock lock(base());
        glDeleteTextures(1, &name);
    }
    view.removePalette(palette);
}

BENCHMARK(BM_PreviewEveryLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImagePaletteRedrawAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
    QApplication app(argc, argv);
    if (!base()) {
        std::fprintf(stderr, "no OpenGL context: run under xvfb-run\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
