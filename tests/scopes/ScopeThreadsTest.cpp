// The trace scopes under their real threads: a frame thread binding and rebuilding (newSourceFormat)
// and running the engine, a "main" thread flipping mode, filter, sampling, envelopes, saved state and
// the engine's slice count, and a drawing thread drawing and copying envelopes, all at once. Run
// under ThreadSanitizer (label tsan); afterwards one more frame must still match the model.

#include "ParadeModel.h"
#include "ScopeTestFrames.h"

#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "foundation/FourCC.h"
#include "scopes/ChannelPlotContent.h"
#include "scopes/RGBParadePaletteContent.h"
#include "scopes/ScopeKernelOutput.h"
#include "scopes/WaveFormPaletteContent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

using namespace scopetest;

namespace {

// Drawing calls do nothing and there is no GL context, so the drawing thread exercises the
// palette's own code and locking without a window.
struct NullTarget : KTOpenGLDrawableProtocol {
    void drawOpenGLTexture(OpenGLTexture*, float, const QRectF&) override {}
    void drawLineFromPoint(const QPointF&, const QPointF&, float, const QColor&) override {}
    void drawRect(const QRectF&, float, const QColor&) override {}
    void fillRect(const QRectF&, const QColor&) override {}
    GLContext* CGLContext() override { return nullptr; }
};

// Frames keep flowing until the flips are done; each flip waits until a frame has run since the
// last one (a condition, not a time), so flips and rebuilds really interleave.
class Race {
public:
    explicit Race(VideoSourcePalette& palette) : palette_(palette)
    {
        engine_ = KTProcessingEngine::sharedProcessingEngineForSource(source());
        frames_ = {makeFrame(FourCC("2vuy"), Pattern::Noise, 64, 24, 1), makeFrame(FourCC("v210"), Pattern::Bars, 50, 20, 2)};
        // descriptions_ runs parallel to frames_, so one index selects both. Each description
        // carries the same source the engine was requested for.
        for (auto& f : frames_)
            descriptions_.push_back(f.description()), descriptions_.back()->setSource(source());
    }
    // The engine is released by source, and all Race objects share one source. A Race must
    // therefore be gone before the next is made, which is why the second test puts each in its own
    // block.
    ~Race() { KTProcessingEngine::releaseEnginesForSource(source()); }

    KTProcessingEngine& engine() { return *engine_; }

    // Flips run on the calling thread, frames and drawing on two more. The frame thread is held up
    // by the lock only while it counts, not while the engine runs.
    void run(int flips, const std::function<void(int)>& flip, const std::function<void()>& draw)
    {
        std::atomic<bool> done{false};
        std::thread frames([&] {
            for (long n = 0; !done.load(); ++n) {
                // Five frames of one format alternate with five of the other: n = 0..4 uses frame
                // 0, n = 5..9 frame 1, n = 10 frame 0 again. Size and codec thus keep changing
                // under the flips.
                runFrame(size_t(n / 5 % 2));
                std::lock_guard lock(lock_);
                ++framesRun_;
                ran_.notify_all();
            }
        });
        std::thread drawing([&] {
            while (!done.load())
                draw();
        });
        for (int i = 0; i < flips; ++i) {
            flip(i);
            std::unique_lock lock(lock_);
            // The count is read after the flip and under the lock, so the awaited frame finishes
            // after the flip, though it may have begun before it. The predicate also covers a
            // frame that ends before the wait starts and spurious wake-ups.
            const long seen = framesRun_;
            ASSERT_TRUE(ran_.wait_for(lock, std::chrono::seconds(60), [&] { return framesRun_ > seen; }));
        }
        // Both threads use done, flip and draw by reference, so they have to be joined before run
        // returns. After that the caller may call runFrame from its own thread.
        done = true;
        frames.join();
        drawing.join();
    }

    void runFrame(size_t i)
    {
        // The palette is told the format before each frame, even an unchanged one, so that its
        // kernels are bound for the frame that follows.
        palette_.newSourceFormat(nullptr, descriptions_[i]);
        engine_->runOneFrame(frames_[i].bytes.data(), frames_[i].bytes.size(), *descriptions_[i]);
    }
    const TestFrame& frame(size_t i) const { return frames_[i]; }

private:
    static VideoSource* source()
    {
        static char identity;
        return reinterpret_cast<VideoSource*>(&identity);
    }

    VideoSourcePalette& palette_;
    KTProcessingEngine::Ptr engine_;
    std::vector<TestFrame> frames_;
    std::vector<std::shared_ptr<KTMFVideoDescription>> descriptions_;
    std::mutex lock_;
    std::condition_variable ran_;
    long framesRun_ = 0;
};

template <typename T>
std::vector<T> bytesOf(const KTProcessingEngineOutput& o)
{
    // Copying with memcpy avoids reading the bytes through a pointer of another type; a trailing
    // part smaller than one T is dropped.
    const std::vector<uint8_t> bytes = ScopeKernelOutput::visibleCopy(o);
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

} // namespace

TEST(ScopeThreads, WaveformFlipsWhileFramesFlowAndTheViewDraws)
{
    WaveFormPaletteContent waveform;
    Race race(waveform);
    NullTarget target;
    WaveformKernelSet::Envelopes copy;
    race.run(
        24,
        [&](int i) {
            // Mode and filter go through all nine pairs in nine flips. At i = 7 the setters give
            // mode 1, filter 2, sampling 8 and both envelopes on; as 7 is a multiple of 7, the
            // saved state then puts sampling back to 2, and the engine gets 4 slices.
            waveform.setMode(i % 3);
            waveform.setFiltermode(i / 3 % 3);
            waveform.setSampling(1u << (i % 4));
            waveform.setShowEnvelope(i % 2);
            waveform.setShowPeakEnvelope(i / 2 % 2);
            if (i % 5 == 0)
                waveform.resetPeaks();
            if (i % 7 == 0)
                waveform.setStateFromDict({{"mode", i % 3}, {"sampling", 2}, {"peak", true}});
            race.engine().setConcurrentThreadCount(1 + uint32_t(i % 4));
        },
        [&] {
            waveform.drawContents(target, QPointF(0, 0));
            // The copy is touched by the drawing thread alone, so only the kernels' side of it is
            // contended.
            waveform.kernels().copyEnvelopes(copy);
        });

    // Settled: Weighted Luma at S 2 on 3 slices, still exact.
    waveform.setStateFromDict({{"mode", 0}, {"filter", 0}, {"sampling", 2}});
    // The last flip, i = 23, left mode 2, filter 1, sampling 8 and 4 slices, so each value the
    // model depends on is set again before the final frame.
    race.engine().setConcurrentThreadCount(3);
    // The new settings show in the output only after another frame has run. Frame 0 is 2vuy, hence
    // 256 levels in the model's arguments, with the sampling step 2 beside it.
    race.runFrame(0);
    ASSERT_NE(waveform.kernels().traceOutput(), nullptr);
    EXPECT_EQ(bytesOf<uint8_t>(*waveform.kernels().traceOutput()), scopemodel::waveformWeighted(race.frame(0).decoded, {256, 2}));
    waveform.closePalette();
}

TEST(ScopeThreads, ParadeAndChannelPlotFlipWhileFramesFlow)
{
    RGBParadePaletteContent parade;
    ChannelPlotContent plot;
    NullTarget target;
    ScopeKernelSet::Envelopes copy;
    {
        Race race(parade);
        race.run(
            16,
            [&](int i) {
                // Mode alternates between 0 and 2 while the transform changes every second flip,
                // so four flips meet each pairing; layout follows its own cycle of three.
                parade.setMode(i % 2 ? 2 : 0);
                parade.setTransform(uint32_t(i / 2 % 2));
                parade.setLayout(i % 3);
                parade.setSampling(1u << (i % 4));
                parade.setShowPeakEnvelope(i % 3 == 0);
                race.engine().setConcurrentThreadCount(1 + uint32_t(i % 4));
            },
            [&] {
                parade.drawContents(target, QPointF(0, 0));
                for (int c = 0; c < 3; ++c)
                    parade.kernels().copyEnvelopes(c, copy);
            });
        parade.setStateFromDict({{"mode", 0}, {"transform", 1}, {"sampling", 1}});
        race.runFrame(1);
        // Output 1 is compared with the green component. Frame 1 is v210, so the model uses 1024
        // levels, here at step 1.
        EXPECT_EQ(bytesOf<uint8_t>(*parade.kernels().output(1)),
                  scopemodel::componentTrace(race.frame(1).decoded, {1024, 1}, scopemodel::Component::G, true, false));
        parade.closePalette();
    }
    {
        Race race(plot);
        race.run(
            16,
            [&](int i) {
                // Both axes stay within 1 to 6. X moves on each flip and Y on every second one: i
                // = 7 gives X 2 and Y 4.
                plot.setXAxisSelection(uint32_t(1 + i % 6));
                plot.setYAxisSelection(uint32_t(1 + i / 2 % 6));
                plot.setSampling(1u << (i % 4));
                race.engine().setConcurrentThreadCount(1 + uint32_t(i % 4));
            },
            [&] { plot.drawContents(target, QPointF(0, 0)); });
        plot.setStateFromDict({{"xaxis", 4}, {"yaxis", 1}, {"sampling", 1}});
        race.runFrame(0);
        // The last two arguments repeat the X and Y selections restored above, and frame 0 brings
        // 256 levels again.
        EXPECT_EQ(bytesOf<uint8_t>(*plot.kernels().output(0)), scopemodel::channelPlot(race.frame(0).decoded, {256, 1}, 4, 1));
        plot.closePalette();
    }
}
