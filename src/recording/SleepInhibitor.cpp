/*
 * Asks logind for an inhibitor lock without blocking and ties that lock to the object's lifetime.
 * The constructor sends the call, the reply handler stores a duplicated descriptor in the shared
 * state, and the destructor closes it. Failure paths mark the state settled while the lock stays
 * -1, so a caller can tell a refusal from an answer still pending.
 */
#include "recording/SleepInhibitor.h"

#include "foundation/KTLogging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One flag for the whole process: exchange(true) returns the old value, so the first failure logs
// and later ones stay quiet.
std::atomic<bool>& told()
{
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace

SleepInhibitor::SleepInhibitor(const QString& why)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (!told().exchange(true))
            KTLOG(1, "no system bus: nothing keeps the machine awake while recording");
        m_state->settled.store(true);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Orvane") << why << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    // The handler captures the shared state by value and not the object, so it can still run after
    // the destructor has finished.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [state = m_state](QDBusPendingCallWatcher* answer) {
                         answer->deleteLater();
                         const QDBusMessage reply = answer->reply();
                         if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                             if (!told().exchange(true))
                                 KTLOG(1, "logind gave no inhibitor lock (%s): nothing keeps the machine awake "
                                          "while recording",
                                       qUtf8Printable(reply.errorMessage()));
                             state->settled.store(true);
                             return;
                         }
                         // The reply's descriptor closes with it: keep a copy of our own while held.
                         const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
                         // When duplication fails, fcntl returns -1, which isHeld() already reads
                         // as no lock. Close-on-exec stops a program started meanwhile from
                         // inheriting the descriptor and prolonging the lock.
                         if (descriptor.isValid() && !state->released.load())
                             state->lock.store(::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0));
                         state->settled.store(true);
                     });
}

SleepInhibitor::~SleepInhibitor()
{
    // Both run on the main thread: an answer still on its way sees `released` and keeps nothing.
    m_state->released.store(true);
    const int lock = m_state->lock.exchange(-1);
    if (lock >= 0)
        ::close(lock);
}
