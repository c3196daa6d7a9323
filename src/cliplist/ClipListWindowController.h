#pragma once
// A window of its own holding one clip list view. The application wraps it in a shell window
// (menu bar, window list, layouts), which drops it when it is closed.
//
// openClipListWindow() makes a bare one, shown at once; the menus make theirs through the shell
// window instead.

#include <QVariantMap>
#include <QWidget>

class ClipListController;
class ClipListViewController;

class ClipListWindowController : public QWidget {
    Q_OBJECT
public:
    explicit ClipListWindowController(ClipListController* list = nullptr, QWidget* parent = nullptr);

    ClipListViewController* clipListController() const { return m_clipListController; }

    // {"windowFrame": the frame as rectangle text, "clipListController": the view's state}.
    QVariantMap getStateAsDict() const;
    // Applies a non-empty "windowFrame", and hands "clipListController" to the view.
    void setStateFromDict(const QVariantMap& state);

    // Every clip list window made in this run, closed ones included.
    static QList<ClipListWindowController*> windows();

private:
    ClipListViewController* m_clipListController = nullptr;
};

// A new clip list window on the shared list, shown.
ClipListWindowController* openClipListWindow();
