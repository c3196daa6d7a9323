/*
 * Reads, writes and observes Q_PROPERTY values by dotted path. The four public functions go
 * through resolve, which walks the path to the object or map holding the last key; get, set and
 * observe log a failed lookup, while hasKey only answers it. Values inside a map can be read but
 * not written or observed. Nothing is cached: each call resolves its path anew.
 */
#include "controls/KeyValue.h"

#include "foundation/KTLogging.h"

#include <QMetaProperty>
#include <QStringList>

namespace kv {

namespace {

// Calls a function when the observed NOTIFY signal fires; lives in the context's thread.
class KeyObserver : public QObject {
    Q_OBJECT
public:
    // QObject refuses a parent living in another thread, so observe has to be called in the
    // context's thread for the context to own this object.
    KeyObserver(std::function<void()> callback, QObject* context) : QObject(context), m_callback(std::move(callback)) {}

public slots:
    void fire()
    {
        if (m_callback)
            m_callback();
    }

private:
    std::function<void()> m_callback;
};

QMetaProperty findProperty(const QObject* object, const QString& key)
{
    // Only declared properties count; a dynamic property is not in the meta-object and is treated
    // as unknown.
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(key.toUtf8().constData());
    return index < 0 ? QMetaProperty() : meta->property(index);
}

// Resolves all but the last step of a dotted path. On success `owner` is the QObject holding the
// last key, or null when the path runs into a map (then `map` holds it).
struct Resolved {
    QObject* owner = nullptr;
    QVariant mapValue;
    QString lastKey;
    bool ok = false;
};

Resolved resolve(const QObject* object, const QString& keyPath)
{
    Resolved result;
    if (!object || keyPath.isEmpty())
        return result;
    const QStringList steps = keyPath.split(QLatin1Char('.'));
    QObject* current = const_cast<QObject*>(object);
    QVariant currentMap;
    // Stops one step short: for "source.gain" the loop reads only "source", and "gain" becomes
    // lastKey. A path without a dot skips the loop and leaves the object itself as owner.
    for (int i = 0; i + 1 < steps.size(); ++i) {
        QVariant next;
        if (current) {
            const QMetaProperty property = findProperty(current, steps[i]);
            if (!property.isValid())
                return result;
            next = property.read(current);
        } else {
            const QVariantMap map = currentMap.toMap();
            if (!map.contains(steps[i]))
                return result;
            next = map.value(steps[i]);
        }
        // A null object pointer fails this test and is no map either, so the path ends unresolved
        // instead of being followed.
        if (next.canConvert<QObject*>() && next.value<QObject*>()) {
            current = next.value<QObject*>();
            currentMap = QVariant();
        } else if (next.typeId() == QMetaType::QVariantMap) {
            current = nullptr;
            currentMap = next;
        } else {
            return result;
        }
    }
    result.owner = current;
    result.mapValue = currentMap;
    result.lastKey = steps.last();
    result.ok = current ? findProperty(current, result.lastKey).isValid() : currentMap.toMap().contains(result.lastKey);
    return result;
}

const char* className(const QObject* object)
{
    return object ? object->metaObject()->className() : "null";
}

} // namespace

bool hasKey(const QObject* object, const QString& keyPath)
{
    return resolve(object, keyPath).ok;
}

QVariant get(const QObject* object, const QString& keyPath)
{
    const Resolved r = resolve(object, keyPath);
    if (!r.ok) {
        KTLOG(KTLogging::Warning, "%s has no key \"%s\"", className(object), qUtf8Printable(keyPath));
        return {};
    }
    if (!r.owner)
        return r.mapValue.toMap().value(r.lastKey);
    return findProperty(r.owner, r.lastKey).read(r.owner);
}

bool set(QObject* object, const QString& keyPath, const QVariant& value)
{
    const Resolved r = resolve(object, keyPath);
    // A map was read out as a copy inside a QVariant, so a write to it would not reach the object
    // it came from.
    if (!r.ok || !r.owner) {
        KTLOG(KTLogging::Warning, "%s has no settable key \"%s\"", className(object), qUtf8Printable(keyPath));
        return false;
    }
    const QMetaProperty property = findProperty(r.owner, r.lastKey);
    if (!property.isWritable()) {
        KTLOG(KTLogging::Warning, "key \"%s\" of %s is read-only", qUtf8Printable(keyPath), className(r.owner));
        return false;
    }
    if (!property.write(r.owner, value)) {
        // An invalid QVariant has a null typeName, which %s must not be given.
        KTLOG(KTLogging::Warning, "cannot set key \"%s\" of %s from a %s", qUtf8Printable(keyPath),
              className(r.owner), value.typeName() ? value.typeName() : "invalid value");
        return false;
    }
    return true;
}

QMetaObject::Connection observe(QObject* object, const QString& keyPath, QObject* context,
                                std::function<void()> callback)
{
    const Resolved r = resolve(object, keyPath);
    if (!r.ok || !r.owner || !context) {
        KTLOG(KTLogging::Warning, "cannot observe key \"%s\" of %s", qUtf8Printable(keyPath), className(object));
        return {};
    }
    const QMetaProperty property = findProperty(r.owner, r.lastKey);
    if (!property.hasNotifySignal()) {
        KTLOG(KTLogging::Warning, "key \"%s\" of %s has no change signal", qUtf8Printable(keyPath),
              className(r.owner));
        return {};
    }
    auto* observer = new KeyObserver(std::move(callback), context);
    // notifySignal is a QMetaMethod, so the slot has to be one too; fire takes no arguments and
    // thus fits a signal with any parameters.
    const QMetaMethod slot = observer->metaObject()->method(observer->metaObject()->indexOfSlot("fire()"));
    // The automatic connection compares threads at each emit: a signal from another thread is
    // queued, one from the observer's own thread runs the callback before the emit returns.
    return QObject::connect(r.owner, property.notifySignal(), observer, slot);
}

} // namespace kv

#include "KeyValue.moc"
