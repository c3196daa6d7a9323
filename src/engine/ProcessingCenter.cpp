#include "engine/ProcessingCenter.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/KTLogging.h"

#include <pthread.h>

#include <cstdio>

ProcessingThread::ProcessingThread(int number, Handler handler)
    : mHandler(std::move(handler))
    , mThread([this, number] { workerThreadEntryPoint(number); })
{
}

ProcessingThread::~ProcessingThread()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
        mNextWorkItem.reset();
    }
    mCondition.notify_all();
    mThread.join();
}

void ProcessingThread::setNextWorkItem(std::shared_ptr<queueMessage> message)
{
    std::shared_ptr<queueMessage> dropped;
    {
        std::lock_guard lock(mMutex);
        dropped = std::exchange(mNextWorkItem, std::move(message));
    }
    mCondition.notify_one();
    // `dropped` releases the replaced frame here, outside the lock.
}

std::shared_ptr<queueMessage> ProcessingThread::nextWorkItem()
{
    std::unique_lock lock(mMutex);
    mCondition.wait(lock, [this] { return mStopping || mNextWorkItem; });
    if (mStopping)
        return nullptr;
    return std::exchange(mNextWorkItem, nullptr);
}

void ProcessingThread::workerThreadEntryPoint(int number)
{
    char name[16];
    std::snprintf(name, sizeof name, "ov-worker-%d", number);
    pthread_setname_np(pthread_self(), name);
    while (std::shared_ptr<queueMessage> message = nextWorkItem())
        mHandler(*message);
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
        mWorkerThreads = std::make_unique<std::map<QString, std::unique_ptr<ProcessingThread>>>();
}

void ProcessingCenter::setFrameHandler(ProcessingThread::Handler handler)
{
    std::lock_guard lock(mMutex);
    mHandler = std::move(handler);
}

void ProcessingCenter::pushFrame(KTMFVideoSampleDataRef frame, KTMFVideoDescription::Ptr metaData, const QString& sourceKey)
{
    setupWorkerThreads();
    auto message = std::make_shared<queueMessage>(queueMessage{std::move(frame), std::move(metaData)});
    std::lock_guard lock(mMutex);
    auto& worker = (*mWorkerThreads)[sourceKey];
    if (!worker) {
        worker = std::make_unique<ProcessingThread>(++mWorkersMade, mHandler);
        KTLOG(KTLogging::Routine, "added new workthread (%i)", int(mWorkerThreads->size()));
    }
    worker->setNextWorkItem(std::move(message));
}

void ProcessingCenter::destroyWorkerThreads()
{
    std::unique_ptr<std::map<QString, std::unique_ptr<ProcessingThread>>> workers;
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
    if (!message.sourceFrame || message.sourceFrame->isNilSample() || !message.metaData || !message.metaData->source())
        return;
    const KTMFVideoSampleData& frame = *message.sourceFrame;
    frame.lockSampleData();
    KTProcessingEngine::sharedProcessingEngineForSource(message.metaData->source())->runOneFrame(frame, *message.metaData);
    frame.unlockSampleData();
}
