#pragma once
// The start-up chain's services in the running application. Crash reporting, software updates and
// the relay component have no service on this platform yet: their steps pass at once and say so in
// the log. Layout files are not read yet: a named default layout falls back to the built-in preset.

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
    bool supportsShaders() override;
    bool relayComponentUpdateRequired() override;
    void installRelayComponent() override;
    int runAlert(const QString& title, const QString& message, const QStringList& buttons) override;
    void exitApplication(int status) override;

    // The main windows in the order they were made.
    const std::vector<std::unique_ptr<MainWindowController>>& mainWindows() const { return m_mainWindows; }

private:
    OpenGLSharedContexts& m_contexts;
    KTVideoSourceController& m_sources;
    std::vector<std::unique_ptr<MainWindowController>> m_mainWindows;
    std::unique_ptr<AboutWindow> m_about;
    std::unique_ptr<AgreementWindow> m_agreement; // while the agreement step needs it
};
