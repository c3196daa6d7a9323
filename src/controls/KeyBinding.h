#pragma once
// Bindings between a control's property and a model's key, over the key-value facade.
//
// The control shows the key's value at once and after every change of the key; a change made on
// another thread reaches the control on its (GUI) thread. A two-way binding writes the control's
// value back to the key when the control signals its property, which the dark controls do for user
// edits only. The model is not owned: once it is gone the binding does nothing.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

class KeyBinding : public QObject {
    Q_OBJECT
public:
    enum class Direction { TwoWay, ModelToControl };

    // Parented to the control, so it ends with it.
    KeyBinding(QObject* control, const QByteArray& controlProperty, QObject* model, const QString& keyPath,
               Direction direction);

    QObject* model() const { return m_model; }
    QString keyPath() const { return m_keyPath; }
    QByteArray controlProperty() const { return m_controlProperty; }

    void pushModelToControl();
    void writeControlToModel();

private:
    QPointer<QObject> m_control;
    QByteArray m_controlProperty;
    QPointer<QObject> m_model;
    QString m_keyPath;
    bool m_pushing = false;
};

// Follows one key of a model, one way, into a function (the row's own "isVisible", "displayText").
class ValueFollower : public QObject {
    Q_OBJECT
public:
    ValueFollower(QObject* owner, QObject* model, const QString& keyPath, std::function<void(const QVariant&)> apply);
    void push();

private:
    QPointer<QObject> m_model;
    QString m_keyPath;
    std::function<void(const QVariant&)> m_apply;
};

// Enables a control while every listed key of the model is true.
class EnabledBinding : public QObject {
    Q_OBJECT
public:
    EnabledBinding(QWidget* control, QObject* model, const QStringList& keyPaths);
    void update();
    QStringList keyPaths() const { return m_keyPaths; }

private:
    QPointer<QWidget> m_control;
    QPointer<QObject> m_model;
    QStringList m_keyPaths;
};
