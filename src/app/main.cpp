// The program entry: set what must precede the application object, then make the running
// application (ApplicationAssembly), whose start-up chain runs once the event loop does.
#include "app/ApplicationAssembly.h"
#include "app/ApplicationSetup.h"
#include "app/ApplicationStartupServices.h"
#include "app/MainWindowController.h"
#include "app/QtMessageRouting.h"
#include "engine/gl/VideoView.h"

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
    AppSetup::nameApplication();
    AppLogging::installQtMessageRouting();
    AppSetup::quitOnTerminationSignals();

    ApplicationAssembly application;
    if (qEnvironmentVariableIsSet("ORVANE_QUIT_AFTER_FIRST_FRAME"))
        quitAfterFirstMainWindowFrame(application.services());
    return app.exec();
}
