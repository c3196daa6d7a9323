/*
 * Wraps a clip list window for the shell: it registers the commands that open one, lists the
 * window, and routes menu actions to it and its clip list. The window is this object's parent, so
 * deleting the window deletes the wrapper too. Closing is noticed through an event filter, which
 * unlists the window at once and leaves the deletion to the event loop.
 */
#include "app/ClipListShellWindow.h"

#include "app/AppMenus.h"
#include "app/LayoutManager.h"
#include "app/WindowRegistry.h"
#include "cliplist/ClipListWindowController.h"

#include <QCoreApplication>
#include <QEvent>

void ClipListShellWindow::install()
{
    ActionRouter& router = ActionRouter::shared();
    router.registerAction(QStringLiteral("newClipListWindow:"), [](const ActionSender&) { open()->showWindow(); });
    // The validator sets only the title, since this command always opens another window and never
    // hides one.
    router.registerAction(
        QStringLiteral("toggleClipList:"), [](const ActionSender&) { open()->showWindow(); },
        [](ActionState& state) { state.title = QCoreApplication::translate("AppMenus", "Show Clip List"); });
    // Hands layouts a listed window that is still hidden; showing it is left to the caller.
    LayoutManager::setClipListWindowFactory([]() -> ShellWindow* { return open(); });
}

ClipListShellWindow* ClipListShellWindow::open()
{
    return new ClipListShellWindow(new ClipListWindowController());
}

ClipListShellWindow::ClipListShellWindow(ClipListWindowController* window)
    : QObject(window), m_window(window), m_clipActions(window->clipListController())
{
    AppMenus::install(window);
    window->installEventFilter(this);
    WindowRegistry::shared().add(this);
}

ClipListShellWindow::~ClipListShellWindow()
{
    // Covers a window deleted without being closed, for example by its owner. After a close the
    // entry has already been removed.
    WindowRegistry::shared().remove(this);
}

void ClipListShellWindow::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QWidget* ClipListShellWindow::window() const
{
    return m_window;
}

QVariantMap ClipListShellWindow::getStateAsDict() const
{
    return m_window->getStateAsDict();
}

void ClipListShellWindow::setStateFromDict(const QVariantMap& state)
{
    m_window->setStateFromDict(state);
}

// Accepts a single name, which is why performAction can close the window without looking at the
// action.
bool ClipListShellWindow::respondsToAction(const QString& action) const
{
    return action == QLatin1String("performClose:");
}

std::vector<ActionResponder*> ClipListShellWindow::responderChain()
{
    return {this, &m_clipActions};
}

void ClipListShellWindow::performAction(const QString&, const ActionSender&)
{
    m_window->close();
}

bool ClipListShellWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // Removed now because deleteLater leaves the object alive until control returns to the
        // event loop, and it must not be listed in between. Deleting directly would destroy the
        // window while it is still handling this event.
        WindowRegistry::shared().remove(this);
        m_window->deleteLater();
    }
    // The base filter returns false, so the window still receives its close event.
    return QObject::eventFilter(watched, event);
}
