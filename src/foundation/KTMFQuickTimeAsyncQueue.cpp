#include "foundation/KTMFQuickTimeAsyncQueue.h"

#include "foundation/KTLogging.h"
#include "foundation/KTMFThreadSafeQueue.h"

#include <pthread.h>

#include <set>

KTMFQuickTimeThread::KTMFQuickTimeThread(std::function<void()> action, const QString& name)
    : action_(std::move(action)), name_(name)
{
}

KTMFQuickTimeThread::~KTMFQuickTimeThread()
{
    if (!thread_.joinable())
        return;
    // The last owner may go from inside the thread's own work; it cannot wait for itself.
    if (isCurrentThread())
        thread_.detach();
    else
        thread_.join();
}

void KTMFQuickTimeThread::start()
{
    if (thread_.joinable())
        return;
    QByteArray threadName = name_.toUtf8().left(15);
    // The thread gets its own copy of the action: a detached worker must not reach back into us.
    thread_ = std::thread([action = action_, threadName = std::move(threadName)] {
        pthread_setname_np(pthread_self(), threadName.constData());
        KTLOG(KTLogging::Routine, "spawned new KTMFQuickTimeThread");
        action();
        KTLOG(KTLogging::Routine, "exiting KTMFQuickTimeThread");
    });
}

void KTMFQuickTimeThread::join()
{
    if (thread_.joinable() && !isCurrentThread())
        thread_.join();
}

// ---------------------------------------------------------------------------------------------

// Everything the worker touches. The worker holds its own reference, so a worker that outlives its
// queue object (the owner went from inside an operation) still finds its queue and markers.
struct KTMFQuickTimeAsyncQueue::State {
    KTMFThreadSafeQueue<std::shared_ptr<KTMFQuickTimeAsyncOperation>> queue{QStringLiteral("QuickTimeAsyncThread")};
    mutable std::mutex mutex; // guards context and reached
    std::condition_variable fenceCondition;
    QVariantMap context;
    std::set<const KTMFQuickTimeAsyncOperation*> reached; // markers the worker has passed
    bool finished = false; // the worker has left its loop: no later marker will be reached

    void releaseWaiter(const KTMFQuickTimeAsyncOperation* marker)
    {
        {
            std::lock_guard lock(mutex);
            reached.insert(marker);
        }
        fenceCondition.notify_all();
    }

    void run()
    {
        std::shared_ptr<KTMFQuickTimeAsyncOperation> operation;
        for (;;) {
            operation = queue.dequeue();
            QVariantMap currentContext;
            {
                std::lock_guard lock(mutex);
                currentContext = context;
            }
            operation->fireActionWithAdditonalObject(currentContext);
            if (dynamic_cast<const KTMFQuickTimeTeardownOperation*>(operation.get()))
                break;
            if (dynamic_cast<const KTMFQuickTimeFenceOperation*>(operation.get()))
                releaseWaiter(operation.get());
            operation.reset(); // an operation's captures go now, not when the next one arrives
        }
        KTLOG(KTLogging::Routine, "teardown op received");
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        releaseWaiter(operation.get());
    }
};

KTMFQuickTimeAsyncQueue::KTMFQuickTimeAsyncQueue(const QString& threadName) : state_(std::make_shared<State>())
{
    asyncThread_ = std::make_unique<KTMFQuickTimeThread>([state = state_] { state->run(); }, threadName);
    asyncThread_->start();
}

KTMFQuickTimeAsyncQueue::~KTMFQuickTimeAsyncQueue()
{
    if (asyncThread_->isCurrentThread()) {
        // Gone from inside one of our own operations: the worker finishes that operation, then meets
        // the marker and ends on its own (the thread is detached below).
        std::lock_guard lock(teardownMutex_);
        if (!tornDown_)
            state_->queue.enqueue(std::make_shared<KTMFQuickTimeTeardownOperation>());
        tornDown_ = true;
    } else {
        teardownSyncronously();
    }
    asyncThread_.reset();
}

void KTMFQuickTimeAsyncQueue::enqueueWithTarget(Action action)
{
    state_->queue.enqueue(std::make_shared<KTMFQuickTimeAsyncOperation>(std::move(action)));
}

void KTMFQuickTimeAsyncQueue::waitForMarker(std::shared_ptr<KTMFQuickTimeAsyncOperation> marker)
{
    // The waiter keeps its marker alive, so that no later marker can take its address (the key)
    // before the waiter has seen it reached.
    const KTMFQuickTimeAsyncOperation* key = marker.get();
    state_->queue.enqueue(marker);
    std::unique_lock lock(state_->mutex);
    state_->fenceCondition.wait(lock, [&] { return state_->finished || state_->reached.count(key) > 0; });
    state_->reached.erase(key);
}

void KTMFQuickTimeAsyncQueue::flushAllOperationsSyncronously()
{
    if (asyncThread_->isCurrentThread()) {
        KTLOG(KTLogging::Error, "a worker cannot wait for its own fence");
        return;
    }
    waitForMarker(std::make_shared<KTMFQuickTimeFenceOperation>());
}

void KTMFQuickTimeAsyncQueue::teardownSyncronously()
{
    if (asyncThread_->isCurrentThread()) {
        KTLOG(KTLogging::Error, "a worker cannot wait for its own teardown");
        return;
    }
    std::lock_guard lock(teardownMutex_);
    if (tornDown_)
        return;
    waitForMarker(std::make_shared<KTMFQuickTimeTeardownOperation>());
    asyncThread_->join();
    tornDown_ = true;
}

int32_t KTMFQuickTimeAsyncQueue::getQueuedActionCount() const
{
    return state_->queue.getQueuedCount();
}

QVariantMap KTMFQuickTimeAsyncQueue::contextDictionary() const
{
    std::lock_guard lock(state_->mutex);
    return state_->context;
}

void KTMFQuickTimeAsyncQueue::setContextDictionary(const QVariantMap& context)
{
    std::lock_guard lock(state_->mutex);
    state_->context = context;
}
