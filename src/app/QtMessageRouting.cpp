/*
 * Installs a process-wide Qt message handler that turns each message's type into a log severity
 * and passes its text on.
 */
#include "app/QtMessageRouting.h"

#include "foundation/KTLogging.h"

#include <QtGlobal>

namespace AppLogging {

namespace {

int severityOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return KTLogging::Routine;
    case QtWarningMsg:
        return KTLogging::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        break;
    }
    return KTLogging::Error;
}

void route(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const int severity = severityOf(type);
    // A fatal message goes on whatever the threshold, since Qt ends the program once the handler
    // returns.
    if (!KTLogging::wouldLog(severity) && type != QtFatalMsg)
        return;
    const char* file = context.file ? context.file : (context.category ? context.category : "qt");
    // The text is passed as an argument, so a percent sign in it is not read as a format.
    KTLogging::logFile(file, context.line, severity, "%s", qUtf8Printable(message));
}

} // namespace

void installQtMessageRouting()
{
    qInstallMessageHandler(route);
}

} // namespace AppLogging
