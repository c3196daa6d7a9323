// The program entry: set what must precede the application object, fill the registries, and hand
// over to the application controller, whose start-up chain runs once the event loop does.
#include "app/AppController.h"
#include "app/ApplicationSetup.h"
#include "app/AppMenus.h"
#include "app/ApplicationStartupServices.h"
#include "app/MainWindowController.h"
#include "engine/gl/VideoView.h"
#include "app/QtMessageRouting.h"
#include "app/StartupRegistrations.h"
#include "app/VideoSourceControllerLink.h"
#include "controls/DarkStyle.h"
#include "controls/KTDarkWindow.h"
#include "engine/ProcessingCenter.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "sources/KTVideoSourceController.h"

#include <QApplication>
#include <QTimer>

namespace {

// For the launch benchmark: ends the run once the first main window's palette area has drawn.
void quitAfterFirstMainWindowFrame(ApplicationStartupServices& services)
{
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [&services] {
        const auto mains = services.mainWindows();
        if (!mains.empty() && mains.front()->paletteView()->displayLinkFrames() > 0)
            QCoreApplication::exit(0);
    });
    poll->start(1);
}

} // namespace

int main(int argc, char** argv)
{
    AppSetup::setAttributesBeforeApplication();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
    AppLogging::installQtMessageRouting();
    AppSetup::quitOnTerminationSignals();

    StartupRegistrations::registerBuiltInKinds();
    applyDarkStyle();
    keepShownWindowsOnScreen(); // Preferences, dialogs and alerts open inside the free screen area

    AppController controller;
    VideoSourceControllerLink sources;
    controller.setSourceController(&sources);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, [&controller] {
        controller.applicationWillTerminate();
        // Sources are closed: no frame can reach a worker any more.
        ProcessingCenter::defaultCenter().destroyWorkerThreads();
    });
    ApplicationStartupServices services(OpenGLSharedContexts::sharedOpenGLContexts(),
                                        KTVideoSourceController::sharedVideoSourceController());
    controller.setWindows(&services.windows());
    controller.setLayoutManager(&services.layouts());
    controller.setPeerline(&services.peerline());
    controller.setAboutWindow(&services.aboutWindow());
    controller.setEngineSourceDirectory(&sources);
    AppMenus::setLayoutManager(&services.layouts());
    controller.awake(services);
    if (qEnvironmentVariableIsSet("ORVANE_QUIT_AFTER_FIRST_FRAME"))
        quitAfterFirstMainWindowFrame(services);
    const int status = app.exec();
    return status;
}
