#pragma once
// The application delegate: registers the defaults before anything reads one, and closes every
// open source when the application ends. (The start-up chain and the windows join it later.)

#include <QObject>

class SourceControllerInterface;

namespace orvane {
class UserDefaults;
}

class AppController : public QObject {
    Q_OBJECT
public:
    // `defaults` must outlive the controller; the standard user defaults by default.
    explicit AppController(orvane::UserDefaults* defaults = nullptr, QObject* parent = nullptr);

    // Registers the defaults table (nothing is written).
    void registerDefaults();

    // Run once when the application is about to end: logs and closes all sources. Nothing is
    // saved at quit.
    void applicationWillTerminate();

    // The source controller asked to close everything at quit; not owned, must outlive the
    // controller or be reset to nullptr first.
    void setSourceController(SourceControllerInterface* controller) { m_sourceController = controller; }

private:
    orvane::UserDefaults* m_defaults;
    SourceControllerInterface* m_sourceController = nullptr;
};
