// The program entry: set what must precede the application object, fill the registries, and hand
// over to the application controller, whose start-up chain runs once the event loop does.
#include "app/AppController.h"
#include "app/ApplicationSetup.h"
#include "app/AppMenus.h"
#include "app/ApplicationStartupServices.h"
#include "app/QtMessageRouting.h"
#include "app/StartupRegistrations.h"
#include "app/VideoSourceControllerLink.h"
#include "controls/DarkStyle.h"
#include "engine/ProcessingCenter.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "sources/KTVideoSourceController.h"

#include <QApplication>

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
    controller.setEngineSourceDirectory(&sources);
    AppMenus::setLayoutManager(&services.layouts());
    controller.awake(services);
    const int status = app.exec();
    return status;
}
