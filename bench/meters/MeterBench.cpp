// Per-frame cost of drawing the audio meters, beside an anchor measured in the same run ("ratio"):
// eight bar meters near full scale with their scale, and the surround meter with eight channels
// (order "L R C LFE Ls Rs Lr Rr", LFE bar shown), in a 1280 x 720 view, against one filled quad
// covering the whole view (target: ratio <= 4). Both end with glFinish. Google Benchmark prints the
// load average with the results. Needs a display:
//   xvfb-run -a bench_meters
#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTMFAudioDescription.h"
#include "platform/audio/AudioOutput.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"
#include "scopes/AudioMeterPaletteContent.h"
#include "scopes/SurroundMeterPaletteContent.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

GLContext* base()
{
    return OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
}

// Feeds one second of 8-channel square waves at -1 dB into a palette's offline graphs and polls.
void feedLoudAudio(AudioMeterPaletteBase& palette, std::vector<OfflineAudioOutput*>& outputs)
{
    AudioStreamBasicDescription format;
    format.mSampleRate = 48000;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = format.mBytesPerFrame = 16;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = 8;
    format.mBitsPerChannel = 16;
    auto description = std::make_shared<KTMFAudioDescription>();
    palette.newAudioFormatASBD(format, description);
    std::vector<int16_t> samples(4800 * 8);
    const auto amplitude = int16_t(std::lround(32768 * std::pow(10.0, -1.0 / 20)));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 8) % 2 ? amplitude : int16_t(-amplitude);
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {8, uint32_t(samples.size() * 2), samples.data()};
    for (int block = 0; block < 10; ++block) {
        palette.sourceHasAudioData(list, format, description);
        for (OfflineAudioOutput* output : outputs)
            output->pull(4800);
    }
    palette.checkLevels();
}

void BM_MetersAgainstAFilledView(benchmark::State& state)
{
    VideoView view;
    view.resize(kWidth, kHeight);
    if (!view.setupSharingContext(base())) {
        state.SkipWithError("no GL view");
        return;
    }
    view.reshape(QSizeF(kWidth, kHeight));
    std::vector<OfflineAudioOutput*> outputs;
    auto opener = [&outputs](AudioOutputRenderer& renderer, uint32_t channels, double rate) -> std::unique_ptr<AudioOutput> {
        auto output = std::make_unique<OfflineAudioOutput>(renderer, channels, rate);
        outputs.push_back(output.get());
        return output;
    };
    auto bars = std::make_shared<AudioMeterPaletteContent>(opener);
    bars->setBoundsRect(QRectF(0, 0, kWidth, kHeight));
    bars->setShowGrats(true);
    auto surround = std::make_shared<SurroundMeterPaletteContent>(opener);
    surround->setBoundsRect(QRectF(0, 0, kWidth, kHeight));
    surround->setChannelMapping(10);
    surround->setLfeTransitionAnimation(1.0f); // the slide's end, without running the event loop
    feedLoudAudio(*bars, outputs);
    feedLoudAudio(*surround, outputs);

    GLContextLock lock(view.CGLContext());
    auto time = [](const std::function<void()>& draw, int repeats) {
        draw(); // warm up
        glFinish();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i) {
            draw();
            glFinish();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
    };
    const double fill = time([] { KTOpenGLDrawing::fillRect(QRectF(0, 0, kWidth, kHeight), QColor(30, 30, 30)); }, 50);
    auto drawMeters = [&] {
        bars->drawContents(view, QPointF());
        surround->drawContents(view, QPointF());
    };
    drawMeters();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        drawMeters();
        glFinish();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double meters = total / double(state.iterations());
    state.counters["fill_ms"] = fill * 1e3;
    state.counters["meters_ms"] = meters * 1e3;
    state.counters["ratio"] = meters / fill;
    bars->closePalette();
    surround->closePalette();
}

BENCHMARK(BM_MetersAgainstAFilledView)->Unit(benchmark::kMillisecond)->UseRealTime();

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
