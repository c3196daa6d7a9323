#pragma once
// The start-up chain's services in the running application. Crash reporting and software updates
// have no service on this platform: their steps pass at once and say so in the log. A default
// layout that cannot be read falls back to the built-in preset.

#include "app/ApplicationWindows.h"
#include "app/LayoutManager.h"
#include "app/PeerlineInstallation.h"
#include "app/StartupServices.h"

#include <memory>
#include <vector>

class AboutWindow;
class AgreementWindow;
class MainWindowController;
class OpenGLSharedContexts;
class KTVideoSourceController;

class ApplicationStartupServices : public StartupServices {
public:
    ApplicationStartupServices(OpenGLSharedContexts& contexts, KTVideoSourceController& sources);
    ~ApplicationStartupServices() override;

    void startCrashReporting(Finish done) override;
    bool hasBaseGLContext() override;
    void startUpdateCheck(Finish done) override;
    bool needsToShowAgreement() override;
    void showAgreement() override;
    void showSplash() override;
    void openMainWindow() override;
    bool shiftHeld() override;
    QString applicationSupportFolder() override;
    bool fileExists(const QString& path) override;
    void loadLayoutAtPath(const QString& path) override;
    void openStandardPreset() override;
    QStringList savedSourceTitles() override;
    void recallSavedSource(int index) override;
    void restoreRecentClips() override;
    bool supportsShaders() override;
    bool relayComponentUpdateRequired() override;
    void installRelayComponent() override;
    int runAlert(const QString& title, const QString& message, const QStringList& buttons) override;
    void exitApplication(int status) override;

    // The main windows in the order they were made.
    std::vector<MainWindowController*> mainWindows() const { return m_windows.mainWindows(); }
    // The one About window of the run (also the splash), made when first asked.
    AboutWindow& aboutWindow();
    ApplicationWindows& windows() { return m_windows; }
    LayoutManager& layouts() { return m_layouts; }
    Peerline::Installation& peerline() { return m_peerline; }

private:
    OpenGLSharedContexts& m_contexts;
    KTVideoSourceController& m_sources;
    ApplicationWindows m_windows;
    LayoutManager m_layouts;
    Peerline::Installation m_peerline;
    std::unique_ptr<AboutWindow> m_about;
    std::unique_ptr<AgreementWindow> m_agreement; // while the agreement step needs it
};
