#pragma once
// The window side of the sidebar: follows the selection of one window (its selection zone) and shows
// the selected host's items in a list inside a dark scroll view, reloading when that host posts
// "updatedSideBarParameters". A selected object that is not a sidebar host shows an empty 1 x 1
// view. The main window, the single-palette windows and the floater owners each keep one.

#include "controls/ListView.h"
#include "controls/SideBarItem.h"

#include <QObject>
#include <QPointer>

class QScrollArea;
class SideBarHost;
namespace orvane {
struct Notification;
}

class SidebarPresenter : public QObject, public ListViewDataSource {
    Q_OBJECT
public:
    // Shows in `scrollView` (not owned); `zone` is the window's never-reused selection id.
    SidebarPresenter(quint32 zone, QScrollArea* scrollView, QObject* parent = nullptr);
    ~SidebarPresenter() override;

    quint32 selectionZone() const { return m_zone; }
    QObject* host() const { return m_host; }
    ListView* list() const { return m_list; }
    QWidget* emptyView() const { return m_emptyView; }
    const QList<SideBarItemPtr>& shownItems() const { return m_items; }

    // What a "selectedObjectChanged" of this zone does: the object becomes the host and its items
    // are shown (null is allowed and shows the empty view).
    void setHost(QObject* host);
    // Asks the host for its items again.
    void reload();
    // A palette left the window: its items leave the list; when it was the host, there is none.
    void hostRemoved(QObject* host);

    void handleSelectedObjectChanged(const orvane::Notification& notification);
    void handleUpdatedSideBarParameters(const orvane::Notification& notification);

    int numberOfRowsInListView(ListView* list) override;
    ListViewDataItem* listViewObjectValueForListRow(ListView* list, int row) override;

private:
    SideBarHost* sideBarHost() const;
    void show(QWidget* view);

    quint32 m_zone;
    QPointer<QScrollArea> m_scrollView;
    QPointer<QObject> m_host;
    // Guarded: a scroll view destroyed first takes its current widget with it.
    QPointer<ListView> m_list;
    QPointer<QWidget> m_emptyView;
    QList<SideBarItemPtr> m_items;
};
