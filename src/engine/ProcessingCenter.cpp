#include "engine/ProcessingCenter.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/KTLogging.h"

#include <pthread.h>

#include <cstdio>

ProcessingThread::ProcessingThread(int number, Handler handler, std::mutex& mailboxLock)
    : mHandler(std::move(handler))
    , mMailboxLock(mailboxLock)
    , mThread([this, number] { workerThreadEntryPoint(number); })
{
}

ProcessingThread::~ProcessingThread()
{
    queueMessage dropped;
    {
        std::lock_guard lock(mMailboxLock);
        mStopping = true;
        std::swap(dropped, mNextWorkItem);
        mHasWork = false;
        mCondition.notify_all();
    }
    dropped = queueMessage(); // released outside the lock, without waiting for the frame in hand
    mThread.join();
}

void ProcessingThread::setNextWorkItemLocked(queueMessage& message)
{
    std::swap(message, mNextWorkItem);
    mHasWork = true;
    // Notified under the lock: a closing source may destroy this worker as soon as it is released.
    mCondition.notify_one();
}

bool ProcessingThread::nextWorkItem(queueMessage& into)
{
    std::unique_lock lock(mMailboxLock);
    mCondition.wait(lock, [this] { return mStopping || mHasWork; });
    if (mStopping)
        return false;
    std::swap(into, mNextWorkItem);
    mHasWork = false;
    return true;
}

void ProcessingThread::workerThreadEntryPoint(int number)
{
    char name[16];
    std::snprintf(name, sizeof name, "ov-worker-%d", number);
    pthread_setname_np(pthread_self(), name);
    queueMessage current;
    while (nextWorkItem(current)) {
        mHandler(current);
        current = queueMessage(); // the frame is released here, outside the lock
    }
}

ProcessingCenter& ProcessingCenter::defaultCenter()
{
    // Never freed: workers may still run while static destructors do; quit calls destroyWorkerThreads.
    static ProcessingCenter* center = new ProcessingCenter();
    return *center;
}

ProcessingCenter::ProcessingCenter()
    : mHandler(&ProcessingCenter::runProcessingEngine)
{
}

ProcessingCenter::~ProcessingCenter()
{
    destroyWorkerThreads();
}

void ProcessingCenter::setupWorkerThreads()
{
    std::lock_guard lock(mMutex);
    if (!mWorkerThreads)
        mWorkerThreads = std::make_unique<WorkerTable>();
}

void ProcessingCenter::setFrameHandler(ProcessingThread::Handler handler)
{
    std::lock_guard lock(mMutex);
    mHandler = std::move(handler);
}

void ProcessingCenter::pushFrame(KTMFVideoSampleDataRef frame, KTMFVideoDescription::Ptr metaData,
                                 const QString& sourceKey, std::shared_ptr<KTProcessingEngine> engine)
{
    queueMessage message{std::move(frame), std::move(metaData), std::move(engine)};
    int workersNow = 0;
    {
        std::lock_guard lock(mMutex);
        if (!mWorkerThreads)
            mWorkerThreads = std::make_unique<WorkerTable>();
        auto found = mWorkerThreads->find(sourceKey);
        if (found == mWorkerThreads->end()) {
            found = mWorkerThreads->emplace(sourceKey, std::make_unique<ProcessingThread>(++mWorkersMade, mHandler, mMutex))
                        .first;
            workersNow = int(mWorkerThreads->size());
        }
        found->second->setNextWorkItemLocked(message);
    }
    if (workersNow)
        KTLOG(KTLogging::Routine, "added new workthread (%i)", workersNow);
    // `message` now holds the frame that was waiting, if any: released here, outside the lock.
}

void ProcessingCenter::destroyWorkerThreadForSourceKey(const QString& sourceKey)
{
    std::unique_ptr<ProcessingThread> worker;
    {
        std::lock_guard lock(mMutex);
        if (!mWorkerThreads)
            return;
        auto found = mWorkerThreads->find(sourceKey);
        if (found == mWorkerThreads->end())
            return;
        worker = std::move(found->second);
        mWorkerThreads->erase(found);
    }
    // Joined outside the lock, so other sources' pushes do not wait for this worker's frame.
    worker.reset();
}

void ProcessingCenter::destroyWorkerThreads()
{
    std::unique_ptr<WorkerTable> workers;
    {
        std::lock_guard lock(mMutex);
        workers = std::move(mWorkerThreads);
    }
    // Joined outside the lock: a worker's frame may take a while, and pushes must not wait for it.
    workers.reset();
}

int ProcessingCenter::workerCount() const
{
    std::lock_guard lock(mMutex);
    return mWorkerThreads ? int(mWorkerThreads->size()) : 0;
}

void ProcessingCenter::runProcessingEngine(const queueMessage& message)
{
    if (!message.engine || !message.sourceFrame || message.sourceFrame->isNilSample() || !message.metaData)
        return;
    const KTMFVideoSampleData& frame = *message.sourceFrame;
    frame.lockSampleData();
    message.engine->runOneFrame(frame, *message.metaData);
    frame.unlockSampleData();
}
