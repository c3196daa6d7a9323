#pragma once
// Key-value access by name over Q_PROPERTY, for the sidebar bindings, the animation manager and
// the observers of other folders.
//
// A key is a property name; a dotted path ("source.gain") walks QObject* and QVariantMap values.
// Unknown keys are refused with a log line: QObject::setProperty would silently create a dynamic
// property instead, turning a typo into a setting that never takes effect.
//
// Model conventions this relies on: every key used by a binding, an animation or an observer is a
// Q_PROPERTY with a NOTIFY signal, emitted by its setter (and by computed keys whenever an input
// changes).

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace kv {

// True when `object` has the key (for a dotted path: every step resolves).
bool hasKey(const QObject* object, const QString& keyPath);

// The value of the key, or an invalid QVariant (with a log line) when the key is unknown.
QVariant get(const QObject* object, const QString& keyPath);

// Writes the value through the property's setter. False (with a log line) when the key is unknown,
// read-only, or the value cannot be converted to the property's type.
bool set(QObject* object, const QString& keyPath, const QVariant& value);

// Calls `callback` in `context`'s thread after every change of the key (its NOTIFY signal). A
// change made in another thread arrives as a queued call. The observation ends when the object or
// the context is destroyed, or when the returned connection is disconnected. For a dotted path the
// last step is observed on the object the path leads to now. An invalid connection (and a log line)
// when the key is unknown or has no NOTIFY signal.
QMetaObject::Connection observe(QObject* object, const QString& keyPath, QObject* context,
                                std::function<void()> callback);

} // namespace kv
