/*
 * Keeps controls in step with a model's keys through kv::observe, kv::get and kv::set. Each
 * constructor observes its keys and then applies the current value once, so nothing waits for a
 * first change. A two-way binding also carries the control's value back and then shows what the
 * model made of it.
 */
#include "controls/KeyBinding.h"

#include "controls/KeyValue.h"

#include <QWidget>

KeyBinding::KeyBinding(QObject* control, const QByteArray& controlProperty, QObject* model, const QString& keyPath,
                       Direction direction)
    : QObject(control), m_control(control), m_controlProperty(controlProperty), m_model(model), m_keyPath(keyPath)
{
    kv::observe(model, keyPath, this, [this] { pushModelToControl(); });
    if (direction == Direction::TwoWay)
        kv::observe(control, QString::fromLatin1(controlProperty), this, [this] { writeControlToModel(); });
    pushModelToControl();
}

void KeyBinding::pushModelToControl()
{
    // m_pushing stops the echo: setting one side fires its change signal, which would otherwise
    // call straight back in the other direction.
    if (!m_model || !m_control || m_pushing)
        return;
    m_pushing = true;
    kv::set(m_control, QString::fromLatin1(m_controlProperty), kv::get(m_model, m_keyPath));
    m_pushing = false;
}

void KeyBinding::writeControlToModel()
{
    if (!m_model || !m_control || m_pushing)
        return;
    m_pushing = true;
    kv::set(m_model, m_keyPath, kv::get(m_control, QString::fromLatin1(m_controlProperty)));
    // Cleared before the push below, which would otherwise return at its own guard.
    m_pushing = false;
    // The model may have adjusted the value (clamped, rounded): show what it holds.
    pushModelToControl();
}

ValueFollower::ValueFollower(QObject* owner, QObject* model, const QString& keyPath,
                             std::function<void(const QVariant&)> apply)
    : QObject(owner), m_model(model), m_keyPath(keyPath), m_apply(std::move(apply))
{
    kv::observe(model, keyPath, this, [this] { push(); });
    push();
}

void ValueFollower::push()
{
    if (m_model && m_apply)
        m_apply(kv::get(m_model, m_keyPath));
}

EnabledBinding::EnabledBinding(QWidget* control, QObject* model, const QStringList& keyPaths)
    : QObject(control), m_control(control), m_model(model), m_keyPaths(keyPaths)
{
    for (const QString& key : keyPaths)
        kv::observe(model, key, this, [this] { update(); });
    update();
}

void EnabledBinding::update()
{
    if (!m_model || !m_control)
        return;
    // An empty key list leaves the control enabled; an unknown key reads as an invalid QVariant,
    // whose toBool is false, and so disables it.
    bool all = true;
    for (const QString& key : m_keyPaths)
        all = all && kv::get(m_model, key).toBool();
    m_control->setEnabled(all);
}
