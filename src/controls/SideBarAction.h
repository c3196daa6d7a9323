#pragma once
// A button's or menu entry's target and action: a method of the target called with the sending
// control or menu action as its one argument, `void method(QObject* sender)`, declared as a slot or
// Q_INVOKABLE. The target is not owned; a target that is gone makes the action do nothing.

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>

struct SideBarAction {
    QPointer<QObject> target;
    QByteArray method;

    bool isValid() const { return target && !method.isEmpty(); }
    // Calls the method on the target's thread (queued when that is another thread). False when
    // there is no target or it has no such method.
    bool send(QObject* sender) const;
};
Q_DECLARE_METATYPE(SideBarAction)
