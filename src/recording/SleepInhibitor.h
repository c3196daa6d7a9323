#pragma once
// Keeps the machine from sleeping or going idle while it is held: a logind inhibitor lock
// ("sleep:idle", mode "block") asked for over the system bus and released when the object goes
// (closing the descriptor logind handed over ends the lock). A machine without a system bus or
// without logind (a container, a CI runner) holds nothing: the recording goes on, and the log
// says why once.
//
// Main thread; the request waits at most two seconds for logind's answer.

#include <QString>

class SleepInhibitor {
public:
    explicit SleepInhibitor(const QString& why);
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    bool isHeld() const { return m_lock >= 0; }

private:
    int m_lock = -1;
};
