#include "engine/SlicePool.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

SlicePool& SlicePool::shared()
{
    // Never destroyed: engines may run frames while static destructors run at exit.
    static SlicePool* pool = new SlicePool(std::max(2, int(std::thread::hardware_concurrency())));
    return *pool;
}

SlicePool::SlicePool(int threadCount)
{
    threadCount = std::max(1, threadCount);
    mThreads.reserve(size_t(threadCount));
    for (int i = 0; i < threadCount; ++i)
        mThreads.emplace_back([this, i] { work(i); });
}

SlicePool::~SlicePool()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWork.notify_all();
    for (std::thread& thread : mThreads)
        thread.join();
}

void SlicePool::run(int count, void (*task)(void*, int), void* context)
{
    if (count <= 0)
        return;
    Job job{task, context, count, 0, count, false, nullptr};
    {
        std::lock_guard lock(mMutex);
        if (mTail)
            mTail->nextJob = &job;
        else
            mHead = &job;
        mTail = &job;
    }
    // Wake as many threads as there are slices, not the whole pool; after unlocking, so that the woken
    // threads do not go straight back to sleep on the mutex.
    for (int i = 0; i < count && i < threadCount(); ++i)
        mWork.notify_one();
    std::unique_lock lock(mMutex);
    mFinished.wait(lock, [&job] { return job.done; });
}

void SlicePool::work(int index)
{
    char name[16];
    std::snprintf(name, sizeof name, "ov-slice-%d", index);
    pthread_setname_np(pthread_self(), name);

    std::unique_lock lock(mMutex);
    for (;;) {
        mWork.wait(lock, [this] { return mStopping || mHead; });
        if (!mHead)
            return; // stopping and nothing left
        Job* job = mHead;
        const int slice = job->next++;
        if (job->next == job->count) {
            mHead = job->nextJob;
            if (!mHead)
                mTail = nullptr;
        }
        lock.unlock();
        job->task(job->context, slice);
        lock.lock();
        if (--job->remaining == 0) {
            job->done = true;
            // The job is the caller's and may be gone once the lock is released; the condition is ours.
            lock.unlock();
            mFinished.notify_all();
            lock.lock();
        }
    }
}
