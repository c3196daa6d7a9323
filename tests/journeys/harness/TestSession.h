#pragma once
// What a journey's process has before the application object exists: a fresh temporary profile
// (HOME and the XDG folders point into it) and a display of its own, Xvfb with the openbox window
// manager, so windows get real frames, placement and focus. ORVANE_JOURNEY_DISPLAY=:N uses a
// display that already runs instead (to watch a journey, say), and ORVANE_JOURNEY_KEEP_PROFILE=1
// keeps the profile folder and prints its path.

#include <QString>

#include <sys/types.h>

namespace journey {

class TestSession {
public:
    TestSession();
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    // Makes the profile and starts the display; false (with `error`) when either fails.
    bool start(QString* error);
    QString profile() const { return m_profile; }
    QString display() const { return m_display; }

private:
    QString m_profile;
    QString m_display;
    pid_t m_server = -1;
    pid_t m_windowManager = -1;
};

// The journeys' main: run with no more than one test selected per process. Without
// ORVANE_JOURNEY_CHILD it lists the selected tests and runs each in a child process of its own (a
// journey starts the application once per process); in the child it makes the session and runs
// the one test.
int runJourneysMain(int argc, char** argv);

} // namespace journey
