#pragma once
// Keeps the machine from sleeping or going idle while it is held: a logind inhibitor lock
// ("sleep:idle", mode "block") asked for over the system bus and released when the object goes
// (closing the descriptor logind handed over ends the lock). A machine without a system bus or
// without logind (a container, a CI runner) holds nothing: the recording goes on, and the log
// says why once.
//
// Main thread. The request never waits: logind's answer arrives through the event loop (within
// two seconds or not at all), and an answer that comes after the object has gone closes its lock
// at once.

#include <QString>

#include <atomic>
#include <memory>

class SleepInhibitor {
public:
    explicit SleepInhibitor(const QString& why);
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Logind has given the lock (false while its answer is on its way).
    bool isHeld() const { return m_state->lock.load() >= 0; }
    // Logind's answer has arrived, or no request could be made.
    bool isSettled() const { return m_state->settled.load(); }

    // Shared with the pending answer, which may outlive the object.
    struct State {
        std::atomic<int> lock{-1};
        std::atomic<bool> settled{false};
        std::atomic<bool> released{false};
    };

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
