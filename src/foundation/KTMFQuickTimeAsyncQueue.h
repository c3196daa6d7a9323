#pragma once
// A named serial worker thread with its queue of operations. Callers on any thread enqueue without
// waiting; the worker runs the operations one after another in queue order, each with the queue's
// context map as its argument. A caller can wait for a fence (everything queued before it has run)
// or tear the worker down (it has left its loop and its thread is joined). The decoders run their
// set-up, one decode per frame and their tear-down on such a worker.
//
// Ownership: the owner holds the queue (by value, unique_ptr or shared_ptr); destroying it tears the
// worker down synchronously, so no thread outlives its owner. Operations queued after the tear-down
// marker never run. Waiting for a fence or for tear-down from inside an operation (that is, on the
// worker itself) would wait for ever: it is refused with a log line.

#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The worker thread: runs one call on a new thread whose name the debugger and `top -H` show.
class KTMFQuickTimeThread {
public:
    // Linux keeps at most 15 bytes of a thread name; longer names are cut.
    static constexpr const char* kDefaultName = "KTMFQuickTimeThread";

    KTMFQuickTimeThread(std::function<void()> action, const QString& name = QString::fromLatin1(kDefaultName));
    ~KTMFQuickTimeThread(); // joins (or detaches when the last owner goes on the thread itself)
    KTMFQuickTimeThread(const KTMFQuickTimeThread&) = delete;
    KTMFQuickTimeThread& operator=(const KTMFQuickTimeThread&) = delete;

    void start();
    void join();
    bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    const QString& name() const { return name_; }

private:
    std::function<void()> action_;
    QString name_;
    std::thread thread_;
};

// One queued operation. The fence and tear-down markers are told apart by type.
class KTMFQuickTimeAsyncOperation {
public:
    using Action = std::function<void(const QVariantMap& context)>;
    explicit KTMFQuickTimeAsyncOperation(Action action = {}) : action_(std::move(action)) {}
    virtual ~KTMFQuickTimeAsyncOperation() = default;
    // Runs the action (markers have none) with the context as its argument.
    void fireActionWithAdditonalObject(const QVariantMap& context) const
    {
        if (action_)
            action_(context);
    }

private:
    Action action_;
};
class KTMFQuickTimeFenceOperation final : public KTMFQuickTimeAsyncOperation {};
class KTMFQuickTimeTeardownOperation final : public KTMFQuickTimeAsyncOperation {};

class KTMFQuickTimeAsyncQueue {
public:
    using Action = KTMFQuickTimeAsyncOperation::Action;

    // Starts the worker at once.
    explicit KTMFQuickTimeAsyncQueue(const QString& threadName = QString::fromLatin1(KTMFQuickTimeThread::kDefaultName));
    ~KTMFQuickTimeAsyncQueue();
    KTMFQuickTimeAsyncQueue(const KTMFQuickTimeAsyncQueue&) = delete;
    KTMFQuickTimeAsyncQueue& operator=(const KTMFQuickTimeAsyncQueue&) = delete;

    // Appends an operation; never waits.
    void enqueueWithTarget(Action action);
    // Returns once the worker has reached a fence queued now. Any number of threads may wait at once.
    void flushAllOperationsSyncronously();
    // Returns once the worker has left its loop and its thread has ended. Final; a second call
    // returns at once.
    void teardownSyncronously();
    // Operations waiting in the queue; the one being run is not counted.
    int32_t getQueuedActionCount() const;

    QVariantMap contextDictionary() const;
    void setContextDictionary(const QVariantMap& context);

private:
    struct State;
    // Queues a marker and waits until the worker has reached it.
    void waitForMarker(std::shared_ptr<KTMFQuickTimeAsyncOperation> marker);

    std::shared_ptr<State> state_;
    std::unique_ptr<KTMFQuickTimeThread> asyncThread_;
    std::mutex teardownMutex_;
    bool tornDown_ = false;
};
