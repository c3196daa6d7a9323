// Per-frame cost of the picture path on the software renderer: a 1920x1080 frame uploaded through
// the frame texture and converted by the swizzler (with and without a 3-D table), each beside the
// cost of a plain texture upload of the same bytes ("ratio"), and one refresh of a video view with
// three palettes. Needs a display: xvfb-run -a bench_gl_swizzler
#include "FakePalette.h"

#include "engine/gl/KTLutObjectInterface.h"
#include "engine/gl/KTMFFBOTextureSwizzler.h"
#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/KTOpenGLStaticDataSource.h"
#include "engine/gl/KTOpenGLTexturePoolDataSource.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTextureKTMFSampleData.h"
#include "engine/gl/VideoView.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"
#include "sources/TestPatternFrameBuilder.h"

#include <QGuiApplication>

#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Paints one synthetic colour-bar frame per benchmark, before timing, then pushes that same frame
// through the GL code again and again. The conversion runs share swizzle(), which times a plain
// upload first and then divides the full upload and conversion by it; the view benchmark converts
// once and times only the drawing. Textures and swizzlers are created on the one shared base
// context, so main() builds the application and checks that context before a benchmark can run.
// Timed steps end in finish(), because GL calls may return before their work is done.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A 33-point identity cube.
class IdentityCube : public KTLutObjectInterface {
public:
    // Entry (r, g, b) holds (r, g, b) / 32, so index 16 gives 0.5 and index 32 gives 1.0. Indices
    // above 32 are clamped to the last point rather than read past the cube.
    uint32_t LUTType() const override { return 3; }
    uint32_t LUTDepth() const override { return 33; }
    RGB minFloat() const override { return {0, 0, 0}; }
    RGB maxFloat() const override { return {1, 1, 1}; }
    RGB getLUTatValue(uint32_t) const override { return {}; }
    RGB getLUTAtR(uint32_t r, uint32_t g, uint32_t b) const override
    {
        return {std::min(r, 32u) / 32.0f, std::min(g, 32u) / 32.0f, std::min(b, 32u) / 32.0f};
    }
    // Blue varies fastest and red slowest: (1, 2, 3) is at 1089 + 66 + 3 = 1158, and the last
    // entry, (32, 32, 32), is at 35936, which is 33 cubed less one.
    uint32_t positionIn3dArrayAtR(uint32_t r, uint32_t g, uint32_t b) const override
    {
        return std::min(r, 32u) * 33 * 33 + std::min(g, 32u) * 33 + std::min(b, 32u);
    }
    // Adding 0.5 before the cast rounds non-negative values to the nearest code: 0.5 at 8 bits is
    // 127.5 + 0.5 = 128, and 1.0 at 10 bits stays 1023. The shift limits bits to 30.
    int32_t scaleValue(float value, int32_t bits) const override { return int32_t(value * float((1 << bits) - 1) + 0.5f); }
};

GLContext* base()
{
    return OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
}

// The description must match the layout of the sample's bytes, row stride included; colourBars()
// fills both from the same values.
struct Frame {
    std::shared_ptr<KTMFVideoDescription> description;
    KTMFVideoSampleDataRef sample;
};

Frame colourBars(uint32_t format)
{
    Frame frame;
    const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(format, kWidth);
    QByteArray bytes(int(rowBytes) * kHeight, char(0));
    // This call takes the height before the width, unlike most calls here. The bars are painted
    // before the bytes are handed to the sample.
    TestPatternFrameBuilder::buildColorBars(reinterpret_cast<uint8_t*>(bytes.data()), kHeight, kWidth, rowBytes, format);
    frame.description = std::make_shared<KTMFVideoDescription>();
    frame.description->setCodec(format);
    frame.description->setWidth(kWidth);
    frame.description->setHeight(kHeight);
    frame.description->setRowBytes(int32_t(rowBytes));
    frame.description->setColorSpace(KTMFVideoDescription::ColorSpaceRec709);
    frame.sample = KTMFVideoSampleData::initWithNSData(bytes);
    return frame;
}

// Waits until the GL has done everything asked of the context so far.
void finish(GLContext* context)
{
    // glFinish acts on the current context only, so the lock has to be held on the context whose
    // work is awaited.
    GLContextLock lock(context);
    glFinish();
}

// Seconds per plain upload of the frame's bytes into one texture with the frame's attributes.
double plainUploadSeconds(const Frame& frame, int repeats)
{
    OpenGLTexture texture(base());
    // The texture owns its source, and the source is given a plain pointer back to that texture.
    texture.setTextureSource(std::make_unique<KTOpenGLStaticDataSource>(base(), &texture));
    setFrameUploadAttributes(texture, frame.description->codec());
    texture.setRowBytes(frame.description->rowBytes());
    texture.setTextureSize(QSizeF(kWidth, kHeight));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
        texture.beginLoading();
        texture.textureSource()->updateTexture(frame.sample->getSamplePtr());
        texture.endLoading();
        // Waiting inside the loop charges each upload in full and keeps uploads from overlapping.
        // The mean divides by repeats, which must be above zero.
        finish(base());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void swizzle(benchmark::State& state, uint32_t format, bool withCube)
{
    const Frame frame = colourBars(format);
    auto texture = std::make_shared<OpenGLTextureKTMFSampleData>(base());
    texture->setTextureSource(std::make_unique<KTOpenGLTexturePoolDataSource>(base(), texture.get()));
    // Stays null without a table, and the swizzler is then created with no cube.
    std::shared_ptr<const KTLutObjectInterface> cube;
    if (withCube)
        cube = std::make_shared<IdentityCube>();
    auto swizzler = KTMFFBOTextureSwizzler::create(GL_TEXTURE_RECTANGLE, kWidth, kHeight, base(), cube,
                                                   *frame.description);
    // Measured ahead of the benchmark loop, so these five uploads add nothing to the reported
    // iteration time.
    const double upload = plainUploadSeconds(frame, 5);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        texture->beginLoading();
        setFrameUploadAttributes(*texture, format);
        texture->loadSample(frame.sample, *frame.description);
        texture->endLoading();
        swizzler->swizzleSource(texture, frame.description);
        // Waits on the swizzler's own context, so that the conversion is counted and not just the
        // issuing of its commands.
        finish(swizzler->textureContext());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // A mean in seconds, like upload, so the ratio has no unit: 6 ms per frame against a 2 ms
    // upload gives 3.
    const double perFrame = total / double(state.iterations());
    state.counters["upload_ms"] = upload * 1e3;
    state.counters["frame_ms"] = perFrame * 1e3;
    state.counters["ratio"] = perFrame / upload;
}

void BM_Swizzle2vuy(benchmark::State& state) { swizzle(state, FourCC("2vuy"), state.range(0) != 0); }
void BM_Swizzlev210(benchmark::State& state) { swizzle(state, FourCC("v210"), state.range(0) != 0); }
void BM_SwizzleBGRA(benchmark::State& state) { swizzle(state, FourCC("BGRA"), state.range(0) != 0); }
// Argument 0 runs without the cube and 1 with it. Wall time is used because rendering may happen
// on threads whose CPU time the benchmark thread does not show.
BENCHMARK(BM_Swizzle2vuy)->Arg(0)->Arg(1)->ArgName("cube")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Swizzlev210)->Arg(0)->Arg(1)->ArgName("cube")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SwizzleBGRA)->Arg(0)->Arg(1)->ArgName("cube")->Unit(benchmark::kMillisecond)->UseRealTime();

// A palette that shows the picture (or a translucent panel) and outlines it.
std::shared_ptr<orvane::test::FakePalette> panel(QRectF bounds, int z, std::shared_ptr<OpenGLTexture> picture)
{
    // The drawing function holds its own shared reference to the picture, so the texture lives as
    // long as the palette can draw it. The outline is inset by 2 on each side, so a 960 x 540
    // palette gets one of 956 x 536.
    auto palette = std::make_shared<orvane::test::FakePalette>(bounds, z);
    palette->drawing = [picture](KTOpenGLDrawableProtocol& target, const QRectF& r) {
        if (picture)
            target.drawOpenGLTexture(picture.get(), 1.0f, r);
        else
            target.fillRect(r, QColor(30, 30, 40, 220));
        target.drawRect(r.adjusted(2, 2, -2, -2), 1.0f, Qt::white);
    };
    return palette;
}

void BM_ViewRefreshThreePalettes(benchmark::State& state)
{
    const Frame frame = colourBars(FourCC("2vuy"));
    auto texture = std::make_shared<OpenGLTextureKTMFSampleData>(base());
    texture->setTextureSource(std::make_unique<KTOpenGLTexturePoolDataSource>(base(), texture.get()));
    auto swizzler = KTMFFBOTextureSwizzler::create(GL_TEXTURE_RECTANGLE, kWidth, kHeight, base(), nullptr,
                                                   *frame.description);
    texture->beginLoading();
    setFrameUploadAttributes(*texture, FourCC("2vuy"));
    texture->loadSample(frame.sample, *frame.description);
    texture->endLoading();
    swizzler->swizzleSource(texture, frame.description);

    VideoView view;
    view.resize(1280, 720);
    // The picture's texture was made on the base side, and GL textures can be used only by
    // contexts that share with each other.
    view.setupSharingContext(base());
    view.reshape(QSizeF(1280, 720));
    view.displayLink()->stop(); // the benchmark drives the refreshes
    view.addPalette(panel(QRectF(0, 0, 960, 540), 1, swizzler->destinationTexture()));
    // Both translucent panels overlap the picture, by 320 x 240 here and 400 x 140 for the next,
    // so blending over it is part of the cost. The two panels do not touch each other.
    view.addPalette(panel(QRectF(640, 300, 600, 400), 2, nullptr));
    view.addPalette(panel(QRectF(100, 400, 400, 300), 3, nullptr));
    for (auto _ : state) {
        view.renderForTime(nullptr);
        finish(view.glContext());
    }
}
BENCHMARK(BM_ViewRefreshThreePalettes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the sharing attribute when the application object is built, so it must be set
    // first. The second attribute lets a context be made current on a thread other than the one it
    // belongs to.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
    QGuiApplication app(argc, argv);
    if (!base()) {
        std::fprintf(stderr, "no OpenGL context: run under xvfb-run\n");
        return 1;
    }
    return orvane::bench::runBenchmarks(argc, argv);
}
