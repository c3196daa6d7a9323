// The program entry: set what must precede the application object, register the defaults, and run
// the event loop until the user quits. Command-line arguments are left to Qt.
#include "app/AppController.h"
#include "app/ApplicationSetup.h"
#include "app/QtMessageRouting.h"
#include "app/StartupRegistrations.h"
#include "app/VideoSourceControllerLink.h"
#include "controls/DarkStyle.h"
#include "engine/ProcessingCenter.h"

#include <QApplication>

int main(int argc, char** argv)
{
    AppSetup::setAttributesBeforeApplication();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
    AppLogging::installQtMessageRouting();
    AppSetup::quitOnTerminationSignals();

    StartupRegistrations::registerBuiltInKinds();
    applyDarkStyle();
    ProcessingCenter::defaultCenter().setupWorkerThreads();

    AppController controller;
    controller.registerDefaults();
    VideoSourceControllerLink sources;
    controller.setSourceController(&sources);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, [&controller] {
        controller.applicationWillTerminate();
        // Sources are closed: no frame can reach a worker any more.
        ProcessingCenter::defaultCenter().destroyWorkerThreads();
    });
    return app.exec();
}
