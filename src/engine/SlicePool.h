#pragma once
// The process-wide pool that runs the slices of a frame. A fixed set of threads of its own (never
// QThreadPool::globalInstance(), which other code may saturate); callers are never pool threads, so
// a caller waiting for its slices cannot deadlock the pool. run() allocates nothing.
//
// Starting the slices is on every frame's path: it costs one futex wake-up of as many threads as
// there are slices, none for threads still awake after the previous job (the merge pass right after
// a frame's slices, frames back to back). Threads that have run a slice, and callers whose slices
// run, spin for a short while before they sleep (SlicePool.cpp says how long).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class SlicePool {
public:
    // At least two threads, one per processor otherwise; made on first use and kept for the process.
    static SlicePool& shared();

    explicit SlicePool(int threadCount);
    ~SlicePool();
    SlicePool(const SlicePool&) = delete;
    SlicePool& operator=(const SlicePool&) = delete;

    int threadCount() const { return int(mThreads.size()); }

    // Calls task(context, i) for every i from 0 to count - 1 on pool threads and returns when all of
    // them have returned. Several callers may run at once; their slices share the threads.
    void run(int count, void (*task)(void* context, int index), void* context);

    template <typename Function>
    void run(int count, Function& function)
    {
        run(count, [](void* context, int index) { (*static_cast<Function*>(context))(index); }, &function);
    }

private:
    struct Job {
        void (*task)(void*, int);
        void* context;
        int count;
        int next = 0;               // the next slice to hand out; under mMutex
        std::atomic<int> remaining; // slices not yet returned
        Job* nextJob = nullptr;     // under mMutex
    };

    void work(int index);
    // Takes the next slice of the oldest job that has one left; false when there is none.
    bool claim(Job*& job, int& slice);
    void finishSlice(Job& job);
    // Spins until a job is added after `seen` (true) or the time to watch is up (false).
    bool watchForWork(uint32_t seen);

    std::mutex mMutex; // the job list only: never held while a slice runs or a thread sleeps
    Job* mHead = nullptr;
    Job* mTail = nullptr;
    // Futex words: mWork changes whenever a job is added (or the pool stops), mReturned whenever a
    // slice returns. The counts of sleeping and watching threads spare the wakers system calls.
    std::atomic<uint32_t> mWork{0};
    std::atomic<uint32_t> mReturned{0};
    std::atomic<int> mSleepingWorkers{0};
    std::atomic<int> mWatchingWorkers{0};
    std::atomic<int> mSleepingCallers{0};
    std::atomic<int> mRunningSlices{0};
    std::atomic<bool> mStopping{false};
    std::vector<std::thread> mThreads;
};
