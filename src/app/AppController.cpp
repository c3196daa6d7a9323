#include "app/AppController.h"

#include "app/RegisteredDefaults.h"
#include "app/SourceControllerInterface.h"
#include "foundation/KTLogging.h"
#include "platform/UserDefaults.h"

AppController::AppController(orvane::UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults ? defaults : &orvane::UserDefaults::standardUserDefaults())
{
}

void AppController::registerDefaults()
{
    AppDefaults::registerDefaults(*m_defaults);
}

void AppController::applicationWillTerminate()
{
    KTLOG(KTLogging::Routine, "quitting, closing any open sources");
    if (m_sourceController)
        m_sourceController->destroyAllSources();
}
