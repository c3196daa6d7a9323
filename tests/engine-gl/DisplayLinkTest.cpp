// The display link's own clock: ticks at the rate asked, stops cleanly, also from its callback.
#include "platform/gl/DisplayLink.h"

#include <gtest/gtest.h>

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
    link.start();
    EXPECT_TRUE(link.isRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    link.stop();
    const int counted = ticks.load();
    EXPECT_GE(counted, 8) << "about 30 at 100 Hz, fewer on a loaded machine";
    EXPECT_LE(counted, 32);
    EXPECT_GE(lastVideoTime.load(), counted) << "skipped ticks still advance the count";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.load(), counted) << "nothing after stop";
    EXPECT_FALSE(link.isRunning());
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks.load(), 3);
    link.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    link.stop();
    EXPECT_GT(ticks.load(), 3);
}
