#pragma once
// Modal alerts go through one presenter, so that tests (and command-line tools) replace the
// message box with a scripted answer and nothing ever waits for a person.
//
//     AlertRequest alert;
//     alert.style = AlertStyle::Critical;
//     alert.messageText = tr("There was an error writing the file.");
//     alert.informativeText = detail;
//     alert.buttons = {tr("OK")};
//     AlertPresenter::current()->runModal(alert);   // answers the pressed button's index
//
// The first button is the default one (Return); the last of two or more buttons named "Cancel"
// is also the Escape button.

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace orvane {

enum class AlertStyle { Informational, Warning, Critical };

struct AlertRequest {
    AlertStyle style = AlertStyle::Warning;
    QString messageText;     // the bold first line (the title of an alert panel)
    QString informativeText; // the smaller text below it
    QStringList buttons;     // first = default; empty means one "OK"
    QWidget* parent = nullptr; // the window the alert belongs to, if any
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Shows the alert and answers the index of the pressed button (0 = first).
    virtual int runModal(const AlertRequest& request) = 0;

    // The user's alert sound.
    virtual void beep() {}

    // The presenter in use. Until one is installed this is a MessageBoxAlertPresenter. Hold the
    // pointer for the call: another thread may install a new presenter meanwhile.
    static std::shared_ptr<AlertPresenter> current();
    // Installs a presenter (nullptr restores the message box one). 
    static void setCurrent(std::shared_ptr<AlertPresenter> presenter);
};

// QMessageBox. On a platform that has no screen a person could look at ("offscreen", "minimal")
// the alert is logged and answered with the default button instead of waiting forever.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    int runModal(const AlertRequest& request) override;
    void beep() override;
};

} // namespace orvane
