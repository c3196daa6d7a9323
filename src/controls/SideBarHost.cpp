/*
 * Keeps a host's sidebar items behind a mutex and announces changes to the displays by
 * notification. Registration is handed to the GUI thread, where an item goes into the host's own
 * list or into the group of the given name; removal runs on the calling thread. Registration and
 * removal by represented object end in a post tagged with the display session that last asked for
 * the controls.
 */
#include "controls/SideBarHost.h"

#include "controls/GuiThread.h"
#include "controls/SideBarKeys.h"
#include "controls/UniqueId.h"
#include "platform/NotificationCenter.h"

SideBarHost::SideBarHost() : m_sessionId(nextUniqueId()), m_alive(std::make_shared<SideBarHost*>(this)) {}

SideBarHost::~SideBarHost() = default;

QList<SideBarItemPtr> SideBarHost::parameterSideBarControlsForDisplaySession(quint32 session)
{
    m_displaySession.store(session);
    return sideBarParameters();
}

QList<SideBarItemPtr> SideBarHost::sideBarParameters() const
{
    // Hands out a copy, so callers can walk the list without holding the lock.
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_items;
}

void SideBarHost::registerParameterOfType(const QString& type, const QVariantMap& attributes)
{
    const QString group = attributes.value(GroupName).toString();
    // The key's presence decides, not its value: an empty GroupName still looks for a group of
    // that name.
    registerOnGui(type, attributes, group, attributes.contains(GroupName));
}

void SideBarHost::registerParameterOfType(const QString& type, const QVariantMap& attributes, const QString& group)
{
    registerOnGui(type, attributes, group, true);
}

void SideBarHost::registerOnGui(const QString& type, const QVariantMap& attributes, const QString& group,
                                bool inGroup)
{
    // The closure may run after the host is destroyed. m_alive goes with the host, so the weak
    // pointer then fails to lock and the registration is dropped.
    std::weak_ptr<SideBarHost*> alive = m_alive;
    gui::runOnGui([alive, type, attributes, group, inGroup] {
        const std::shared_ptr<SideBarHost*> host = alive.lock();
        if (!host)
            return;
        SideBarHost* self = *host;
        if (inGroup) {
            for (const SideBarItemPtr& item : self->sideBarParameters()) {
                auto* container = dynamic_cast<SideBarParameterGroup*>(item.get());
                // The first group of that name takes the item; without a match nothing is added,
                // though the update is still posted.
                if (container && container->groupName() == group) {
                    container->registerParameterOfType(type, attributes);
                    break;
                }
            }
        } else if (SideBarItemPtr item = SideBarItem::sideBarItemOfType(type, attributes)) {
            const std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_items.append(item);
        }
        self->postUpdatedSideBarParameters();
    });
}

void SideBarHost::deregisterParametersWithRepresentedObject(const QVariant& object)
{
    QList<SideBarItemPtr> removed;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_items.begin(); it != m_items.end();) {
            if ((*it)->representedObject() == object) {
                removed.append(*it);
                it = m_items.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Runs after the lock's block has closed, because sideBarParameters() takes the same mutex,
    // which one thread must not lock twice.
    for (const SideBarItemPtr& item : sideBarParameters())
        if (auto* container = dynamic_cast<SideBarParameterGroup*>(item.get()))
            container->deregisterParametersWithRepresentedObject(object);
    // The displays drop the removed rows (a monitor removed from a recorder's "Record Alerts").
    postUpdatedSideBarParameters();
    // `removed` releases the items here, outside the lock (possibly deferred to the GUI thread).
}

void SideBarHost::removeAllParameters()
{
    // Declared outside the lock's block so that the list lets go of its items after the mutex is
    // released. No update is posted here.
    QList<SideBarItemPtr> removed;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        removed.swap(m_items);
    }
}

void SideBarHost::postUpdatedSideBarParameters()
{
    ::postUpdatedSideBarParameters(m_displaySession.load());
}

void postUpdatedSideBarParameters(quint32 session)
{
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(UpdatedSideBarParametersNotification),
                                                     nullptr, {{QString::fromLatin1(SideBarSessionKey), session}});
}

// Gives 0 when the notification carries no session.
quint32 sessionOfNotification(const orvane::Notification& notification)
{
    return notification.userInfo.value(QString::fromLatin1(SideBarSessionKey)).toUInt();
}

void postSelectedObjectChanged(QObject* host, quint32 zone)
{
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(SelectedObjectChangedNotification), host,
                                                     {{QString::fromLatin1(SelectionZoneKey), zone}});
}
