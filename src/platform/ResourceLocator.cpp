/*
 * Turns a relative resource name into a path that can be opened. locate refuses names that climb
 * out, tries the embedded Qt resources, then goes through searchFolders in order; read and
 * kernelBitcodePath are built on it. The folder list is worked out afresh on each call, so a
 * changed environment variable or a newly made folder counts from the next lookup.
 */
#include "platform/ResourceLocator.h"

#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvane {

namespace {

// Outside a QCoreApplication the executable's folder comes from /proc.
QString executableFolder()
{
    // applicationDirPath needs an application object, hence the other route when there is none.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// Looks in the start folder and up to seven folders above it. The result is not checked for
// existence here; searchFolders drops it if it is no folder.
QString buildTreeResources(const QString& start)
{
    QDir dir(start);
    for (int level = 0; level < 8; ++level) {
        if (dir.exists(QStringLiteral("CMakeCache.txt")))
            return dir.filePath(QStringLiteral("resources"));
        if (!dir.cdUp())
            break;
    }
    return {};
}

// Judges the path after cleaning, so "a/../b" counts as "b" and passes, while "a/../../b" becomes
// "../b" and is refused. Empty and absolute paths are refused too.
bool isRelativeInside(const QString& relativePath)
{
    const QString clean = QDir::cleanPath(relativePath);
    return !clean.isEmpty() && !QDir::isAbsolutePath(clean) && clean != QLatin1String("..") &&
           !clean.startsWith(QLatin1String("../"));
}

} // namespace

QStringList ResourceLocator::searchFolders()
{
    QStringList candidates;
    const QString overrideDir = qEnvironmentVariable("ORVANE_RESOURCE_DIR");
    if (!overrideDir.isEmpty())
        candidates << overrideDir;
    const QString exeDir = executableFolder();
    if (!exeDir.isEmpty()) {
        const QString build = buildTreeResources(exeDir);
        if (!build.isEmpty())
            candidates << build;
        // For an executable in /usr/bin this gives /usr/share/orvane.
        candidates << QDir::cleanPath(exeDir + QStringLiteral("/../share/orvane"));
    }
#ifdef ORVANE_INSTALL_DATADIR
    candidates << QStringLiteral(ORVANE_INSTALL_DATADIR);
#endif
    QStringList folders;
    for (const QString& candidate : candidates) {
        const QString clean = QDir::cleanPath(candidate);
        // Cleaning comes first so that two spellings of one folder compare equal; a repeated
        // folder keeps its earlier, higher-priority place.
        if (QFileInfo(clean).isDir() && !folders.contains(clean))
            folders << clean;
    }
    return folders;
}

QString ResourceLocator::locate(const QString& relativePath)
{
    if (!isRelativeInside(relativePath)) {
        qCWarning(orvanePlatform, "resource: refusing path %s outside the resource folders", qUtf8Printable(relativePath));
        return {};
    }
    const QString clean = QDir::cleanPath(relativePath);
    const QString embedded = QStringLiteral(":/") + clean;
    // An embedded resource wins over a file of the same name on disk, even one in the override
    // folder.
    if (QFileInfo::exists(embedded))
        return embedded;
    for (const QString& folder : searchFolders()) {
        const QString path = folder + QLatin1Char('/') + clean;
        // A folder with the requested name does not count, and the search goes on to the next
        // place.
        if (QFileInfo(path).isFile())
            return path;
    }
    qCWarning(orvanePlatform, "resource: %s not found (searched %s)", qUtf8Printable(clean),
              qUtf8Printable(searchFolders().join(QStringLiteral(", "))));
    return {};
}

QString ResourceLocator::kernelBitcodePath(const QString& kernelName)
{
    return locate(QStringLiteral("kernels/%1.bc").arg(kernelName));
}

QByteArray ResourceLocator::read(const QString& relativePath, bool* ok)
{
    // Cleared first so that every early return reports failure. With ok a caller can tell an empty
    // resource from one that could not be opened.
    if (ok)
        *ok = false;
    const QString path = locate(relativePath);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(orvanePlatform, "resource: cannot read %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return {};
    }
    if (ok)
        *ok = true;
    return file.readAll();
}

} // namespace orvane
