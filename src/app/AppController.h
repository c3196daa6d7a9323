#pragma once
// The application delegate: registers the defaults before anything reads one, runs the start-up
// chain that brings the application from launch to an open main window, and closes every open
// source when the application ends.

#include "app/ActionRouter.h"
#include "palettes/PaletteMenuActions.h"

#include <QObject>
#include <QUrl>

#include <memory>

class ApplicationWindows;
class BlackoutWindow;
class LayoutManager;
class ManualController;
class ReleaseNotesWindow;
class AboutWindow;
class SourceControllerInterface;
class TRXDebugController;
class EngineSourceDirectory;
namespace Peerline {
class Installation;
}
class StartupChain;
class StartupServices;

namespace orvane {
class UserDefaults;
}

class AppController : public QObject, public ActionResponder, public PaletteMenuActions {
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

    // Step 6: opens the first main window, restores the recent clips when "storeRecentClips" is on,
    // loads the default layout (or the built-in preset) and recalls the default source; all but the
    // window skipped while Shift is held.
    void showMainWindowStartup();

    // Run once when the application is about to end: logs and closes all sources. Nothing is
    // saved at quit.
    void applicationWillTerminate();

    // The source controller asked to close everything at quit; not owned, must outlive the
    // controller or be reset to nullptr first.
    void setSourceController(SourceControllerInterface* controller) { m_sourceController = controller; }

    StartupChain* startupChain() const { return m_chain.get(); }

    // The last responder of every menu command: what reaches it when no window answers. The
    // pieces it drives are set by the application; without them their commands are disabled.
    void setWindows(ApplicationWindows* windows) { m_windows = windows; }
    void setLayoutManager(LayoutManager* layouts) { m_layouts = layouts; }
    void setPeerline(Peerline::Installation* peerline);
    // The About window the Help menu's About item shows (not owned; lives for the run).
    void setAboutWindow(AboutWindow* about) { m_about = about; }
    void setEngineSourceDirectory(EngineSourceDirectory* directory) { m_engineSources = directory; }

    bool respondsToAction(const QString& action) const override;
    void validateAction(const QString& action, ActionState& state) override;
    void performAction(const QString& action, const ActionSender& sender) override;
    // The add-palette menu items: through the router, so a key main window answers first.
    void performPaletteAction(const QString& action, const QVariant& representedObject) override;

    // Blackout on and off; the black window while on.
    void toggleBlackout();
    BlackoutWindow* blackoutWindow() const { return m_blackout.get(); }

    // The two help pages on the product site.
    static QUrl supportPageUrl();
    static QUrl tutorialsPageUrl();

    // Asks the relay component question of the start-up chain's last step.
    bool peerlineUpdateRequired() const;
    void installPeerline();
    // The alert a new relay source shows when the component is missing or outdated.
    void offerPeerlineUpdate();

private:
    void openPaletteInNewWindow(const QString& action, const ActionSender& sender);
    void buildStartupChain();

    orvane::UserDefaults* m_defaults;
    SourceControllerInterface* m_sourceController = nullptr;
    StartupServices* m_services = nullptr;
    std::unique_ptr<StartupChain> m_chain;
    ApplicationWindows* m_windows = nullptr;
    LayoutManager* m_layouts = nullptr;
    Peerline::Installation* m_peerline = nullptr;
    EngineSourceDirectory* m_engineSources = nullptr;
    std::unique_ptr<BlackoutWindow> m_blackout;
    std::unique_ptr<TRXDebugController> m_debugWindow;
    std::unique_ptr<ReleaseNotesWindow> m_releaseNotes; // made when first asked, kept for the run
    AboutWindow* m_about = nullptr;
};
