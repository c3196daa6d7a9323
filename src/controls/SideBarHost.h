#pragma once
// The sidebar side of every object with settings (palettes, video sources and devices, recorders,
// alert monitors): it registers parameters, keeps the items they make, and tells the displays
// when its items change.
//
// Mix it into the host class (next to QObject) and register parameters, usually from the
// constructor:
//
//     class Recorder : public QObject, public SideBarHost { ... };
//     registerParameterOfType("SliderItem", {{SideBarItemNameKey, "Gain"},
//                                            {SideBarItemBindObject, QVariant::fromValue<QObject*>(this)},
//                                            {SideBarItemValueBinding, "gain"}, ...});
//
// Displays find hosts with dynamic_cast<SideBarHost*> and ask parameterSideBarControlsForDisplaySession
// with the host's sideBarSessionId(); after every change the host posts "updatedSideBarParameters"
// with the session number it last received (see postUpdatedSideBarParameters).
//
// Threads: items own widgets, so they are made on the GUI thread. Registering from another thread
// queues the registration (and its notification) to the GUI thread and returns at once.

#include "controls/SideBarItem.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

namespace orvane {
struct Notification;
}

class SideBarHost {
public:
    SideBarHost();
    virtual ~SideBarHost();
    SideBarHost(const SideBarHost&) = delete;
    SideBarHost& operator=(const SideBarHost&) = delete;

    // The items to show; remembers the session number for later notifications. Palettes override
    // it to append their sub-palettes' items, the source palette to answer its source's.
    virtual QList<SideBarItemPtr> parameterSideBarControlsForDisplaySession(quint32 session);

    // Makes the item and keeps it (an unknown kind adds nothing); a "GroupName" attribute routes
    // it into the check-box group of that name instead. Posts "updatedSideBarParameters" either way.
    void registerParameterOfType(const QString& type, const QVariantMap& attributes);
    // Gives the parameter to the first of this host's groups with that name; dropped when none.
    void registerParameterOfType(const QString& type, const QVariantMap& attributes, const QString& group);
    // Removes the items (also inside groups) whose represented object equals `object`.
    void deregisterParametersWithRepresentedObject(const QVariant& object);
    void removeAllParameters();

    // A copy of the host's own items.
    QList<SideBarItemPtr> sideBarParameters() const;

    // This host's never-reused id: the session number displays ask with.
    quint32 sideBarSessionId() const { return m_sessionId; }
    // The session number last received (0 before any display asked).
    quint32 displaySession() const { return m_displaySession.load(); }

protected:
    // Posts "updatedSideBarParameters" with the session number last received.
    void postUpdatedSideBarParameters();

private:
    void registerOnGui(const QString& type, const QVariantMap& attributes, const QString& group, bool inGroup);

    const quint32 m_sessionId;
    std::atomic<quint32> m_displaySession{0};
    mutable std::mutex m_mutex;
    QList<SideBarItemPtr> m_items;
    // Lets registrations queued from other threads notice that the host is gone.
    std::shared_ptr<SideBarHost*> m_alive;
};

// Posts "updatedSideBarParameters" for a session (hosts that are not SideBarHosts, such as a
// palette forwarding its source's change, use it too).
void postUpdatedSideBarParameters(quint32 session);
// The session number of an "updatedSideBarParameters" notification (0 when it has none).
quint32 sessionOfNotification(const orvane::Notification& notification);
// Posts "selectedObjectChanged" from the GUI thread (always through this function: the presenter
// reads the object back as a QObject*): `host` (may be null) became the selection of the
// window whose selection zone is `zone`.
void postSelectedObjectChanged(QObject* host, quint32 zone);
