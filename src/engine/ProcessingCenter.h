#pragma once
// Decouples a source's device thread from the scope kernels: one worker thread per source key, each
// with a single-slot mailbox. A frame that arrives while the worker is busy replaces the one waiting,
// so the scopes work on the newest frame and the device thread never waits for them.
//
// The worker locks the frame's bytes, runs the processing engine that came with the frame, and
// unlocks them. The source hands its own engine with every frame, so a worker never looks an engine
// up (no registry lock per frame) and never makes one for a source that has closed.
// destroyWorkerThreadForSourceKey() (a source closing) drops that source's waiting frame, ends its
// worker after the current frame and joins it; destroyWorkerThreads() (at quit) does so for every
// worker; a push after either starts a new worker.
//
// Lock: one mailbox lock per centre guards the worker table and every worker's slot; a push takes it
// once. It is never held while a frame runs or a frame is released, and no other lock is taken
// inside it. Once a worker exists, a push allocates nothing: the slot is reused and the frame that
// it replaces is released after the lock is let go.

#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class KTProcessingEngine;

// One mailbox item: a frame, its description and the engine to run it, kept alive while waiting or
// being processed.
struct queueMessage {
    KTMFVideoSampleDataRef sourceFrame;
    KTMFVideoDescription::Ptr metaData;
    std::shared_ptr<KTProcessingEngine> engine;
};

class ProcessingThread {
public:
    using Handler = std::function<void(const queueMessage&)>;

    // Starts the thread ("ov-worker-<number>"). `mailboxLock` is the centre's lock, which guards
    // this worker's slot; it must outlive the worker.
    ProcessingThread(int number, Handler handler, std::mutex& mailboxLock);
    // Drops a waiting frame, stops after the current one and joins. Call without the mailbox lock.
    ~ProcessingThread();

    // With the mailbox lock held: puts `message` in the slot and leaves in `message` what the slot
    // held (an empty message, or the frame it replaces, for the caller to release after unlocking).
    void setNextWorkItemLocked(queueMessage& message);

private:
    // Blocks until a message waits and moves it into `into` (which must be empty); false once the
    // thread is asked to stop.
    bool nextWorkItem(queueMessage& into);
    void workerThreadEntryPoint(int number);

    Handler mHandler;
    std::mutex& mMailboxLock;
    std::condition_variable mCondition;
    queueMessage mNextWorkItem; // the slot, reused by every push
    bool mHasWork = false;
    bool mStopping = false;
    std::thread mThread;
};

class ProcessingCenter {
public:
    // The process-wide center, never freed.
    static ProcessingCenter& defaultCenter();

    // A center of its own (tests); the default handler runs the engine that comes with each frame.
    ProcessingCenter();
    ~ProcessingCenter();

    void setupWorkerThreads();
    // Hands a frame to the worker of `sourceKey`, making the worker on the first frame of a key.
    // `engine` is the source's processing engine; a frame without one is handed to the handler all
    // the same (the default handler then runs nothing).
    void pushFrame(KTMFVideoSampleDataRef frame, KTMFVideoDescription::Ptr metaData, const QString& sourceKey,
                   std::shared_ptr<KTProcessingEngine> engine = nullptr);
    // A source closing: its waiting frame is released unprocessed, its worker ends after the frame
    // in hand and is joined before this returns.
    void destroyWorkerThreadForSourceKey(const QString& sourceKey);
    // Ends and joins every worker.
    void destroyWorkerThreads();

    int workerCount() const;

    // What workers do with a frame; replaces the engine run (tests). Set before the first push.
    void setFrameHandler(ProcessingThread::Handler handler);

    // The default handler: lock the bytes, run the message's engine, unlock.
    static void runProcessingEngine(const queueMessage& message);

private:
    using WorkerTable = std::map<QString, std::unique_ptr<ProcessingThread>>;

    mutable std::mutex mMutex; // the mailbox lock
    std::unique_ptr<WorkerTable> mWorkerThreads;
    ProcessingThread::Handler mHandler;
    int mWorkersMade = 0;
};
