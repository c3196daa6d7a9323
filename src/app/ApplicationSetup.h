#pragma once
// What must be set before the QApplication exists, and the quit path for signals.

namespace AppSetup {

// GL contexts shared across windows and used from worker threads, and a compatibility-profile
// default surface format (the legacy GL calls and ARB fragment programs must exist).
void setAttributesBeforeApplication();

// The application's name, version and desktop file name. Call after the QApplication exists.
void nameApplication();

// SIGINT and SIGTERM end the event loop normally, so the quit hook runs. Call after the
// QApplication exists.
void quitOnTerminationSignals();

} // namespace AppSetup
