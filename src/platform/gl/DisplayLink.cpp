#include "platform/gl/DisplayLink.h"

#include "platform/PoolHandOff.h"

#include <QScreen>
#include <QThreadPool>

namespace {
constexpr double kFallbackRate = 60.0;

// Orders each start() before the run() it hands to the pool (see PoolHandOff.h).
const char linkHandOff = 0;

// A link keeps its pool thread for as long as it runs. Each running link widens the pool by one so
// that it never takes a thread from the pool's own budget: otherwise as many links as processors
// would leave no thread for the fills Qt's raster engine hands to the pool from other threads, and
// those would wait for ever.
void widenPool(QThreadPool* pool, int delta)
{
    static std::mutex budgetMutex;
    std::lock_guard guard(budgetMutex);
    pool->setMaxThreadCount(pool->maxThreadCount() + delta);
}
}

double DisplayLink::refreshRateOf(const QScreen* screen)
{
    const double rate = screen ? screen->refreshRate() : 0.0;
    return rate > 1.0 ? rate : kFallbackRate;
}

DisplayLink::DisplayLink(Callback callback, double refreshRate) : callback_(std::move(callback))
{
    setRefreshRate(refreshRate);
}

DisplayLink::~DisplayLink()
{
    stop();
}

void DisplayLink::setRefreshRate(double hz)
{
    std::lock_guard guard(mutex_);
    rate_ = hz > 0.0 ? hz : kFallbackRate;
}

double DisplayLink::refreshRate() const
{
    std::lock_guard guard(mutex_);
    return rate_;
}

bool DisplayLink::onLinkThread() const
{
    return threadActive_ && threadId_ == std::this_thread::get_id();
}

void DisplayLink::waitForThreadEnd(std::unique_lock<std::mutex>& lock)
{
    threadEnded_.wait(lock, [this] { return !threadActive_; });
}

void DisplayLink::start()
{
    std::unique_lock lock(mutex_);
    if (onLinkThread()) {
        // From inside the callback: keep running.
        stopRequested_ = false;
        return;
    }
    if (running_ && !stopRequested_)
        return;
    if (threadActive_) {
        // A thread asked to stop (perhaps from its own callback) ends first.
        stopRequested_ = true;
        wake_.notify_all();
        waitForThreadEnd(lock);
    }
    // A reserved thread runs at once, whatever else the pool is busy with. The pool is gone only
    // while the process exits, when nothing needs drawing any more.
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool)
        return;
    running_ = true;
    stopRequested_ = false;
    threadActive_ = true;
    threadId_ = std::thread::id();
    widenPool(pool, +1);
    pool->reserveThread();
    QRunnable* task = QRunnable::create([this] {
        takeHandOff(&linkHandOff);
        run();
    });
    markHandOff(&linkHandOff);
    pool->startOnReservedThread(task);
}

void DisplayLink::stop()
{
    std::unique_lock lock(mutex_);
    stopRequested_ = true;
    wake_.notify_all();
    if (onLinkThread())
        return;
    waitForThreadEnd(lock);
}

bool DisplayLink::isRunning() const
{
    std::lock_guard guard(mutex_);
    return running_ && !stopRequested_;
}

void DisplayLink::run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point origin = Clock::now();
    int64_t tick = 0;
    std::unique_lock lock(mutex_);
    threadId_ = std::this_thread::get_id();
    double countedRate = rate_;
    while (!stopRequested_) {
        if (countedRate != rate_) {
            // A new rate (another screen) starts a new count, so the next tick is one new period away.
            countedRate = rate_;
            origin = Clock::now();
            tick = 0;
        }
        const auto period = std::chrono::duration<double>(1.0 / countedRate);
        ++tick;
        Clock::time_point due = origin + std::chrono::duration_cast<Clock::duration>(period * double(tick));
        const Clock::time_point now = Clock::now();
        if (due < now) {
            // Overran: resume at the next whole tick from now instead of catching up in a burst.
            tick = int64_t((now - origin) / period) + 1;
            due = origin + std::chrono::duration_cast<Clock::duration>(period * double(tick));
        }
        if (wake_.wait_until(lock, due, [this] { return stopRequested_; }))
            break;
        DisplayTimeStamp stamp;
        stamp.hostTimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
        stamp.videoTime = tick;
        stamp.refreshRate = countedRate;
        lock.unlock();
        callback_(stamp);
        lock.lock();
    }
    running_ = false;
    widenPool(QThreadPool::globalInstance(), -1);
    threadActive_ = false;
    threadId_ = std::thread::id();
    // The last use of this object on this thread: a stop() waiting for the end may destroy it once
    // the lock is released.
    threadEnded_.notify_all();
}
