// The whole frame road under a display, from a device's frame to the picture on screen: once warm
// it allocates nothing (the test pattern through the source, both engines, the worker, the upload
// and the swizzle), and an upload in progress keeps neither the main thread's nor the render
// thread's questions waiting.
//
// This program counts every allocation (operator new and the malloc family) made on the road's own
// threads (see onTheRoadsThread), outside the GL driver.
#include "GLTestSupport.h"
#include "SourceSpies.h"

#include "engine/KTProcessingEngine.h"
#include "engine/KernelLocator.h"
#include "platform/gl/GLContext.h"
#include "sources/TestPatternVideoDevice.h"
#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// The road's own threads: the test's main thread (the device thread here), the processing workers
// ("ov-worker-N") and the slice pool ("ov-slice-N"). Threads of the GL driver, X and Qt are not the
// road's: what they allocate, when the machine is loaded, says nothing about the road.
bool onTheRoadsThread()
{
    thread_local bool known = false;
    if (known)
        return true;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    known = pid_t(syscall(SYS_gettid)) == getpid() || std::strncmp(name, "ov-worker-", 10) == 0 ||
            std::strncmp(name, "ov-slice-", 9) == 0;
    return known;
}

// Mesa's own allocations inside an upload are the driver's business, not the road's.
bool countedOnTheRoad(const void* caller)
{
    return onTheRoadsThread() && !orvane::test::isInGLDriver(caller);
}
} // namespace

using namespace sourcetest;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 60s;

// Counts the frames an engine ran, and which frame it ran last; while held, the engine's thread
// waits in it after each frame.
class FrameCounter : public KTProcessingEngineOutputDelegate {
public:
    void postProcessOutput(KTProcessingEngineOutput&, uint8_t*, uint32_t, const KTMFVideoDescription& metaData) override
    {
        std::unique_lock lock(m_mutex);
        m_last = metaData.frameNumber();
        ++m_frames;
        m_ran.notify_all();
        m_ran.wait(lock, [&] { return !m_held; });
    }
    void hold(bool held)
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
        m_ran.notify_all();
    }
    bool waitForFrame(uint64_t number)
    {
        std::unique_lock lock(m_mutex);
        return m_ran.wait_for(lock, kDeadline, [&] { return m_frames > 0 && m_last >= number; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ran;
    uint64_t m_last = 0;
    int m_frames = 0;
    bool m_held = false;
};

std::shared_ptr<KTProcessingEngineOutput> countingOutput(FrameCounter* owner)
{
    auto output = std::make_shared<KTProcessingEngineOutput>();
    output->setDelegate(owner);
    output->setWidth(64);
    output->setHeight(1);
    output->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
    output->generateInternalBuffersOfSize(256);
    return output;
}

} // namespace

TEST(SourceFrameRoad, TheTestPatternsRoadAllocatesNothingOnceWarm)
{
    ASSERT_NE(orvane::test::baseContext(), nullptr);
    KernelLocator::addSearchDirectory(orvane::test::binaryDir() + QStringLiteral("/tests/engine/kernels"));
    VideoSource source;
    auto device = std::make_unique<TestPatternVideoDevice>();
    TestPatternVideoDevice* pattern = device.get();
    source.setVideoDevice(std::move(device));
    pattern->setupAsyncWithAttributes({});
    pattern->setSelectedVideoInput(FourCC("7486")); // NTSC 720 x 486, to keep the run short
    uint64_t now = 0; // a clock that advances one frame per tone buffer
    pattern->setHostClock([&now] { return now += 1000000000ull / 30; });

    FrameCounter processed, alerted;
    KTProcessingEngine::sharedProcessingEngineForSource(&source)->addKernelNamed(QStringLiteral("TestMainOnly"),
                                                                                countingOutput(&processed));
    KTProcessingEngine::sharedAlertEngineForSource(&source)->addKernelNamed(QStringLiteral("TestMainOnly"),
                                                                           countingOutput(&alerted));
    SpyPalette scope, preview;
    scope.data = true;
    preview.frames = preview.tc = true;
    preview.onScreen = true;
    source.addPaletteToDelegates(&scope);
    source.addPaletteToDelegates(&preview);

    // Warm-up: the most frames the road ever holds at once are out when the worker sits on one frame
    // while another waits in its mailbox, one is on display and the device makes the next.
    pattern->emitOneFrame();
    ASSERT_TRUE(processed.waitForFrame(0));
    processed.hold(true);
    for (int frame = 1; frame < 5; ++frame)
        pattern->emitOneFrame();
    processed.hold(false);
    for (int frame = 5; frame < 30; ++frame)
        pattern->emitOneFrame();
    ASSERT_TRUE(processed.waitForFrame(pattern->framecount() - 1)) << "the worker never ran the warm-up frames";
    ASSERT_NE(source.getOpenGLTextureforTime(), nullptr) << "the picture was not uploaded";

    // The counter sees the C library's allocations, not only operator new.
    orvane::test::startAllocationCounting(countedOnTheRoad);
    void* volatile probe = std::malloc(16);
    std::free(probe);
    orvane::test::stopAllocationCounting();
    ASSERT_GE(orvane::test::allocationCount(), 1) << "malloc is not counted";

    orvane::test::startAllocationCounting(countedOnTheRoad);
    for (int frame = 0; frame < 300; ++frame)
        pattern->emitOneFrame();
    // The worker's last frame counts too.
    ASSERT_TRUE(processed.waitForFrame(pattern->framecount() - 1));
    orvane::test::stopAllocationCounting();
    EXPECT_EQ(orvane::test::allocationCount(), 0) << "allocations over 300 warm frames";
    EXPECT_TRUE(alerted.waitForFrame(pattern->framecount() - 1));
    EXPECT_EQ(preview.newFrames, 330);

    source.removePaletteFromDelegates(&preview);
    source.removePaletteFromDelegates(&scope);
}

namespace {

// A frame whose carrier reports each lock the delivering thread takes on it: the second is the
// picture upload's (the first is the alert engine's run), taken inside the upload's lock.
class WatchedSample : public KTMFVideoSampleDataPtrObject {
public:
    WatchedSample(const QByteArray& bytes, std::thread::id deliverer)
        : KTMFVideoSampleDataPtrObject(bytes.constData(), uint32_t(bytes.size())), m_bytes(bytes), m_deliverer(deliverer)
    {
    }
    void lockSampleData() const override
    {
        if (std::this_thread::get_id() != m_deliverer)
            return;
        std::lock_guard lock(m_mutex);
        ++m_locks;
        m_locked.notify_all();
    }
    bool waitForLocks(int count) const
    {
        std::unique_lock lock(m_mutex);
        return m_locked.wait_for(lock, kDeadline, [&] { return m_locks >= count; });
    }

private:
    QByteArray m_bytes;
    std::thread::id m_deliverer;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_locked;
    mutable int m_locks = 0;
};

} // namespace

TEST(SourceFrameRoad, AnUploadInProgressKeepsNoReaderWaiting)
{
    GLContext* base = orvane::test::baseContext();
    ASSERT_NE(base, nullptr);
    VideoSource source;
    auto device = std::make_unique<FakeDevice>();
    FakeDevice* fake = device.get();
    source.setVideoDevice(std::move(device));
    SpyPalette preview;
    preview.frames = true;
    preview.onScreen = true;
    source.addPaletteToDelegates(&preview);
    fake->deliver(barFrame(FourCC("2vuy"), 64, 32)); // the swizzler and textures exist from here on
    ASSERT_NE(source.getOpenGLTextureforTime(), nullptr);

    std::promise<std::thread::id> delivererId;
    std::promise<void> go;
    Frame second = barFrame(FourCC("2vuy"), 64, 32);
    std::shared_ptr<WatchedSample> watched;
    std::thread deliverer([&] {
        delivererId.set_value(std::this_thread::get_id());
        go.get_future().wait();
        fake->deliver(second);
    });
    watched = std::make_shared<WatchedSample>(second.sample->getNSData(), delivererId.get_future().get());
    second.sample = watched;

    std::future<std::shared_ptr<KTMFVideoDescription>> metaData;
    std::future<std::shared_ptr<OpenGLTexture>> texture;
    {
        // The shared base context is busy on this thread: the upload that follows waits for it.
        GLContextLock busy(base);
        go.set_value();
        ASSERT_TRUE(watched->waitForLocks(2)) << "the upload never began";
        metaData = std::async(std::launch::async, [&] { return source.videoMetaData(); });
        texture = std::async(std::launch::async, [&] { return source.getOpenGLTextureforTime(); });
        EXPECT_EQ(metaData.wait_for(kDeadline), std::future_status::ready) << "videoMetaData waited for the upload";
        EXPECT_EQ(texture.wait_for(kDeadline), std::future_status::ready) << "the texture request waited for the upload";
    }
    deliverer.join();
    EXPECT_EQ(metaData.get(), second.info);
    EXPECT_NE(texture.get(), nullptr);
    EXPECT_EQ(preview.newFrames, 2);
    source.removePaletteFromDelegates(&preview);
}
