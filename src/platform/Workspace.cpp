/*
 * Reduces a path to an existing folder, then hands only that folder to the desktop, so a file's
 * own path never reaches openUrl().
 */
#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace orvane::workspace {

QString folderToReveal(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    // For an existing /a/b.txt this gives /a; relative paths become absolute.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QDir::cleanPath(folder);
}

bool revealInFileManager(const QString& path)
{
    const QString folder = folderToReveal(path);
    if (folder.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace orvane::workspace
