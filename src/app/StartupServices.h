#pragma once
// What the start-up chain asks of the rest of the application: the outside clients it waits for,
// the graphics check, the windows it opens and the way it ends the program. AppController runs the
// chain against this interface; ApplicationStartupServices is the application's own, and tests
// hand in fakes.

#include <QString>
#include <QStringList>

#include <functional>

class StartupServices {
public:
    using Finish = std::function<void()>;
    virtual ~StartupServices() = default;

    // Step 1: configure and start crash reporting; `done` when the client says the window may show.
    virtual void startCrashReporting(Finish done) = 0;
    // Step 2: whether a shared base OpenGL context exists (made on first ask).
    virtual bool hasBaseGLContext() = 0;
    // Step 3: a background update check; `done` when the client found nothing or finishes.
    virtual void startUpdateCheck(Finish done) = 0;
    // Step 4: whether a newer agreement ships than the one the user accepted, and showing it. The
    // chain goes on at the "UserDidAgreeToEULA" notification.
    virtual bool needsToShowAgreement() = 0;
    virtual void showAgreement() = 0;
    // Step 5: the About window as a splash, closed 3 s later.
    virtual void showSplash() = 0;
    // Step 6: the first main window (below the splash), then its content.
    virtual void openMainWindow() = 0;
    virtual bool shiftHeld() = 0;
    virtual QString applicationSupportFolder() = 0; // empty when there is none
    virtual bool fileExists(const QString& path) = 0;
    virtual void loadLayoutAtPath(const QString& path) = 0;
    virtual void openStandardPreset() = 0;
    // Titles of the saved sources in menu order; recall one by its index there.
    virtual QStringList savedSourceTitles() = 0;
    virtual void recallSavedSource(int index) = 0;
    // Adds the remembered clips whose files are still there to the shared clip list.
    virtual void restoreRecentClips() = 0;
    // Step 7.
    virtual bool supportsShaders() = 0;
    // Step 8.
    virtual bool relayComponentUpdateRequired() = 0;
    virtual void installRelayComponent() = 0;

    // A modal alert; the index of the button chosen.
    virtual int runAlert(const QString& title, const QString& message, const QStringList& buttons) = 0;
    // Ends the event loop with this status.
    virtual void exitApplication(int status) = 0;
};
