// The test pattern source's frame road per frame at 1920x1080 in 'v210' and '2vuy', stage by stage:
// the hand-off through the source (setNewestFrame with its palette fan-out, the push to the
// processing worker and the alert run), the processing engine running a waveform-shaped and a
// vectorscope-shaped kernel over the frame (timed on the bench thread; the worker is idle), and the upload and swizzle of the picture. Each stage's
// time and its share of the whole are printed as counters; the reference is a memcpy of the frame,
// and the machine's one-minute load average is printed beside the ratio (load_1m).
//
// Needs a display for the swizzle: xvfb-run -a bench_sources_frame_road
#include "engine/KTProcessingEngine.h"
#include "engine/KernelLocator.h"
#include "engine/ProcessingCenter.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"
#include "sources/TestPatternFrameBuilder.h"
#include "sources/VideoSource.h"

#include <QApplication>

#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A palette that wants the picture (so the source uploads) or only the frame notices.
class BenchPalette : public VideoSourcePalette {
public:
    bool onScreen = false;
    bool answersSourceHasNewFrame() const override { return true; }
    bool isOnScreen() const override { return onScreen; }
};

struct Frame {
    std::shared_ptr<KTMFVideoSampleData> sample;
    std::shared_ptr<KTMFVideoDescription> info;
};

Frame colourBars(uint32_t codec)
{
    const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(codec, kWidth);
    QByteArray bytes(int(rowBytes) * kHeight, '\0');
    TestPatternFrameBuilder::buildColorBars(reinterpret_cast<uint8_t*>(bytes.data()), kHeight, kWidth, rowBytes, codec);
    Frame frame{KTMFVideoSampleData::initWithNSData(bytes), std::make_shared<KTMFVideoDescription>()};
    frame.info->setCodec(codec);
    frame.info->setWidth(kWidth);
    frame.info->setHeight(kHeight);
    frame.info->setRowBytes(int32_t(rowBytes));
    frame.info->setColorSpace(KTMFVideoDescription::ColorSpaceRec709);
    return frame;
}

std::shared_ptr<KTProcessingEngineOutput> output(uint32_t width, uint32_t height, uint32_t bytes)
{
    auto out = std::make_shared<KTProcessingEngineOutput>();
    out->setWidth(width);
    out->setHeight(height);
    out->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
    out->generateInternalBuffersOfSize(bytes);
    return out;
}

double secondsOf(const std::function<void()>& work, int64_t repeats)
{
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < repeats; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(repeats);
}

void finishGL()
{
    if (GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext()) {
        GLContextLock lock(base);
        glFinish();
    }
}

void frameRoad(benchmark::State& state, uint32_t codec)
{
    const Frame frame = colourBars(codec);
    VideoSource source;
    BenchPalette palette;
    source.addPaletteToDelegates(&palette);

    // The engine stage runs here, on the bench thread, so its time is not hidden behind the worker.
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(&source);
    const uint32_t slices = engine->concurrentThreadCount();
    auto waveform = output(kWidth, 256, slices * kWidth * 256 * 4);
    auto vectorscope = output(256, 256, slices * 65536 * 4);
    engine->addKernelNamed(QStringLiteral("BenchWaveform"), waveform);
    engine->addKernelNamed(QStringLiteral("BenchVectorscope"), vectorscope);
    frame.info->setSource(&source);
    engine->runOneFrame(*frame.sample, *frame.info); // compiles
    if (!engine->hasProgram()) {
        state.SkipWithError("the bench kernels did not compile");
        return;
    }

    std::vector<uint8_t> copy(frame.sample->getSampleLength());
    const int64_t stageRepeats = 10;
    double handOff = 0, kernels = 0, swizzle = 0, memcpySeconds = 0;
    for (auto _ : state) {
        palette.onScreen = false;
        const double handOffNow = secondsOf([&] { source.setNewestFrame(frame.sample, frame.info); }, stageRepeats);
        handOff += handOffNow;
        kernels += secondsOf([&] { engine->runOneFrame(*frame.sample, *frame.info); }, stageRepeats);
        palette.onScreen = true;
        const double road = secondsOf(
            [&] {
                source.setNewestFrame(frame.sample, frame.info);
                finishGL();
            },
            stageRepeats);
        swizzle += std::max(0.0, road - handOffNow);
        memcpySeconds += secondsOf([&] { std::memcpy(copy.data(), frame.sample->getSamplePtr(), copy.size()); },
                                   stageRepeats);
        benchmark::DoNotOptimize(copy.data());
    }
    engine->deleteKernelsWithDelegate(nullptr);
    source.removePaletteFromDelegates(&palette);

    const double n = double(state.iterations());
    const double total = (handOff + kernels + swizzle) / n;
    state.counters["handoff_ms"] = handOff / n * 1e3;
    state.counters["engine_ms"] = kernels / n * 1e3;
    state.counters["swizzle_ms"] = swizzle / n * 1e3;
    state.counters["total_ms"] = total * 1e3;
    state.counters["handoff_share"] = handOff / n / total;
    state.counters["engine_share"] = kernels / n / total;
    state.counters["swizzle_share"] = swizzle / n / total;
    state.counters["memcpy_ms"] = memcpySeconds / n * 1e3;
    state.counters["vs_memcpy"] = total / (memcpySeconds / n);
}

void BM_SourceFrameRoad_v210(benchmark::State& state) { frameRoad(state, FourCC("v210")); }
void BM_SourceFrameRoad_2vuy(benchmark::State& state) { frameRoad(state, FourCC("2vuy")); }
BENCHMARK(BM_SourceFrameRoad_v210)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SourceFrameRoad_2vuy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The hand-off is timed up to the push; the engine stage is timed on its own, on this thread.
    ProcessingCenter::defaultCenter().setFrameHandler([](const queueMessage&) {});
    KernelLocator::addSearchDirectory(QStringLiteral(ORVANE_BENCH_KERNEL_DIR));
    const int status = orvane::bench::runBenchmarks(argc, argv);
    ProcessingCenter::defaultCenter().destroyWorkerThreads();
    return status;
}
