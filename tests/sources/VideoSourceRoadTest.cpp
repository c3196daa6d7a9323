// The video source's frame road between threads: a closed source leaves no worker, no waiting frame
// and no engine behind, and while a kernel compile waits, a format change goes through and the main
// thread's and the render thread's questions are answered.
#include "SourceSpies.h"

#include "engine/KTProcessingEngine.h"
#include "engine/ProcessingCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace sourcetest;
using namespace std::chrono_literals;

namespace {

// Generous: a wait that runs out means the thread is stuck behind a lock, not that it is slow.
constexpr auto kDeadline = 60s;

// Holds every kernel compile of the process until opened. The state is shared with the gate, so a
// compile still inside it when the latch goes is let through safely.
class CompileLatch {
public:
    CompileLatch()
    {
        KTProcessingEngine::setCompileGate([state = m_state] {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
        });
    }
    ~CompileLatch()
    {
        open();
        KTProcessingEngine::setCompileGate({});
    }
    bool waitForCompiles(int count)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, kDeadline, [&] { return m_state->entered >= count; });
    }
    void open()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// An output for the processing engine, so that a frame makes the engine compile.
std::shared_ptr<KTProcessingEngineOutput> someOutput()
{
    auto output = std::make_shared<KTProcessingEngineOutput>();
    output->generateInternalBuffersOfSize(64);
    return output;
}

// A device whose stop (the first thing a closing source does) opens a latch.
class ClosingDevice : public FakeDevice {
public:
    explicit ClosingDevice(CompileLatch& latch) : m_latch(latch) {}
    void stop() override
    {
        FakeDevice::stop();
        m_latch.open();
    }

private:
    CompileLatch& m_latch;
};

} // namespace

TEST(VideoSourceRoad, AClosedSourceLeavesNoWorkerNoWaitingFrameAndNoEngine)
{
    CompileLatch latch;
    const int workersBefore = ProcessingCenter::defaultCenter().workerCount();
    auto* source = new VideoSource;
    const void* address = source;
    auto device = std::make_unique<ClosingDevice>(latch);
    ClosingDevice* fake = device.get();
    source->setVideoDevice(std::move(device));
    KTProcessingEngine::sharedProcessingEngineForSource(source)->addKernelNamed(QStringLiteral("TestMainOnly"),
                                                                                someOutput());

    // The worker takes the first frame and waits in its compile; the second waits in the mailbox.
    fake->deliver(barFrame(FourCC("2vuy"), 64, 32));
    ASSERT_TRUE(latch.waitForCompiles(1));
    std::weak_ptr<KTMFVideoSampleData> waiting;
    {
        const Frame second = barFrame(FourCC("2vuy"), 64, 32);
        waiting = second.sample;
        fake->deliver(second);
    }
    EXPECT_FALSE(waiting.expired());
    EXPECT_EQ(ProcessingCenter::defaultCenter().workerCount(), workersBefore + 1);

    // The device's stop opens the latch; the close then waits for the frame in hand only.
    delete source;
    EXPECT_TRUE(waiting.expired()) << "the frame waiting at the close was released, not kept";
    EXPECT_EQ(ProcessingCenter::defaultCenter().workerCount(), workersBefore) << "the source's worker ended";
    EXPECT_FALSE(KTProcessingEngine::hasEngineForSource(static_cast<VideoSource*>(const_cast<void*>(address))))
        << "no engine was made again under the closed source's address";
}

TEST(VideoSourceRoad, AFormatChangeAndTheReadersDoNotWaitForACompile)
{
    CompileLatch latch;
    VideoSource source;
    auto device = std::make_unique<FakeDevice>();
    FakeDevice* fake = device.get();
    source.setVideoDevice(std::move(device));
    KTProcessingEngine::sharedProcessingEngineForSource(&source)->addKernelNamed(QStringLiteral("TestMainOnly"),
                                                                                 someOutput());
    // The device thread's first frame sends the worker into a compile that the latch holds.
    std::thread([&] { fake->deliver(barFrame(FourCC("2vuy"), 64, 32)); }).join();
    ASSERT_TRUE(latch.waitForCompiles(1));

    // A new codec: the source asks both engines to recompile under its lock. That must not wait
    // for the compile in flight.
    const Frame bgra = barFrame(FourCC("BGRA"), 64, 32);
    auto changed = std::async(std::launch::async, [&] { fake->deliver(bgra); });
    ASSERT_EQ(changed.wait_for(kDeadline), std::future_status::ready) << "the format change waited for a compile";

    // The main thread's question, and the render thread's, while the compile still waits.
    EXPECT_EQ(source.videoMetaData(), bgra.info);
    auto texture = std::async(std::launch::async, [&] { return source.getOpenGLTextureforTime(); });
    ASSERT_EQ(texture.wait_for(kDeadline), std::future_status::ready) << "the texture request waited for a compile";
    texture.get();
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(&source);
    EXPECT_EQ(engine->currentState(), KTProcessingEngine::NeedsCompile);

    latch.open();
}
