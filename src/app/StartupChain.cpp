#include "app/StartupChain.h"

#include "foundation/KTLogging.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <memory>

StartupChain::StartupChain(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

void StartupChain::addStep(const QString& stepName, Body body)
{
    Q_ASSERT(!m_started);
    m_steps.push_back({stepName, std::move(body)});
}

void StartupChain::start()
{
    if (m_started)
        return;
    m_started = true;
    QMetaObject::invokeMethod(this, [this] { runStep(0); }, Qt::QueuedConnection);
}

void StartupChain::runStep(int index)
{
    m_current = index;
    if (index >= stepCount()) {
        KTLOG(KTLogging::Routine, "%s: all %d steps done", qUtf8Printable(m_name), stepCount());
        Q_EMIT finished();
        return;
    }
    KTLOG(KTLogging::Routine, "%s: step %d, %s", qUtf8Printable(m_name), index + 1,
          qUtf8Printable(m_steps[size_t(index)].name));
    Q_EMIT stepStarted(index, m_steps[size_t(index)].name);
    // The callback is honoured once and always continues from the event loop, never inside the
    // caller, so a step that finishes at once cannot run the next step within its own body.
    auto called = std::make_shared<std::atomic_bool>(false);
    QPointer<StartupChain> self(this);
    m_steps[size_t(index)].body([self, called, index] {
        if (called->exchange(true) || !self)
            return;
        QMetaObject::invokeMethod(self.data(), [self, index] {
            if (self)
                self->stepFinished(index);
        }, Qt::QueuedConnection);
    });
}

void StartupChain::stepFinished(int index)
{
    if (index != m_current)
        return;
    runStep(index + 1);
}
