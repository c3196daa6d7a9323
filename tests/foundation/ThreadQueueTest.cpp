#include "foundation/KTThreadQueue.h"

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

using namespace std::chrono_literals;

TEST(ThreadQueue, GroupWaitsForEveryOperation)
{
    auto group = std::make_shared<KTAsyncOperationGroup>();
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i) {
        KTThreadQueue::sharedThreadQueue().makeObject([&done] {
            std::this_thread::sleep_for(50ms);
            ++done;
        }, group);
    }
    group->waitUntilGroupFinished();
    EXPECT_EQ(done.load(), 5);
    group->waitUntilGroupFinished(); // all completed: returns at once
}

TEST(ThreadQueue, EmptyGroupReturnsAtOnce)
{
    // The fastest of a few waits: a loaded machine may preempt one call, hardly all five, while a
    // wait that sleeps or polls before it looks is slow every time.
    KTAsyncOperationGroup group;
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        group.waitUntilGroupFinished();
        fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(fastest, 50ms);
}

TEST(ThreadQueue, AtMostFourRunAtOnceOnPoolThreads)
{
    std::atomic<int> running{0}, peak{0};
    std::atomic<bool> onPool{true};
    std::vector<int> items(12);
    makeObjectsPerformSelectorConcurrently(items, [&](int& item) {
        const int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        onPool = onPool && KTThreadQueue::isPoolThread();
        std::this_thread::sleep_for(20ms);
        item = 1;
        --running;
    }, true);
    EXPECT_LE(peak.load(), KTThreadQueue::kThreadCount);
    EXPECT_GE(peak.load(), 2);
    EXPECT_TRUE(onPool);
    for (int item : items)
        EXPECT_EQ(item, 1);
}

// Waiting from inside a pool operation must not deadlock the pool.
TEST(ThreadQueue, NestedWaitFromPoolThreadsCompletes)
{
    auto group = std::make_shared<KTAsyncOperationGroup>();
    std::atomic<int> inner{0};
    for (int i = 0; i < KTThreadQueue::kThreadCount; ++i) {
        KTThreadQueue::sharedThreadQueue().makeObject([&inner] {
            std::vector<int> items(3);
            makeObjectsPerformSelectorConcurrently(items, [&inner](int&) { ++inner; }, true);
        }, group);
    }
    group->waitUntilGroupFinished();
    EXPECT_EQ(inner.load(), 3 * KTThreadQueue::kThreadCount);
}

TEST(ThreadQueue, FireAndForgetKeepsItsElements)
{
    auto group = std::make_shared<KTAsyncOperationGroup>();
    auto counter = std::make_shared<std::atomic<int>>(0);
    {
        std::vector<std::shared_ptr<std::atomic<int>>> targets{counter, counter, counter};
        makeObjectsPerformSelectorConcurrently(targets, [](std::shared_ptr<std::atomic<int>>& c) { ++*c; }, false);
    } // the caller's list is gone; the operations still hold their targets
    EXPECT_TRUE(orvane::test::waitUntil([&] { return counter->load() >= 3; }));
    EXPECT_EQ(counter->load(), 3);
}
