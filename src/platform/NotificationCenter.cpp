/*
 * Delivers posted notifications to registered observers, either on the posting thread or queued
 * through the application object. post copies the matching entries under the state lock and calls
 * handlers after releasing it, so a handler may post, add or remove observers itself. Removal
 * takes the entry out of the list, then retire marks it and waits for calls still running on other
 * threads. The state lock and an entry's lock are not held together.
 */
#include "platform/NotificationCenter.h"
#include "platform/QueuedCall.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvane {

// One observer. `calls` counts deliveries in progress so that removal can wait for them.
struct NotificationCenter::Entry {
    ObserverId id = 0;
    QString name;
    // Compared by address only and not dereferenced here; null accepts notifications from any
    // object.
    const void* object = nullptr;
    Handler handler;
    const QObject* context = nullptr;
    QMetaObject::Connection contextConnection;
    Delivery delivery = Delivery::PostingThread;

    // Guards removed and calls, which deliver and retire must see change together.
    std::mutex mutex;
    std::condition_variable idle;
    bool removed = false;
    int calls = 0;

    bool matches(const Notification& n) const
    {
        // An empty name accepts every name. An observer of a given object does not receive posts
        // whose object is null.
        return (name.isEmpty() || name == n.name) && (!object || object == n.object);
    }
};

// Held by shared_ptr so that the context callback can ask, through a weak_ptr, whether the center
// still exists.
struct NotificationCenter::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries; // registration order
    ObserverId nextId = 1;
};

namespace {

// The entries whose handlers run on this thread right now, so that a handler removing its own
// observer does not wait for itself.
thread_local std::vector<const void*> tDelivering;

template <typename EntryT>
void deliver(const std::shared_ptr<EntryT>& entry, const Notification& notification)
{
    {
        std::lock_guard lock(entry->mutex);
        // Catches an entry that was removed after post copied it, or while its queued call was
        // waiting.
        if (entry->removed)
            return;
        ++entry->calls;
    }
    // Works as a stack: a handler that posts again can put the same entry here twice.
    tDelivering.push_back(entry.get());
    entry->handler(notification);
    tDelivering.pop_back();
    {
        std::lock_guard lock(entry->mutex);
        --entry->calls;
    }
    entry->idle.notify_all();
}

template <typename EntryT>
void retire(const std::shared_ptr<EntryT>& entry)
{
    QObject::disconnect(entry->contextConnection);
    std::unique_lock lock(entry->mutex);
    entry->removed = true;
    // Calls on this thread are the caller's own stack: waiting for them would never end.
    const int own = int(std::count(tDelivering.begin(), tDelivering.end(), entry.get()));
    // If this thread is inside the handler twice and another thread once, calls is 3 and own is 2,
    // so the wait ends when the other thread finishes. The caller must hold no lock that a running
    // handler needs.
    entry->idle.wait(lock, [&] { return entry->calls <= own; });
}

} // namespace

NotificationCenter::NotificationCenter() : m_state(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter()
{
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard lock(m_state->mutex);
        // Emptied under the lock but retired outside it, as a running handler may need that lock
        // to finish.
        entries.swap(m_state->entries);
    }
    for (const auto& entry : entries)
        retire(entry);
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString& name, const void* object, Handler handler,
                                                               QObject* context, Delivery delivery)
{
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->object = object;
    entry->handler = std::move(handler);
    entry->context = context;
    entry->delivery = delivery;
    {
        std::lock_guard lock(m_state->mutex);
        entry->id = m_state->nextId++;
        m_state->entries.push_back(entry);
    }
    if (context) {
        std::weak_ptr<State> weakState = m_state;
        const ObserverId id = entry->id;
        // With no receiver object given, the lambda runs directly in the thread that destroys the
        // context, and that thread waits in retire for running handlers.
        entry->contextConnection = QObject::connect(context, &QObject::destroyed, [this, weakState, id] {
            if (weakState.lock())
                removeObserver(id);
        });
    }
    return entry->id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(m_state->mutex);
        auto it = std::find_if(m_state->entries.begin(), m_state->entries.end(),
                               [id](const auto& e) { return e->id == id; });
        // An unknown or already removed id returns at once, without waiting for handlers still
        // running.
        if (it == m_state->entries.end())
            return;
        entry = *it;
        m_state->entries.erase(it);
    }
    retire(entry);
}

void NotificationCenter::removeObserversForContext(const QObject* context)
{
    // Observers without a context store null, so a null argument would otherwise remove all of
    // them.
    if (!context)
        return;
    std::vector<std::shared_ptr<Entry>> removed;
    {
        std::lock_guard lock(m_state->mutex);
        auto split = std::stable_partition(m_state->entries.begin(), m_state->entries.end(),
                                           [context](const auto& e) { return e->context != context; });
        removed.assign(split, m_state->entries.end());
        m_state->entries.erase(split, m_state->entries.end());
    }
    for (const auto& entry : removed)
        retire(entry);
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification& notification)
{
    // A snapshot in registration order: an observer added by a handler does not get the
    // notification being posted.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(m_state->mutex);
        for (const auto& entry : m_state->entries)
            if (entry->matches(notification))
                targets.push_back(entry);
    }
    for (const auto& entry : targets) {
        if (entry->delivery == Delivery::PostingThread) {
            deliver(entry, notification);
            continue;
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            continue; // no main thread event loop to deliver on
        // The lambda owns copies of the entry pointer and the notification, but the object inside
        // is a bare address that may be gone by the time the handler runs.
        invokeQueued(app, [entry, notification] { deliver(entry, notification); });
    }
}

int NotificationCenter::observerCount() const
{
    std::lock_guard lock(m_state->mutex);
    // An observer stops counting once it leaves the list, even if its last handler call has not
    // returned.
    return int(m_state->entries.size());
}

} // namespace orvane
