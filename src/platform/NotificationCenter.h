#pragma once
// Notifications by name: a poster names an event, optionally the object it concerns, and a map of
// details; every observer registered for that name (or for any name) and that object (or for any
// object) is called.
//
// Delivery is synchronous on the posting thread, in registration order, unless the observer asked
// for MainThread delivery: then the call is queued to the application's main thread and runs from
// its event loop, even when the post came from the main thread itself.
//
// Lifetime: an observer registered with a context QObject is removed when that object is destroyed;
// otherwise keep the returned ObserverId (or an ObserverRegistration, which removes on destruction).
// Removing an observer while another thread is inside its handler waits for that call to finish, so
// after removeObserver returns the handler is never running and never called again. A handler may
// remove itself (or post further notifications) from inside the call.
//
// Handlers must not throw.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

namespace orvane {

struct Notification {
    QString name;
    // The object the notification concerns, for identity filtering; the poster keeps it alive for
    // the duration of a synchronous delivery. Queued observers must not dereference it unless the
    // poster guarantees a longer lifetime.
    const void* object = nullptr;
    QVariantMap userInfo;

    template <typename T>
    T* objectAs() const { return static_cast<T*>(const_cast<void*>(object)); }
};

class NotificationCenter {
public:
    enum class Delivery { PostingThread, MainThread };
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = uint64_t;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    // An empty name observes every name; a null object observes every object. A non-null context
    // removes the observer when it is destroyed.
    ObserverId addObserver(const QString& name, const void* object, Handler handler,
                           QObject* context = nullptr, Delivery delivery = Delivery::PostingThread);

    void removeObserver(ObserverId id);
    // Removes every observer registered with this context.
    void removeObserversForContext(const QObject* context);

    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

    int observerCount() const;

private:
    struct Entry;
    struct State;
    std::shared_ptr<State> m_state;
};

// Removes its observer when it goes out of scope; for observers that are not QObjects.
class ObserverRegistration {
public:
    ObserverRegistration() = default;
    ObserverRegistration(NotificationCenter& center, NotificationCenter::ObserverId id)
        : m_center(&center), m_id(id) {}
    ~ObserverRegistration() { reset(); }
    ObserverRegistration(ObserverRegistration&& other) noexcept { *this = std::move(other); }
    ObserverRegistration& operator=(ObserverRegistration&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_center = other.m_center;
            m_id = other.m_id;
            other.m_center = nullptr;
        }
        return *this;
    }
    void reset()
    {
        if (m_center)
            m_center->removeObserver(m_id);
        m_center = nullptr;
    }

private:
    NotificationCenter* m_center = nullptr;
    NotificationCenter::ObserverId m_id = 0;
};

} // namespace orvane
