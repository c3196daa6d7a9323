/*
 * Posts notifications to observers and checks who is called, on which thread and until when. An
 * observer may filter by name, by object, by both or by neither. By default its handler runs
 * inside post on the posting thread; with main thread delivery it waits for the event loop, which
 * the tests drive with processEvents, so they must run on the main thread. The rest is about
 * removal: through a context object, a scoped handle or the id, from inside the handler, and while
 * another thread is running it.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using orvane::Notification;
using orvane::NotificationCenter;

namespace {

struct Recorder {
    QStringList names;
    void operator()(const Notification& n) { names << n.name; }
};

} // namespace

TEST(NotificationCenter, FiltersByNameAndObject)
{
    NotificationCenter center;
    int a = 0, b = 0;
    QStringList byName, byObject, everything, both;
    center.addObserver("Changed", nullptr, [&](const Notification& n) { byName << n.name; });
    // An empty name matches any name, just as a null object matches any object, including a post
    // without one.
    center.addObserver({}, &a, [&](const Notification& n) { byObject << n.name; });
    center.addObserver({}, nullptr, [&](const Notification& n) { everything << n.name; });
    center.addObserver("Changed", &b, [&](const Notification& n) { both << n.name; });

    center.post("Changed", &a);
    center.post("Other", &a);
    center.post("Changed", &b);
    center.post("Other");

    EXPECT_EQ(byName, QStringList({"Changed", "Changed"}));
    EXPECT_EQ(byObject, QStringList({"Changed", "Other"}));
    EXPECT_EQ(everything, QStringList({"Changed", "Other", "Changed", "Other"}));
    // Both filters must match: the first post has the right name but the wrong object, so the
    // third alone gets through.
    EXPECT_EQ(both, QStringList({"Changed"}));
}

TEST(NotificationCenter, PassesObjectAndUserInfoSynchronouslyInRegistrationOrder)
{
    NotificationCenter center;
    int source = 7;
    QStringList order;
    const Notification* seen = nullptr;
    center.addObserver("N", nullptr, [&](const Notification& n) {
        order << "first";
        EXPECT_EQ(*n.objectAs<int>(), 7);
        EXPECT_EQ(n.userInfo.value("key").toInt(), 42);
        // Just the address is kept, and after post it is compared with null but never followed,
        // since the notification need not outlive the call.
        seen = &n;
    });
    center.addObserver("N", nullptr, [&](const Notification&) { order << "second"; });
    center.post("N", &source, {{"key", 42}});
    EXPECT_EQ(order, QStringList({"first", "second"})); // delivered before post returned
    EXPECT_NE(seen, nullptr);
}

TEST(NotificationCenter, ContextDestructionRemovesObserver)
{
    NotificationCenter center;
    int calls = 0;
    auto* context = new QObject;
    // The last argument ties the observer to the context's lifetime, so deleting the context
    // removes the observer without a removeObserver call.
    center.addObserver("N", nullptr, [&](const Notification&) { ++calls; }, context);
    center.post("N");
    delete context;
    center.post("N");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(NotificationCenter, RegistrationHandleAndSelfRemoval)
{
    NotificationCenter center;
    int scoped = 0, once = 0;
    {
        // The handle removes the observer when the block ends, so the posts further down leave
        // scoped at 1.
        orvane::ObserverRegistration registration(center, center.addObserver("N", nullptr, [&](const Notification&) { ++scoped; }));
        center.post("N");
    }
    // Declared before the observer because the handler captures it by reference; it gets its value
    // when addObserver returns, before the first post can run the handler.
    NotificationCenter::ObserverId id = 0;
    id = center.addObserver("N", nullptr, [&](const Notification&) {
        ++once;
        // The handler is still running here, so a removal that waited for running calls without
        // excepting its own thread would deadlock.
        center.removeObserver(id); // must not wait for itself
        center.post("N");          // nor recurse into itself
    });
    center.post("N");
    center.post("N");
    EXPECT_EQ(scoped, 1);
    EXPECT_EQ(once, 1);
}

TEST(NotificationCenter, MainThreadDeliveryIsQueued)
{
    NotificationCenter center;
    std::atomic<bool> onMain{false};
    int calls = 0;
    center.addObserver(
        "N", nullptr,
        [&](const Notification& n) {
            ++calls;
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            EXPECT_EQ(n.userInfo.value("from").toString(), "worker");
        },
        nullptr, NotificationCenter::Delivery::MainThread);

    std::thread worker([&] { center.post("N", nullptr, {{"from", "worker"}}); });
    // After the join the post has surely finished, so a count of 0 means that the delivery is
    // queued, not merely late.
    worker.join();
    EXPECT_EQ(calls, 0); // nothing ran on the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);

    center.post("N", nullptr, {{"from", "worker"}});
    EXPECT_EQ(calls, 1); // queued even when posted on the main thread
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, QueuedDeliveryDroppedAfterRemoval)
{
    NotificationCenter center;
    int calls = 0;
    const auto id = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; }, nullptr,
                                       NotificationCenter::Delivery::MainThread);
    center.post("N");
    // The delivery is already queued at this point, so the registration has to be checked again
    // when the event loop reaches it.
    center.removeObserver(id);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

// Removal from another thread waits for a call in progress: once removeObserver returns, the
// handler's captured state may be destroyed.
TEST(NotificationCenter, RemovalWaitsForRunningHandler)
{
    NotificationCenter center;
    std::atomic<bool> entered{false}, finished{false};
    const auto id = center.addObserver("N", nullptr, [&](const Notification&) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    std::thread poster([&] { center.post("N"); });
    // Waits until the handler has started, so that the removal below falls into its 100 ms sleep.
    while (!entered)
        std::this_thread::yield();
    // If this returned without waiting for the handler, finished would still be false on the next
    // line.
    center.removeObserver(id);
    EXPECT_TRUE(finished);
    poster.join();
}

TEST(NotificationCenter, ConcurrentPostsAndRegistrations)
{
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // An observer is registered before its own thread posts and removed after, so 4
                // threads x 500 rounds give at least 2000 calls. Posts can also reach observers of
                // the other threads, which is why the total has no exact value.
                const auto id = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
                center.post("N");
                center.removeObserver(id);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_GE(calls.load(), 2000); // every post reaches at least its own observer
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(NotificationCenter, DefaultCenterIsOneInstance)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
