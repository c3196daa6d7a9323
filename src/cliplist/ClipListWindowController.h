#pragma once
// A window of its own holding one clip list view. Once made, a clip list window and its view live
// for the rest of the run; closing only hides it, so layouts save it like an open one.
//
// openClipListWindow() is what the menus' "new clip list window" command calls: a new window,
// shown at once.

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
