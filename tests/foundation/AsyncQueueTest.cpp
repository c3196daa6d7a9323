/*
 * Exercises a queue that runs callbacks on its own worker thread, covering order, fences, context,
 * teardown and destruction. Most tests enqueue lambdas that record into locals by reference, then
 * call flushAllOperationsSyncronously before checking them. That flush is what makes the results
 * ready to read and keeps the captured locals alive long enough. The teardown tests instead
 * control when an operation finishes, to fix what is still queued at that moment.
 */
#include "foundation/KTMFQuickTimeAsyncQueue.h"

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(AsyncQueue, RunsOperationsInOrderOnOneOtherThread)
{
    KTMFQuickTimeAsyncQueue queue;
    std::mutex m;
    std::vector<char> ran;
    std::vector<std::thread::id> threads;
    std::vector<QVariantMap> contexts;
    for (char name : {'A', 'B', 'C'}) {
        // The name is captured by value because the loop variable is gone by the time the
        // operation may run.
        queue.enqueueWithTarget([&, name](const QVariantMap& context) {
            std::lock_guard lock(m);
            ran.push_back(name);
            threads.push_back(std::this_thread::get_id());
            contexts.push_back(context);
        });
    }
    // The flush must come before taking the lock: the operations need the same mutex, so waiting
    // while holding it would deadlock.
    queue.flushAllOperationsSyncronously();
    std::lock_guard lock(m);
    EXPECT_EQ(ran, (std::vector<char>{'A', 'B', 'C'}));
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
    for (const QVariantMap& context : contexts)
        EXPECT_TRUE(context.isEmpty());
}

TEST(AsyncQueue, WorkerCarriesItsName)
{
    KTMFQuickTimeAsyncQueue queue;
    char name[32] = {};
    // The name has to be read inside an operation, where pthread_self is the worker. Linux limits
    // thread names to 15 characters, which is the length of the expected string.
    queue.enqueueWithTarget([&](const QVariantMap&) { pthread_getname_np(pthread_self(), name, sizeof name); });
    queue.flushAllOperationsSyncronously();
    EXPECT_STREQ(name, "KTMFQuickTimeTh");
}

TEST(AsyncQueue, FenceWaitsForEverythingBeforeIt)
{
    KTMFQuickTimeAsyncQueue queue;
    queue.flushAllOperationsSyncronously(); // idle: returns as soon as the worker takes it
    std::atomic<bool> slowDone{false};
    queue.enqueueWithTarget([&](const QVariantMap&) {
        // The delay gives a fence that returns too early time to be caught with slowDone still
        // false.
        std::this_thread::sleep_for(100ms);
        slowDone = true;
    });
    queue.flushAllOperationsSyncronously();
    EXPECT_TRUE(slowDone);
}

// Four threads each enqueue and flush 200 times, so fences from different threads overlap in the
// queue; 4 * 200 gives the 800 expected.
TEST(AsyncQueue, SeveralThreadsMayWaitOnFencesAtOnce)
{
    KTMFQuickTimeAsyncQueue queue;
    std::atomic<int> count{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < 4; ++t) {
        waiters.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                queue.enqueueWithTarget([&](const QVariantMap&) { ++count; });
                queue.flushAllOperationsSyncronously();
            }
        });
    }
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(count.load(), 800);
}

TEST(AsyncQueue, NothingRunsAfterTeardown)
{
    KTMFQuickTimeAsyncQueue queue;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false};
    std::atomic<int> ran{0};
    queue.enqueueWithTarget([&](const QVariantMap&) {
        started = true;
        released.wait();
        ++ran;
    });
    // Once the operation has started it is off the queue, so a later count of 1 can only be the
    // teardown marker.
    EXPECT_TRUE(orvane::test::waitUntil([&] { return started.load(); }));
    // Teardown from another thread while the first operation is still running: its marker waits
    // in the queue behind that operation.
    std::thread teardown([&] { queue.teardownSyncronously(); });
    EXPECT_TRUE(orvane::test::waitUntil([&] { return queue.getQueuedActionCount() == 1; }));
    // Released only after the marker is queued, which proves that teardown began while the
    // operation was running and still let it finish.
    release.set_value();
    teardown.join();
    EXPECT_EQ(ran.load(), 1);

    queue.enqueueWithTarget([&](const QVariantMap&) { ++ran; });
    queue.enqueueWithTarget([&](const QVariantMap&) { ++ran; });
    queue.flushAllOperationsSyncronously(); // returns at once: the worker is gone
    queue.teardownSyncronously();           // final: returns at once
    // The worker was joined by the first teardown: the two operations stay queued and never run.
    EXPECT_EQ(ran.load(), 1);
    // A lower bound, so the check holds whether or not the later flush and teardown leave entries
    // of their own.
    EXPECT_GE(queue.getQueuedActionCount(), 2);
}

TEST(AsyncQueue, ContextGoesToEveryOperation)
{
    KTMFQuickTimeAsyncQueue queue;
    queue.setContextDictionary({{QStringLiteral("session"), 7}});
    QVariant seen;
    queue.enqueueWithTarget([&](const QVariantMap& context) { seen = context.value(QStringLiteral("session")); });
    queue.flushAllOperationsSyncronously();
    EXPECT_EQ(seen.toInt(), 7);
}

TEST(AsyncQueue, OwnerGoingAwayTearsTheWorkerDown)
{
    std::atomic<bool> ran{false};
    std::weak_ptr<int> capture;
    {
        // The token is declared before the queue, so the queue is destroyed first. After the
        // block, only a leftover copy of the lambda could keep the weak pointer alive.
        auto token = std::make_shared<int>(1);
        capture = token;
        KTMFQuickTimeAsyncQueue queue;
        queue.enqueueWithTarget([&ran, token](const QVariantMap&) {
            std::this_thread::sleep_for(20ms);
            ran = true;
        });
    }
    // The destructor waited for the worker: the queued operation ran and its captures are gone.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(capture.expired());
}

// The test and the operation each hold a reference, and whichever lets go second destroys the
// queue. If that is the worker, the destructor runs inside the operation, which must still be able
// to use its capture of done afterwards.
TEST(AsyncQueue, OwnerMayGoFromInsideAnOperation)
{
    auto queue = std::make_shared<KTMFQuickTimeAsyncQueue>();
    std::promise<void> done;
    auto finished = done.get_future();
    std::weak_ptr<KTMFQuickTimeAsyncQueue> watch = queue;
    // The last reference is dropped on the worker itself, as a decoder's final callback might.
    queue->enqueueWithTarget([holder = queue, &done](const QVariantMap&) mutable {
        holder.reset();
        done.set_value();
    });
    queue.reset();
    // The time limit turns a worker stuck in the destructor into a failed assertion instead of an
    // endless wait.
    ASSERT_EQ(finished.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(orvane::test::waitUntil([&] { return watch.expired(); }));
}

// A marker queued behind the running operation could not be reached until that operation ends, so
// both calls must return without waiting when made on the worker. The outer flush must also return
// after the worker has asked for its own teardown.
TEST(AsyncQueue, WorkerCannotWaitForItself)
{
    KTMFQuickTimeAsyncQueue queue;
    std::atomic<bool> returned{false};
    queue.enqueueWithTarget([&](const QVariantMap&) {
        queue.flushAllOperationsSyncronously();
        queue.teardownSyncronously();
        returned = true;
    });
    queue.flushAllOperationsSyncronously();
    EXPECT_TRUE(returned);
}

} // namespace
