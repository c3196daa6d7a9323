#pragma once
// Decouples a source's device thread from the scope kernels: one worker thread per source key, each
// with a single-slot mailbox. A frame that arrives while the worker is busy replaces the one waiting,
// so the scopes work on the newest frame and the device thread never waits for them.
//
// The worker locks the frame's bytes, runs the processing engine of the source recorded in the
// frame's description, and unlocks them. destroyWorkerThreads() (at quit) ends every worker after
// its current frame and joins it; a push after that starts new workers.

#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// One mailbox item: a frame and its description, kept alive while waiting or being processed.
struct queueMessage {
    KTMFVideoSampleDataRef sourceFrame;
    KTMFVideoDescription::Ptr metaData;
};

class ProcessingThread {
public:
    using Handler = std::function<void(const queueMessage&)>;

    // Starts the thread ("ov-worker-<number>").
    ProcessingThread(int number, Handler handler);
    // Stops after the current frame and joins.
    ~ProcessingThread();

    // Replaces the waiting message, if any (that frame is dropped).
    void setNextWorkItem(std::shared_ptr<queueMessage> message);
    // Blocks until a message waits and takes it; null once the thread is asked to stop.
    std::shared_ptr<queueMessage> nextWorkItem();

private:
    void workerThreadEntryPoint(int number);

    Handler mHandler;
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::shared_ptr<queueMessage> mNextWorkItem;
    bool mStopping = false;
    std::thread mThread;
};

class ProcessingCenter {
public:
    // The process-wide center, never freed.
    static ProcessingCenter& defaultCenter();

    // A center of its own (tests); the default handler runs the source's processing engine.
    ProcessingCenter();
    ~ProcessingCenter();

    void setupWorkerThreads();
    // Hands a frame to the worker of `sourceKey`, making the worker on the first frame of a key.
    void pushFrame(KTMFVideoSampleDataRef frame, KTMFVideoDescription::Ptr metaData, const QString& sourceKey);
    // Ends and joins every worker.
    void destroyWorkerThreads();

    int workerCount() const;

    // What workers do with a frame; replaces the engine run (tests). Set before the first push.
    void setFrameHandler(ProcessingThread::Handler handler);

    // The default handler: lock the bytes, run the processing engine of the description's source, unlock.
    static void runProcessingEngine(const queueMessage& message);

private:
    mutable std::mutex mMutex;
    std::unique_ptr<std::map<QString, std::unique_ptr<ProcessingThread>>> mWorkerThreads;
    ProcessingThread::Handler mHandler;
    int mWorkersMade = 0;
};
