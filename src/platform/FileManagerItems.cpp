/*
 * Hands single files to the desktop: shows them in the file manager, opens them, trashes them, or
 * tells whether a path lies in a trash. Showing tries D-Bus first and falls back to
 * revealInFileManager. The functions share no state, and the trash test looks only at the path's
 * text, so it also works for a file that is gone.
 */
#include "platform/FileManagerItems.h"

#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

namespace orvane::workspace {

bool showItemInFileManager(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // The receiver is another process with its own working folder, so the path is made
        // absolute and sent as an encoded URL: a blank becomes %20.
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
        // Blocks the calling thread for up to 3 seconds. An error or a timeout is not a
        // ReplyMessage and leads to the fallback.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return revealInFileManager(path);
}

bool openWithDefaultApplication(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool moveFileToTrash(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    return QFile::moveToTrash(path);
}

bool isTrashedFileAtPath(const QString& path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return true;
    const QString clean = QDir::cleanPath(path);
    const QString homeTrash =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"));
    // The added slash keeps a sibling such as "TrashOld" from matching, and the trash folder
    // itself does not count as inside.
    if (clean.startsWith(homeTrash + QLatin1Char('/')))
        return true;
    // A disk's trash sits at its top folder; the path's own folders name it whatever the mount.
    const QString uid = QString::number(::getuid());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // For uid 1000, /mnt/d/.Trash-1000/files/a matches at i = 2. The bounds demand at least one
    // more part below the trash folder.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == QStringLiteral(".Trash-") + uid)
            return true;
        if (parts[i] == QStringLiteral(".Trash") && i + 2 < parts.size() && parts[i + 1] == uid)
            return true;
    }
    return false;
}

} // namespace orvane::workspace
