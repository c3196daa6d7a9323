#pragma once
// A clip list window as the shell sees it: listed in the window registry (so layouts save it and
// the Window menu lists it), carrying the application's menu bar, and answering "Close Window".
// Closing the window takes it out of the registry and deletes it, so a later save never writes a
// closed window and a layout load does not leave hidden ones behind.

#include "app/ClipListActions.h"
#include "app/ShellWindow.h"

#include <QObject>

class ClipListWindowController;

class ClipListShellWindow : public QObject, public ShellWindow {
    Q_OBJECT
public:
    // The menus' "new clip list window" command, and "Show Clip List" when no main window (which
    // shows its own pane) answers it first: a new window, shown. Layouts make theirs here too.
    static void install();
    // A new clip list window on the shared list, listed, not yet shown. The window owns the answer.
    static ClipListShellWindow* open();

    explicit ClipListShellWindow(ClipListWindowController* window);
    ~ClipListShellWindow() override;

    ClipListWindowController* controller() const { return m_window; }
    void showWindow();

    ShellWindowKind windowKind() const override { return ShellWindowKind::ClipList; }
    QWidget* window() const override;
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;
    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, const ActionSender& sender) override;
    // The window, then its clip list's commands.
    std::vector<ActionResponder*> responderChain() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ClipListWindowController* m_window; // the parent: this object dies with it
    ClipListActions m_clipActions;
};
