#pragma once
// Paces a video view's redraws at the screen's refresh rate on a thread of its own.
//
// Swap intervals do not pace anything under Xvfb (there is no retrace), and on real displays they
// may or may not block, so the link keeps its own clock: it wakes at whole multiples of the refresh
// period counted from its start and calls the callback with the time stamp of the frame it is for.
// When a callback overruns, missed ticks are skipped, never run back to back.
//
// The thread is one reserved from Qt's global thread pool, not a thread of its own: Qt's raster
// engine splits a large fill or blend into parts for that pool and waits for them, unless it is
// already running on one of the pool's threads. Palettes paint their bitmaps on the link, where
// waiting for other threads (each of them woken, each perhaps waiting for a processor) took longer
// than blending on one thread; on a pool thread each fill runs where it is called.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class QScreen;

struct DisplayTimeStamp {
    int64_t hostTimeNs = 0;   // steady-clock time of the tick
    int64_t videoTime = 0;    // the tick's number since the link started
    double refreshRate = 0;   // ticks per second
};

class DisplayLink {
public:
    using Callback = std::function<void(const DisplayTimeStamp&)>;

    // The rate a display link uses for a screen: the screen's refresh rate, or 60 Hz when it
    // reports none (Xvfb reports 60 anyway).
    static double refreshRateOf(const QScreen* screen);

    explicit DisplayLink(Callback callback, double refreshRate = 60.0);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Takes effect at the next tick. Rates at or below 0 mean 60 Hz.
    void setRefreshRate(double hz);
    double refreshRate() const;

    void start();
    // Waits for a running callback to finish. Called from inside the callback it only asks the
    // thread to end after this tick.
    void stop();
    bool isRunning() const;

private:
    void run();

    // Waits until no run() of this link is left (mutex_ held).
    void waitForThreadEnd(std::unique_lock<std::mutex>& lock);
    bool onLinkThread() const; // mutex_ held

    Callback callback_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable threadEnded_;
    bool threadActive_ = false;    // a run() has been handed to the pool and not yet returned
    std::thread::id threadId_;     // the thread running run(), while it does
    bool running_ = false;
    bool stopRequested_ = false;
    double rate_ = 60.0;
};
