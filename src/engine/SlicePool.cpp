#include "engine/SlicePool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// A futex wake-up takes 15-60 us on the virtual machines this was measured on (the threads of one
// wake-up starting about 20 us apart), next to 0.5-1 ms for the slices of a 1080p frame, so the
// threads watch awake for what they wait for, for a while, before they sleep:
// - a thread that has run a slice, while any slice of the pool still runs and for kWorkerSpin
//   after (never longer than kWorkerSpinCap in all): the merge pass after a frame's slices, or the
//   next frame when frames come back to back, then starts without a wake-up;
// - a caller, for kCallerFirstSpin after it submits (short jobs) and, once one of its slices has
//   returned, for kCallerSpin (the others are usually about to).
constexpr std::chrono::microseconds kWorkerSpin{50};
constexpr std::chrono::microseconds kWorkerSpinCap{2000};
constexpr std::chrono::microseconds kCallerFirstSpin{30};
constexpr std::chrono::microseconds kCallerSpin{300};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

void futexWait(std::atomic<uint32_t>& word, uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() holds (true) or, once the clock reaches deadline(), gives up (false). Every 64
// rounds the spinner reads the clock and yields its processor: on a busy machine a slice it waits
// for may be waiting for that processor (1080p 'v210' on 4 slices at a load of 9 on 8 processors:
// 0.6-0.75 ms a frame yielding at once, 0.7-1.1 yielding after 20 us, 1.7-1.9 never yielding).
template <typename Predicate, typename Deadline>
bool spinUntil(Predicate done, Deadline deadline)
{
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            cpuRelax();
        }
        if (Clock::now() >= deadline())
            return done();
        sched_yield();
    }
}

template <typename Predicate>
bool spinFor(std::chrono::microseconds budget, Predicate done)
{
    const Clock::time_point deadline = Clock::now() + budget;
    return spinUntil(done, [deadline] { return deadline; });
}

} // namespace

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
    mStopping.store(true);
    mWork.fetch_add(1);
    futexWake(mWork, INT_MAX);
    for (std::thread& thread : mThreads)
        thread.join();
}

void SlicePool::run(int count, void (*task)(void*, int), void* context)
{
    if (count <= 0)
        return;
    Job job{task, context, count, 0, {count}, nullptr};
    {
        std::lock_guard lock(mMutex);
        if (mTail)
            mTail->nextJob = &job;
        else
            mHead = &job;
        mTail = &job;
    }
    // Threads still watching see the change; one system call wakes as many sleeping ones as there
    // are slices left for them.
    mWork.fetch_add(1);
    if (mSleepingWorkers.load() > 0) {
        const int awake = mWatchingWorkers.load();
        if (count > awake)
            futexWake(mWork, count - awake);
    }

    const auto finished = [&job] { return job.remaining.load(std::memory_order_acquire) == 0; };
    if (spinFor(kCallerFirstSpin, finished))
        return;
    int left = count; // slices not returned when last looked
    for (;;) {
        const int now = job.remaining.load(std::memory_order_acquire);
        if (now == 0)
            return;
        if (now < left) {
            left = now;
            if (spinFor(kCallerSpin, finished))
                return;
            continue;
        }
        const uint32_t seen = mReturned.load();
        mSleepingCallers.fetch_add(1);
        // A slice returning after this load bumps mReturned and then sees this caller sleeping.
        if (job.remaining.load() == left)
            futexWait(mReturned, seen);
        mSleepingCallers.fetch_sub(1);
    }
}

bool SlicePool::claim(Job*& job, int& slice)
{
    std::lock_guard lock(mMutex);
    if (!mHead)
        return false;
    mRunningSlices.fetch_add(1, std::memory_order_relaxed);
    job = mHead;
    slice = job->next++;
    if (job->next == job->count) {
        mHead = job->nextJob;
        if (!mHead)
            mTail = nullptr;
    }
    return true;
}

void SlicePool::finishSlice(Job& job)
{
    mRunningSlices.fetch_sub(1, std::memory_order_relaxed);
    job.remaining.fetch_sub(1);
    // The job may be gone from here on: its caller returns as soon as it sees no slice remaining.
    mReturned.fetch_add(1);
    if (mSleepingCallers.load() > 0)
        futexWake(mReturned, INT_MAX);
}

bool SlicePool::watchForWork(uint32_t seen)
{
    const Clock::time_point started = Clock::now();
    Clock::time_point deadline = started + kWorkerSpin;
    const auto changed = [&] { return mWork.load(std::memory_order_relaxed) != seen; };
    const auto giveUpAt = [&] {
        const Clock::time_point now = Clock::now();
        if (mRunningSlices.load(std::memory_order_relaxed) > 0 && now - started < kWorkerSpinCap)
            deadline = now + kWorkerSpin;
        return deadline;
    };
    mWatchingWorkers.fetch_add(1);
    const bool found = spinUntil(changed, giveUpAt);
    mWatchingWorkers.fetch_sub(1);
    return found;
}

void SlicePool::work(int index)
{
    char name[16];
    std::snprintf(name, sizeof name, "ov-slice-%d", index);
    pthread_setname_np(pthread_self(), name);

    bool ranSlice = false;
    for (;;) {
        const uint32_t seen = mWork.load();
        Job* job = nullptr;
        int slice = 0;
        if (claim(job, slice)) {
            job->task(job->context, slice);
            finishSlice(*job);
            ranSlice = true;
            continue;
        }
        if (mStopping.load())
            return; // stopping and nothing left
        // Only a thread that has just run a slice watches for the next job: one woken for a job
        // whose slices others took goes back to sleep.
        if (std::exchange(ranSlice, false) && watchForWork(seen))
            continue;
        mSleepingWorkers.fetch_add(1);
        // A job added after this load wakes this thread: its caller then sees it sleeping.
        if (mWork.load() == seen)
            futexWait(mWork, seen);
        mSleepingWorkers.fetch_sub(1);
    }
}
