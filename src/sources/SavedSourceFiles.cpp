/*
 * Turns device names into file names, finds saved files under a folder, and writes and reads their
 * property lists. The functions share no state, and the caller joins folder and file name into the
 * path for a write. Failed reads and writes are logged here and come back as no value or false.
 */
#include "sources/SavedSourceFiles.h"

#include "foundation/KTLogging.h"
#include "platform/PropertyList.h"
#include "platform/StandardFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace SavedSourceFiles {

QString folder()
{
    return orvane::StandardFolders::applicationSupport();
}

std::optional<QString> fileNameForDeviceName(const QString& deviceName)
{
    QString name = deviceName;
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QChar(0))
            c = QLatin1Char('-');
    }
    int dots = 0;
    while (dots < name.size() && name.at(dots) == QLatin1Char('.'))
        ++dots;
    // Runs after the separators are gone, one underscore per leading dot: "../cam" becomes
    // "..-cam" and then "__-cam.ovs".
    name.replace(0, dots, QString(dots, QLatin1Char('_')));
    if (name.trimmed().isEmpty())
        return std::nullopt;
    return name + QLatin1Char('.') + QLatin1String(kExtension);
}

QStringList scan(const QString& folderPath)
{
    QStringList found;
    if (!QFileInfo(folderPath).isDir()) {
        KTLOG(KTLogging::Warning, "no app support directory");
        if (!QDir().mkpath(folderPath))
            KTLOG(KTLogging::Routine, "could not create app support directory");
        // A folder that was missing has no files to find, so the list is empty whether or not
        // mkpath worked.
        return found;
    }
    QDirIterator entries(folderPath, {QStringLiteral("*.") + QLatin1String(kExtension)}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        found << entries.next();
    return found;
}

bool write(const QString& path, const QVariantMap& root)
{
    QString error;
    if (!orvane::PropertyList::writeFile(path, root, orvane::PropertyList::Format::Xml, &error)) {
        KTLOG(KTLogging::Error, "saving source failed: %s", qUtf8Printable(error));
        return false;
    }
    return true;
}

std::optional<QVariantMap> read(const QString& path)
{
    QString error;
    const QVariant root = orvane::PropertyList::readFile(path, &error);
    // One type test catches both a failed read and a root that is not a dictionary; an empty error
    // text is logged as the latter.
    if (root.typeId() != QMetaType::QVariantMap) {
        KTLOG(KTLogging::Routine, "saved source %s is unreadable: %s", qUtf8Printable(path),
              qUtf8Printable(error.isEmpty() ? QStringLiteral("not a dictionary") : error));
        return std::nullopt;
    }
    return root.toMap();
}

} // namespace SavedSourceFiles
