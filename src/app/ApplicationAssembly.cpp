/*
 * Creates the application's long-lived objects and wires them together before starting the
 * controller. The constructor does all the work: registrations and styling, then the controller
 * and source link, then the services, and awake() last. The references the accessors return hold
 * only while the assembly lives.
 */
#include "app/ApplicationAssembly.h"

#include "app/AppController.h"
#include "app/AppMenus.h"
#include "app/ApplicationStartupServices.h"
#include "app/StartupRegistrations.h"
#include "app/VideoSourceControllerLink.h"
#include "controls/DarkStyle.h"
#include "controls/KTDarkWindow.h"
#include "engine/ProcessingCenter.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "sources/KTVideoSourceController.h"

#include <QCoreApplication>

// The services are held by pointer because they are made later than the other two, once the quit
// handler is connected.
struct ApplicationAssembly::Parts {
    AppController controller;
    VideoSourceControllerLink sources;
    std::unique_ptr<ApplicationStartupServices> services;
};

ApplicationAssembly::ApplicationAssembly()
{
    StartupRegistrations::registerBuiltInKinds();
    applyDarkStyle();
    keepShownWindowsOnScreen(); // Preferences, dialogs and alerts open inside the free screen area

    m_parts = std::make_unique<Parts>();
    AppController& controller = m_parts->controller;
    controller.setSourceController(&m_parts->sources);
    // The controller is the connection's context object, so the handler is dropped with it and
    // never uses a dangling reference.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &controller, [&controller] {
        controller.applicationWillTerminate();
        // Sources are closed: no frame can reach a worker any more.
        ProcessingCenter::defaultCenter().destroyWorkerThreads();
    });
    m_parts->services = std::make_unique<ApplicationStartupServices>(
        OpenGLSharedContexts::sharedOpenGLContexts(), KTVideoSourceController::sharedVideoSourceController());
    ApplicationStartupServices& services = *m_parts->services;
    controller.setWindows(&services.windows());
    controller.setLayoutManager(&services.layouts());
    controller.setPeerline(&services.peerline());
    controller.setAboutWindow(&services.aboutWindow());
    controller.setEngineSourceDirectory(&m_parts->sources);
    // The menus keep a layout manager pointer of their own, so it is set here besides the
    // controller's, before awake() starts anything.
    AppMenus::setLayoutManager(&services.layouts());
    controller.awake(services);
}

// The services go first, then the source link, then the controller.
ApplicationAssembly::~ApplicationAssembly() = default;

AppController& ApplicationAssembly::controller()
{
    return m_parts->controller;
}

ApplicationStartupServices& ApplicationAssembly::services()
{
    return *m_parts->services;
}
