/*
 * Looks the method up by name at run time, logging a warning and returning false when a valid
 * action cannot be invoked.
 */
#include "controls/SideBarAction.h"

#include "foundation/KTLogging.h"

bool SideBarAction::send(QObject* sender) const
{
    if (!isValid())
        return false;
    if (!QMetaObject::invokeMethod(target, method.constData(), Qt::AutoConnection, Q_ARG(QObject*, sender))) {
        KTLOG(KTLogging::Warning, "%s has no action %s(QObject*)", target->metaObject()->className(),
              method.constData());
        return false;
    }
    return true;
}
