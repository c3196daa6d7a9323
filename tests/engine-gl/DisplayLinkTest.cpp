// The display link's own clock: ticks at the rate asked, stops cleanly, also from its callback.
#include "platform/gl/DisplayLink.h"

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <thread>

TEST(DisplayLink, TicksAtItsRateUntilStopped)
{
    std::atomic<int> ticks{0};
    std::atomic<int64_t> lastVideoTime{0};
    DisplayLink link([&](const DisplayTimeStamp& stamp) {
        ticks.fetch_add(1);
        lastVideoTime = stamp.videoTime;
    });
    EXPECT_DOUBLE_EQ(link.refreshRate(), 60.0);
    link.setRefreshRate(100.0);
    const auto started = std::chrono::steady_clock::now();
    link.start();
    EXPECT_TRUE(link.isRunning());
    // Twenty ticks at 100 Hz: however loaded the machine, not one may come before its period.
    EXPECT_TRUE(orvane::test::waitUntil([&] { return ticks.load() >= 20; }));
    link.stop();
    const double periods = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * 100.0;
    const int counted = ticks.load();
    EXPECT_LE(counted, periods + 1e-6) << "no faster than its rate";
    EXPECT_LE(lastVideoTime.load(), periods + 1e-6) << "the count follows the clock";
    EXPECT_GE(lastVideoTime.load(), counted) << "skipped ticks still advance the count";
    EXPECT_FALSE(link.isRunning());
    // stop() joined the thread: nothing can tick any more.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.load(), counted) << "nothing after stop";
}

TEST(DisplayLink, StopsFromInsideItsCallbackAndStartsAgain)
{
    std::atomic<int> ticks{0};
    DisplayLink* self = nullptr;
    DisplayLink link([&](const DisplayTimeStamp&) {
        if (ticks.fetch_add(1) == 2)
            self->stop();
    }, 200.0);
    self = &link;
    link.start();
    EXPECT_TRUE(orvane::test::waitUntil([&] { return !link.isRunning(); })) << "stops itself on the third tick";
    EXPECT_EQ(ticks.load(), 3);
    link.start();
    EXPECT_TRUE(orvane::test::waitUntil([&] { return ticks.load() > 3; })) << "ticks again after a new start";
    link.stop();
    EXPECT_FALSE(link.isRunning());
}

TEST(DisplayLink, RunningLinksLeaveThePoolItsOwnThreads)
{
    // Links run on threads of Qt's global pool; the pool must still run other work, however many
    // links run and however small the pool is (a two-processor machine with two windows open).
    QThreadPool* pool = QThreadPool::globalInstance();
    const int budget = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    {
        DisplayLink first([](const DisplayTimeStamp&) {}, 100.0);
        DisplayLink second([](const DisplayTimeStamp&) {}, 100.0);
        first.start();
        second.start();
        // Constant-initialised, so the pool thread's store meets no unordered plain write.
        static std::atomic<bool> ran{false};
        pool->start([] { ran = true; });
        EXPECT_TRUE(orvane::test::waitUntil([&] { return ran.load(); })) << "other work still runs";
        first.stop();
        second.stop();
        pool->waitForDone();
    }
    EXPECT_EQ(pool->maxThreadCount(), 1) << "stopped links give the pool back its size";
    pool->setMaxThreadCount(budget);
}
