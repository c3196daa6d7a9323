// The processing center: one worker per source key, the single-slot mailbox (a newer frame replaces
// one not yet taken), pushes before set-up, and the stop path that joins the workers. Run under
// ThreadSanitizer too.

#include "EngineTestSupport.h"

#include "engine/KTProcessingEngine.h"
#include "engine/KernelLocator.h"
#include "engine/ProcessingCenter.h"
#include "foundation/FourCC.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

KTMFVideoDescription::Ptr numberedFrame(uint64_t number)
{
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setFrameNumber(number);
    return d;
}

// Holds the worker inside its first frame until opened, and records what it ran.
class Gate {
public:
    void handle(const queueMessage& message)
    {
        std::unique_lock lock(mMutex);
        mRan.push_back(message.metaData->frameNumber());
        mEntered.notify_all();
        mOpened.wait(lock, [this] { return mOpen; });
    }
    void waitForEntries(size_t n)
    {
        std::unique_lock lock(mMutex);
        ASSERT_TRUE(mEntered.wait_for(lock, 5s, [&] { return mRan.size() >= n; }));
    }
    void open()
    {
        std::lock_guard lock(mMutex);
        mOpen = true;
        mOpened.notify_all();
    }
    std::vector<uint64_t> ran()
    {
        std::lock_guard lock(mMutex);
        return mRan;
    }

private:
    std::mutex mMutex;
    std::condition_variable mEntered, mOpened;
    std::vector<uint64_t> mRan;
    bool mOpen = false;
};

} // namespace

TEST(ProcessingCenter, ANewerFrameReplacesTheOneWaiting)
{
    ProcessingCenter center;
    Gate gate;
    center.setFrameHandler([&](const queueMessage& m) { gate.handle(m); });
    center.setupWorkerThreads();
    auto first = numberedFrame(0);
    center.pushFrame(nullptr, first, "0x1");
    gate.waitForEntries(1);

    std::weak_ptr<KTMFVideoDescription> dropped1, dropped2;
    {
        auto f1 = numberedFrame(1), f2 = numberedFrame(2);
        dropped1 = f1;
        dropped2 = f2;
        center.pushFrame(nullptr, f1, "0x1");
        center.pushFrame(nullptr, f2, "0x1");
    }
    center.pushFrame(nullptr, numberedFrame(3), "0x1");
    EXPECT_TRUE(dropped1.expired()) << "a replaced frame is released, not queued";
    EXPECT_TRUE(dropped2.expired());
    gate.open();
    gate.waitForEntries(2);
    center.destroyWorkerThreads();
    EXPECT_EQ(gate.ran(), (std::vector<uint64_t>{0, 3}));
}

TEST(ProcessingCenter, OneWorkerPerSourceKeyAndAStopPath)
{
    LogCapture log;
    // Declared before the centre: the worker started by the last push may still run the handler
    // until the centre's destructor joins it.
    std::atomic<int> handled{0};
    ProcessingCenter center; // no setupWorkerThreads: the first push makes the table
    center.setFrameHandler([&](const queueMessage&) { ++handled; });
    center.pushFrame(nullptr, numberedFrame(1), "0xa");
    center.pushFrame(nullptr, numberedFrame(1), "0xb");
    center.pushFrame(nullptr, numberedFrame(2), "0xa");
    EXPECT_EQ(center.workerCount(), 2);
    EXPECT_EQ(log.count("added new workthread (1)"), 1);
    EXPECT_EQ(log.count("added new workthread (2)"), 1);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (handled < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(handled, 2);
    center.destroyWorkerThreads(); // joins; a hang here fails the test by timeout
    EXPECT_EQ(center.workerCount(), 0);
    center.pushFrame(nullptr, numberedFrame(3), "0xa");
    EXPECT_EQ(center.workerCount(), 1) << "a push after the stop starts a worker again";
}

TEST(ProcessingCenter, AClosingSourceDropsItsWaitingFrameAndItsWorker)
{
    ProcessingCenter center;
    Gate gate;
    center.setFrameHandler([&](const queueMessage& m) { gate.handle(m); });
    center.pushFrame(nullptr, numberedFrame(0), "0xclosing");
    center.pushFrame(nullptr, numberedFrame(0), "0xother");
    gate.waitForEntries(2);

    std::weak_ptr<KTMFVideoDescription> waiting;
    {
        auto frame = numberedFrame(1);
        waiting = frame;
        center.pushFrame(nullptr, frame, "0xclosing");
    }
    // The close joins the worker, which is still inside frame 0: open the gate from elsewhere
    // once the close is under way.
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        center.destroyWorkerThreadForSourceKey("0xclosing");
        closed = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!waiting.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(waiting.expired()) << "the frame waiting at the close is released, not run";
    EXPECT_EQ(center.workerCount(), 1) << "the closing source's worker leaves the table";
    gate.open();
    closer.join();
    EXPECT_TRUE(closed);
    center.destroyWorkerThreads();
    EXPECT_EQ(gate.ran(), (std::vector<uint64_t>{0, 0}));

    // The key is free again: a new source at the same address gets a new worker.
    center.pushFrame(nullptr, numberedFrame(2), "0xclosing");
    EXPECT_EQ(center.workerCount(), 1);
    gate.waitForEntries(3);
    center.destroyWorkerThreads();
}

TEST(ProcessingCenter, WorkersRunTheSourcesProcessingEngine)
{
    KernelLocator::addSearchDirectory(ORVANE_TEST_KERNEL_DIR);
    static char sourceIdentity;
    auto* source = reinterpret_cast<VideoSource*>(&sourceIdentity);
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(source);
    auto output = std::make_shared<KTProcessingEngineOutput>();
    output->generateInternalBuffersOfSize(64);
    engine->addKernelNamed("TestMainOnly", output);

    ProcessingCenter center;
    const auto bytes = randomBytes(16 * 4, 5);
    auto frame = KTMFVideoSampleData::initWithPtr(bytes.data(), uint32_t(bytes.size()), true);
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setCodec(FourCC("2vuy"));
    d->setWidth(8);
    d->setHeight(4);
    d->setRowBytes(16);
    d->setSource(source);
    center.pushFrame(frame, d, "engine", engine);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto counted = [&] {
        // Read under the engine's lock through its public state: a frame is complete when the
        // program exists and the counts add up.
        const auto* words = reinterpret_cast<const uint32_t*>(output->ptr1());
        uint32_t sum = 0;
        for (int i = 0; i < 8; ++i)
            sum += __atomic_load_n(&words[i], __ATOMIC_ACQUIRE);
        return sum;
    };
    while (counted() < 32 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    center.destroyWorkerThreads();
    EXPECT_EQ(counted(), 32u);
    KTProcessingEngine::releaseEnginesForSource(source);
}
