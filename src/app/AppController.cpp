#include "app/AppController.h"

#include "app/RegisteredDefaults.h"
#include "app/SourceControllerInterface.h"
#include "app/StartupChain.h"
#include "app/StartupDecision.h"
#include "app/StartupServices.h"
#include "engine/ProcessingCenter.h"
#include "foundation/KTLogging.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "recording/Recorder.h"

#include <memory>

namespace {

const char* const kUnsupportedGraphicsTitle = "Unsupported graphics card";
const char* const kNoContextMessage =
    "The graphics card in this machine does not appear to be active. Orvane can not run without an attached "
    "monitor. Please connect a monitor and try again.";
const char* const kNoShadersMessage =
    "The graphics card in this machine does not provide crucial features needed to provide functionality such "
    "as weighted scopes, preview calibration and zebras.  These features will be disabled.";

} // namespace

AppController::AppController(orvane::UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults ? defaults : &orvane::UserDefaults::standardUserDefaults())
{
}

AppController::~AppController() = default;

void AppController::awake(StartupServices& services)
{
    registerDefaults();
    m_services = &services;
    buildStartupChain();
    // The layout, source and palette menus join here once the menu bar exists.
    ProcessingCenter::defaultCenter().setupWorkerThreads();
    m_chain->start();
}

void AppController::registerDefaults()
{
    AppDefaults::registerDefaults(*m_defaults);
}

void AppController::buildStartupChain()
{
    m_chain = std::make_unique<StartupChain>(QStringLiteral("com.kestova.appStartup"));
    StartupServices& services = *m_services;

    m_chain->addStep(QStringLiteral("crash reporting"),
                     [&services](StartupChain::Finish done) { services.startCrashReporting(std::move(done)); });

    m_chain->addStep(QStringLiteral("graphics check"), [&services](StartupChain::Finish done) {
        if (services.hasBaseGLContext()) {
            done();
            return;
        }
        services.runAlert(tr(kUnsupportedGraphicsTitle), tr(kNoContextMessage), {tr("OK")});
        // A start that could not run is a failure, not a normal end: the chain stops here.
        services.exitApplication(1);
    });

    m_chain->addStep(QStringLiteral("update check"),
                     [&services](StartupChain::Finish done) { services.startUpdateCheck(std::move(done)); });

    m_chain->addStep(QStringLiteral("agreement"), [this, &services](StartupChain::Finish done) {
        if (!services.needsToShowAgreement()) {
            done();
            return;
        }
        auto id = std::make_shared<orvane::NotificationCenter::ObserverId>(0);
        *id = orvane::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("UserDidAgreeToEULA"), nullptr,
            [id, done](const orvane::Notification&) {
                orvane::NotificationCenter::defaultCenter().removeObserver(*id);
                done();
            },
            this, orvane::NotificationCenter::Delivery::MainThread);
        services.showAgreement();
    });

    m_chain->addStep(QStringLiteral("splash"), [&services](StartupChain::Finish done) {
        services.showSplash();
        done();
    });

    m_chain->addStep(QStringLiteral("main window"), [this](StartupChain::Finish done) {
        showMainWindowStartup();
        done();
    });

    m_chain->addStep(QStringLiteral("shader warning"), [&services](StartupChain::Finish done) {
        if (!services.supportsShaders())
            services.runAlert(tr(kUnsupportedGraphicsTitle), tr(kNoShadersMessage), {tr("OK")});
        done();
    });

    m_chain->addStep(QStringLiteral("relay component update"), [&services](StartupChain::Finish done) {
        if (services.relayComponentUpdateRequired()) {
            const int choice = services.runAlert(
                tr("Peerline Update Available"),
                tr("There is a new version of the Peerline third-party components available.  To ensure "
                   "compatibility, you should install the updated components now."),
                {tr("Update Peerline"), tr("Ignore")});
            if (choice == 0)
                services.installRelayComponent();
        }
        done();
    });
}

void AppController::showMainWindowStartup()
{
    StartupServices& services = *m_services;
    services.openMainWindow();
    const bool shift = services.shiftHeld();
    const QStringList titles = shift ? QStringList() : services.savedSourceTitles();
    const StartupDecision decision = decideStartup(
        shift, m_defaults->stringForKey(QStringLiteral("DefaultLayout")),
        m_defaults->stringForKey(QStringLiteral("DefaultSource")), services.applicationSupportFolder(), titles,
        [&services](const QString& path) { return services.fileExists(path); });
    if (decision.layoutPath.isEmpty())
        services.openStandardPreset();
    else
        services.loadLayoutAtPath(decision.layoutPath);
    for (int index : decision.sourcesToRecall)
        services.recallSavedSource(index);
}

void AppController::applicationWillTerminate()
{
    KTLOG(KTLogging::Routine, "quitting, closing any open sources");
    // Running recordings complete their files (header and tail) before the sources go.
    Recorder::stopAllRecordingsAndWait(std::chrono::seconds(10));
    if (m_sourceController)
        m_sourceController->destroyAllSources();
}
