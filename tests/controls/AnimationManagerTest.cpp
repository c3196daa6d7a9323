/*
 * Checks how an animation manager moves object properties from their starting values to target
 * values. Some tests call step by hand with a chosen progress and delete the manager themselves,
 * which makes the expected values exact. The others start a real animation and wait until the
 * manager has released itself or the target value has arrived. They cover the end messages,
 * stopping, and the thread on which properties are set.
 */
#include "LogCapture.h"
#include "Spin.h"
#include "TestModel.h"

#include "controls/KTAnimationManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Logs each end message in `order`, a list a Finisher can share, so that one list shows which
// message came first.
class Recorder : public QObject, public KTAnimationDelegate {
    Q_OBJECT
public:
    void animationDidEnd(KTAnimationManager*, const QVariant& userData) override
    {
        ends++;
        lastUserData = userData;
        order << "delegate";
    }
    int ends = 0;
    QVariant lastUserData;
    QStringList order;
};

// A model whose done slot is called by name when the animation ends. `order` stays null in tests
// that only count the calls.
class Finisher : public TestModel {
    Q_OBJECT
public:
    QStringList* order = nullptr;
    int finished = 0;
public slots:
    void done()
    {
        ++finished;
        if (order)
            *order << "finished";
    }
};

TEST(AnimationManager, InterpolatesEachKindOfValue)
{
    TestModel model;
    model.setN(0);
    model.setRect(QRectF()); // absent start counts as the zero rectangle
    model.setX(1.0f);
    auto* manager = new KTAnimationManager(1.0, KTAnimationManager::Linear);
    manager->addObjectToAnimate(&model, {{"n", 10}, {"rect", QRectF(10, 20, 30, 40)}, {"x", 3.0}});
    // At 0.55 the integer reaches 5.5 and is cut to 5, the rectangle's width is 30 * 0.55 = 16.5,
    // and x is 1 + 2 * 0.55 = 2.1.
    manager->step(0.55);
    EXPECT_EQ(model.n(), 5) << "integers truncate toward zero";
    EXPECT_EQ(model.rect(), QRectF(5.5, 11, 16.5, 22));
    EXPECT_FLOAT_EQ(model.x(), 2.1f);
    manager->step(1.0);
    EXPECT_EQ(model.n(), 10);
    EXPECT_EQ(model.rect(), QRectF(10, 20, 30, 40));
    EXPECT_FLOAT_EQ(model.x(), 3.0f);
    delete manager;
}

// The start of x is captured as 0 when the object is added, so halfway to 2.0 it is 1.0; starting
// from the later 1.0 would give 1.5. The write counter is cleared after the setup so that it
// counts only writes by the animation.
TEST(AnimationManager, StartingValuesAreTakenWhenAddedAndEqualKeysAreNeverWritten)
{
    TestModel model;
    model.setN(4);
    auto* manager = new KTAnimationManager(1.0, KTAnimationManager::Linear);
    manager->addObjectToAnimate(&model, {{"n", 4}, {"x", 2.0}});
    model.setX(1.0f); // after adding: the animation still starts from 0
    model.nWrites = 0;
    manager->step(0.5);
    EXPECT_EQ(model.nWrites, 0);
    EXPECT_FLOAT_EQ(model.x(), 1.0f);
    delete manager;
}

TEST(AnimationManager, AnUnanimatableValueLogsAndStopsTheLaterKeysOfThatFrame)
{
    TestModel model;
    LogCapture log;
    auto* manager = new KTAnimationManager(1.0, KTAnimationManager::Linear);
    // Keys run in order: "n" is set, "text" stops the frame, "x" is not reached.
    manager->addObjectToAnimate(&model, {{"n", 10}, {"text", "z"}, {"x", 1.0}});
    manager->step(0.5);
    EXPECT_EQ(model.n(), 5);
    EXPECT_FLOAT_EQ(model.x(), 0.0f);
    EXPECT_TRUE(log.contains("value for text cannot be animated"));
    delete manager;
}

TEST(AnimationManager, NormalEndSendsFinishedSelectorThenDelegateOnce)
{
    Finisher model;
    Recorder delegate;
    model.order = &delegate.order;
    // QPointer turns null when the object is destroyed, which lets the test wait for the manager's
    // own release without touching a dead object.
    QPointer<KTAnimationManager> manager = new KTAnimationManager(0.05, KTAnimationManager::EaseInOut);
    manager->setDelegate(&delegate, 42);
    manager->addObjectToAnimate(&model, {{"n", 100}}, "done");
    manager->startAnimation();
    spinUntil([&] { return manager.isNull(); });
    EXPECT_TRUE(manager.isNull()) << "the manager releases itself after the end";
    EXPECT_EQ(model.n(), 100);
    EXPECT_EQ(delegate.order, QStringList({"finished", "delegate"}));
    EXPECT_EQ(delegate.lastUserData.toInt(), 42);
}

TEST(AnimationManager, StopSendsNoEndMessagesAndASecondStopIsHarmless)
{
    Finisher model;
    Recorder delegate;
    // Ten seconds is far longer than the test runs, so the animation cannot reach its normal end
    // before it is stopped.
    QPointer<KTAnimationManager> manager = new KTAnimationManager(10.0, KTAnimationManager::Linear);
    manager->setDelegate(&delegate, QVariant());
    manager->addObjectToAnimate(&model, {{"n", 100}}, "done");
    manager->startAnimation();
    QCoreApplication::processEvents();
    KTAnimationManager* raw = manager;
    manager->stopAnimation();
    EXPECT_FALSE(manager.isNull()) << "released later, not under the caller";
    // The second stop comes before control returns to the event loop, while the manager still
    // exists, so the plain pointer is valid here.
    raw->stopAnimation();
    spinUntil([&] { return manager.isNull(); });
    EXPECT_TRUE(manager.isNull());
    EXPECT_EQ(model.finished, 0);
    EXPECT_EQ(delegate.ends, 0);
}

TEST(AnimationManager, ViewsAndPlainObjectsAreBothSetOnTheGuiThread)
{
    QWidget view;
    TestModel model;
    QThread* viewThread = nullptr;
    QThread* modelThread = nullptr;
    // A direct connection runs the lambda on whichever thread emits the signal, so it records the
    // thread that wrote the property. A queued one would always report the model's own thread.
    QObject::connect(&model, &TestModel::nChanged, &model, [&] { modelThread = QThread::currentThread(); },
                     Qt::DirectConnection);
    view.setGeometry(0, 0, 10, 10);
    QPointer<KTAnimationManager> manager = new KTAnimationManager(0.03, KTAnimationManager::Linear);
    manager->addObjectToAnimate(&view, {{"geometry", QRect(0, 0, 50, 50)}});
    manager->addObjectToAnimate(&model, {{"n", 3}});
    QObject::connect(manager, &QAbstractAnimation::finished, [&] { viewThread = QThread::currentThread(); });
    manager->startAnimation();
    spinUntil([&] { return manager.isNull(); });
    EXPECT_EQ(view.geometry(), QRect(0, 0, 50, 50));
    EXPECT_EQ(viewThread, QThread::currentThread());
    EXPECT_EQ(modelThread, QThread::currentThread());
}

TEST(AnimationManager, StartFromAWorkerNeverWaitsForTheGuiThread)
{
    TestModel model;
    std::atomic<bool> returned{false};
    // The GUI thread is busy (it does not process events) while the worker starts the animation.
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    // The flag is set before the promise, so a ready future guarantees that `returned` is already
    // true.
    std::thread worker([&] {
        auto* manager = new KTAnimationManager(0.02, KTAnimationManager::Linear);
        manager->addObjectToAnimate(&model, {{"x", 1.0}});
        manager->startAnimation();
        returned = true;
        finished.set_value();
    });
    // The timed wait blocks this thread without handling events, so a start that needed the GUI
    // thread would run into the five-second limit.
    const bool inTime = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(inTime) << "startAnimation blocked on the GUI thread";
    if (!inTime)
        spinUntil([&] { return returned.load(); }); // let it finish rather than hang the join
    worker.join();
    EXPECT_TRUE(returned);
    // The value can change only after the worker has been joined and this thread handles events
    // again. The model is a local, so the test has to wait for the final value before leaving.
    spinUntil([&] { return model.x() == 1.0f; });
    EXPECT_FLOAT_EQ(model.x(), 1.0f);
}

} // namespace

#include "AnimationManagerTest.moc"
