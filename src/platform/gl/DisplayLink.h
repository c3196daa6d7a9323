#pragma once
// Paces a video view's redraws at the screen's refresh rate on a thread of its own.
//
// Swap intervals do not pace anything under Xvfb (there is no retrace), and on real displays they
// may or may not block, so the link keeps its own clock: it wakes at whole multiples of the refresh
// period counted from its start and calls the callback with the time stamp of the frame it is for.
// When a callback overruns, missed ticks are skipped, never run back to back.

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

    Callback callback_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool running_ = false;
    bool stopRequested_ = false;
    double rate_ = 60.0;
};
