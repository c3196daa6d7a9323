#include "recording/SleepInhibitor.h"

#include "foundation/KTLogging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

SleepInhibitor::SleepInhibitor(const QString& why)
{
    static std::atomic<bool> told{false};
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (!told.exchange(true))
            KTLOG(1, "no system bus: nothing keeps the machine awake while recording");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Orvane") << why << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (!told.exchange(true))
            KTLOG(1, "logind gave no inhibitor lock (%s): nothing keeps the machine awake while recording",
                  qUtf8Printable(reply.errorMessage()));
        return;
    }
    // The reply's descriptor closes with it: keep a copy of our own for as long as the lock is held.
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (descriptor.isValid())
        m_lock = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

SleepInhibitor::~SleepInhibitor()
{
    if (m_lock >= 0)
        ::close(m_lock);
}
