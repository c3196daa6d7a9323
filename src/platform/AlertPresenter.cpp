/*
 * Shows alerts through a replaceable presenter, by default a Qt message box. Callers fetch it with
 * current and get back the index of the chosen button; without a visible screen the request is
 * logged and answered with the first button.
 */
#include "platform/AlertPresenter.h"

#include "platform/PlatformLog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace orvane {

namespace {

std::mutex gMutex;
std::shared_ptr<AlertPresenter> gCurrent;

// Message boxes are widgets and need a QApplication, not just a core one; the two named platforms
// show nothing to a user.
bool hasUserVisibleScreen()
{
    const QString platform = QGuiApplication::platformName();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && platform != QLatin1String("offscreen") &&
           platform != QLatin1String("minimal");
}

QMessageBox::Icon iconFor(AlertStyle style)
{
    switch (style) {
    case AlertStyle::Informational:
        return QMessageBox::Information;
    case AlertStyle::Critical:
        return QMessageBox::Critical;
    case AlertStyle::Warning:
        break;
    }
    return QMessageBox::Warning;
}

} // namespace

// The default is made on first use, and again after setCurrent was given null. The shared pointer
// keeps a presenter alive for its caller even if it is replaced meanwhile.
std::shared_ptr<AlertPresenter> AlertPresenter::current()
{
    std::lock_guard lock(gMutex);
    if (!gCurrent)
        gCurrent = std::make_shared<MessageBoxAlertPresenter>();
    return gCurrent;
}

void AlertPresenter::setCurrent(std::shared_ptr<AlertPresenter> presenter)
{
    std::lock_guard lock(gMutex);
    gCurrent = std::move(presenter);
}

int MessageBoxAlertPresenter::runModal(const AlertRequest& request)
{
    const QStringList buttons = request.buttons.isEmpty() ? QStringList{QMessageBox::tr("OK")} : request.buttons;
    if (!hasUserVisibleScreen()) {
        qCWarning(orvanePlatform, "alert (no screen, answered \"%s\"): %s %s", qUtf8Printable(buttons.first()),
                  qUtf8Printable(request.messageText), qUtf8Printable(request.informativeText));
        return 0;
    }
    QMessageBox box(iconFor(request.style), QString(), request.messageText, QMessageBox::NoButton, request.parent);
    box.setInformativeText(request.informativeText);
    QList<QPushButton*> made;
    for (const QString& title : buttons)
        made << box.addButton(title, made.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box.setDefaultButton(made.first());
    // Escape is tied to the last button only if its title is Cancel, in any letter case.
    if (made.size() > 1 && buttons.last().compare(QMessageBox::tr("Cancel"), Qt::CaseInsensitive) == 0)
        box.setEscapeButton(made.last());
    box.exec();
    const int index = int(made.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    // A box closed without one of these buttons counts as the last: index 2 of three.
    return index < 0 ? int(made.size()) - 1 : index;
}

void MessageBoxAlertPresenter::beep()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

} // namespace orvane
