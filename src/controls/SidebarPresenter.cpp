/*
 * Keeps one scroll view in step with the selected object. Two notifications drive it: a selection
 * change for its zone sets the host, and a parameter change carrying the host's session number
 * reloads the rows. Both are handled on the GUI thread. A reload copies the host's items into
 * m_items, and the list then reads its rows back from there through the data source methods, so
 * m_items must be updated before the list is reloaded.
 */
#include "controls/SidebarPresenter.h"

#include "controls/GuiThread.h"
#include "controls/SideBarHost.h"
#include "controls/SideBarKeys.h"
#include "platform/NotificationCenter.h"

#include <QScrollArea>

SidebarPresenter::SidebarPresenter(quint32 zone, QScrollArea* scrollView, QObject* parent)
    : QObject(parent), m_zone(zone), m_scrollView(scrollView), m_list(new ListView), m_emptyView(new QWidget)
{
    m_list->setDataSource(this);
    m_list->setExpandToFitContents(true);
    m_list->resize(kSideBarRowWidth, 0);
    m_emptyView->resize(1, 1);

    auto& center = orvane::NotificationCenter::defaultCenter();
    // The handlers hold a guarded pointer, because a call queued to the GUI thread may run after
    // the presenter is gone.
    QPointer<SidebarPresenter> self(this);
    center.addObserver(QString::fromLatin1(SelectedObjectChangedNotification), nullptr,
                       [self](const orvane::Notification& n) {
                           if (gui::isGuiThread()) {
                               self->handleSelectedObjectChanged(n);
                               return;
                           }
                           // Selections are a GUI affair; one posted elsewhere is handled there.
                           QPointer<QObject> host(n.objectAs<QObject>());
                           // The queued call needs its own copy of the information and a guarded
                           // host pointer: the notification is just a reference here, and the host
                           // may be destroyed before the call runs.
                           const QVariantMap info = n.userInfo;
                           gui::runOnGui([self, host, info] {
                               if (self)
                                   self->handleSelectedObjectChanged({QString(), host.data(), info});
                           });
                       },
                       this);
    center.addObserver(QString::fromLatin1(UpdatedSideBarParametersNotification), nullptr,
                       [self](const orvane::Notification& n) {
                           // A host on another thread posts there; the list is reloaded on the GUI thread.
                           const orvane::Notification copy{n.name, nullptr, n.userInfo};
                           gui::runOnGui([self, copy] {
                               if (self)
                                   self->handleUpdatedSideBarParameters(copy);
                           });
                       },
                       this);
    show(m_emptyView);
}

SidebarPresenter::~SidebarPresenter()
{
    // Observers go first, so that no notification reaches a presenter that is being taken apart.
    orvane::NotificationCenter::defaultCenter().removeObserversForContext(this);
    if (m_list)
        m_list->setDataSource(nullptr);
    // Takes the shown view back from the scroll view, as both views are deleted here.
    if (m_scrollView)
        m_scrollView->takeWidget();
    delete m_list.data(); // detaches the rows, which belong to their items
    delete m_emptyView.data();
}

SideBarHost* SidebarPresenter::sideBarHost() const
{
    // A cross-cast from QObject to the mixin; null when there is no host or the object is not a
    // sidebar host.
    return dynamic_cast<SideBarHost*>(m_host.data());
}

void SidebarPresenter::show(QWidget* view)
{
    if (!m_scrollView || !view || m_scrollView->widget() == view)
        return;
    m_scrollView->takeWidget(); // the scroll view would delete the widget it gives up
    m_scrollView->setWidget(view);
}

void SidebarPresenter::handleSelectedObjectChanged(const orvane::Notification& notification)
{
    // A missing zone would read as 0 below and could match a presenter with zone 0.
    if (!notification.userInfo.contains(QString::fromLatin1(SelectionZoneKey)))
        return;
    if (notification.userInfo.value(QString::fromLatin1(SelectionZoneKey)).toUInt() != m_zone)
        return;
    setHost(notification.objectAs<QObject>());
}

void SidebarPresenter::handleUpdatedSideBarParameters(const orvane::Notification& notification)
{
    SideBarHost* host = sideBarHost();
    // Matches because reload passes the host's own session id, which the host then uses in its
    // notifications. A host that no display has asked yet posts 0.
    if (!host || sessionOfNotification(notification) != host->sideBarSessionId())
        return;
    reload();
}

void SidebarPresenter::setHost(QObject* host)
{
    m_host = host;
    reload();
}

void SidebarPresenter::reload()
{
    SideBarHost* host = sideBarHost();
    if (!m_list)
        return;
    if (!host) {
        // Emptied before the list is reloaded, since the list asks numberOfRowsInListView for its
        // new content.
        m_items.clear();
        m_list->reloadList();
        show(m_emptyView);
        return;
    }
    m_items = host->parameterSideBarControlsForDisplaySession(host->sideBarSessionId());
    show(m_list);
    m_list->reloadList();
}

void SidebarPresenter::hostRemoved(QObject* removed)
{
    if (SideBarHost* removedHost = dynamic_cast<SideBarHost*>(removed)) {
        // Every row it answers, its sub-palettes' included: a palette that moves to another window
        // takes them there, and two lists must never show one row.
        const QList<SideBarItemPtr> gone =
            removedHost->parameterSideBarControlsForDisplaySession(removedHost->sideBarSessionId());
        // Rows are compared by shared pointer, so just the very items the removed host answers
        // leave the list; rows of a host that stays are kept.
        m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                     [&gone](const SideBarItemPtr& item) { return gone.contains(item); }),
                      m_items.end());
    }
    if (m_host == removed)
        m_host = nullptr;
    if (m_list)
        m_list->reloadList();
}

int SidebarPresenter::numberOfRowsInListView(ListView*)
{
    return int(m_items.size());
}

ListViewDataItem* SidebarPresenter::listViewObjectValueForListRow(ListView*, int row)
{
    // The list gets a borrowed pointer; m_items keeps the item alive. A row out of range gives
    // null.
    return row >= 0 && row < m_items.size() ? m_items[row].get() : nullptr;
}
