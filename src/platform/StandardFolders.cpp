/*
 * Builds the application's folder paths from Qt's standard locations and converts between full and
 * "~" paths. It only composes text and creates no folder.
 */
#include "platform/StandardFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace orvane::StandardFolders {

namespace {
const QString kFolderName = QStringLiteral("Orvane");
}

QString applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + kFolderName;
}

QString configuration()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + kFolderName;
}

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString abbreviateWithTilde(const QString& path)
{
    const QString home = QDir::homePath();
    // With no home, or "/" as home, shortening would be meaningless, so the path is kept.
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The slash keeps neighbours out: with home /home/user, "/home/user/a" becomes "~/a" but
    // "/home/user2" is unchanged.
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace orvane::StandardFolders
