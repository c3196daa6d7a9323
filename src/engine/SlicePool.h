#pragma once
// The process-wide pool that runs the slices of a frame. A fixed set of threads of its own (never
// QThreadPool::globalInstance(), which other code may saturate); callers are never pool threads, so
// a caller waiting for its slices cannot deadlock the pool. run() allocates nothing.

#include <condition_variable>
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
        int next = 0;
        int remaining;
        bool done = false;
        Job* nextJob = nullptr;
    };

    void work(int index);

    std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mFinished;
    Job* mHead = nullptr;
    Job* mTail = nullptr;
    bool mStopping = false;
    std::vector<std::thread> mThreads;
};
