#pragma once
// The application delegate: registers the defaults before anything reads one, runs the start-up
// chain that brings the application from launch to an open main window, and closes every open
// source when the application ends.

#include <QObject>

#include <memory>

class SourceControllerInterface;
class StartupChain;
class StartupServices;

namespace orvane {
class UserDefaults;
}

class AppController : public QObject {
    Q_OBJECT
public:
    // `defaults` must outlive the controller; the standard user defaults by default.
    explicit AppController(orvane::UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~AppController() override;

    // The whole start, in order: the defaults, the start-up steps, the menus, the worker threads,
    // then the chain, which begins once the event loop runs. `services` must outlive the chain.
    void awake(StartupServices& services);

    // Registers the defaults table (nothing is written).
    void registerDefaults();

    // Step 6: opens the first main window with the default layout (or the built-in preset) and
    // recalls the default source; both skipped while Shift is held.
    void showMainWindowStartup();

    // Run once when the application is about to end: logs and closes all sources. Nothing is
    // saved at quit.
    void applicationWillTerminate();

    // The source controller asked to close everything at quit; not owned, must outlive the
    // controller or be reset to nullptr first.
    void setSourceController(SourceControllerInterface* controller) { m_sourceController = controller; }

    StartupChain* startupChain() const { return m_chain.get(); }

private:
    void buildStartupChain();

    orvane::UserDefaults* m_defaults;
    SourceControllerInterface* m_sourceController = nullptr;
    StartupServices* m_services = nullptr;
    std::unique_ptr<StartupChain> m_chain;
};
