/*
 * Picks unused file names and reports failed writes in terms of the volume involved. Name
 * selection tries numbered candidates and claims one by creating it, falling back to a plain
 * existence check when creation fails for another reason. The failure report derives a volume name
 * from the path text alone, asks the file system about the nearest folder that still exists, and
 * sends the resulting message to the log or to a modal alert.
 */
#include "foundation/KTFileUtils.h"

#include "foundation/KTLogging.h"
#include "platform/AlertPresenter.h"
#include "platform/StandardFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Bounds both search loops, so a folder full of matching names ends in an error instead of an
// endless search.
constexpr int kMaxAttempts = 1000000;

QString candidateName(const QString& base, int attempt, const QString& extension)
{
    const QString suffix = attempt == 0 ? QString() : QStringLiteral("-%1").arg(attempt);
    return QStringLiteral("%1%2.%3").arg(base, suffix, extension);
}

// The nearest folder of `path` that still exists, so that a file that was never written (or a
// folder that has gone) is asked about through what is there.
QString nearestExistingFolder(const QString& path)
{
    QFileInfo info(path);
    QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // Each step moves to the parent folder. The root is its own parent, so without the second test
    // a missing root would loop forever.
    while (!QFileInfo(folder).isDir() && folder != QLatin1String("/"))
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("KTFileUtils", text);
}

} // namespace

QString KTFileUtils::makeFilenameUniqueByAppendingNumbers(const QString& folder, const QString& basename,
                                                          const QString& extension)
{
    QString base = basename;
    // A NUL character would end the C path early in open(), which would then create a file under a
    // shortened name.
    base.replace(QLatin1Char('/'), QLatin1Char('-')).remove(QChar(0));
    const QDir dir(folder);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const QString name = candidateName(base, attempt, extension);
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        // O_EXCL makes the existence test and the creation one step. The descriptor is closed at
        // once because only the presence of the file matters.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a taken name moves on to the next number. Other errors would most likely repeat for
        // each candidate.
        if (errno == EEXIST)
            continue;
        // Cannot reserve here (no folder, no permission): answer as a plain existence check would.
        KTLOG(KTLogging::Warning, "cannot reserve %s: %s", path.constData(), std::strerror(errno));
        // Continues from the current attempt, since the lower numbers were already found taken.
        for (int unreserved = attempt; unreserved < kMaxAttempts; ++unreserved) {
            const QString free = candidateName(base, unreserved, extension);
            if (!QFileInfo::exists(dir.filePath(free)))
                return free;
        }
        break;
    }
    KTLOG(KTLogging::Error, "no free file name for %s in %s", qUtf8Printable(base), qUtf8Printable(folder));
    return candidateName(base, 0, extension);
}

QString KTFileUtils::volumeNameForPath(const QString& path)
{
    // Cleaning first resolves ".." and doubled slashes, so the parts can be compared by fixed
    // index.
    const QString clean = QDir::cleanPath(orvane::StandardFolders::expandTilde(path));
    const QStringList parts = clean.split(QLatin1Char('/'));
    // parts[0] is empty for an absolute path.
    auto at = [&](int i) { return i < parts.size() ? parts[i] : QString(); };
    if (at(1) == QLatin1String("Volumes") && !at(2).isEmpty())
        return at(2);
    // For /media/user/CARD/clip.mov the parts are "", "media", "user", "CARD" and "clip.mov", so
    // the name is part 3. Under /run/media it sits one part further on.
    if (at(1) == QLatin1String("media") && !at(3).isEmpty())
        return at(3);
    if (at(1) == QLatin1String("run") && at(2) == QLatin1String("media") && !at(4).isEmpty())
        return at(4);
    if (at(1) == QLatin1String("mnt") && !at(2).isEmpty())
        return at(2);
    return path;
}

QString KTFileUtils::volumeErrorMessageForPath(const QString& path)
{
    const QString volume = volumeNameForPath(path);
    // The destination file may not exist after a failed write, so the free space is asked of an
    // existing ancestor. If the volume is gone, that ancestor may lie on another one.
    const QStorageInfo storage(nearestExistingFolder(orvane::StandardFolders::expandTilde(path)));
    // Only a volume that answers and reports nothing free is out of space; one that does not
    // answer is more likely gone than full.
    if (storage.isValid() && storage.isReady() && storage.bytesAvailable() == 0)
        return tr("The volume \"%1\" is out of space.").arg(volume);
    return tr("Confirm that the destination volume \"%1\" is present and writeable.").arg(volume);
}

void KTFileUtils::alertErrorWritingVolumeAtPath(const QString& path, bool isCLI)
{
    const QString message = volumeErrorMessageForPath(path);
    // Command-line use returns before any alert is built, so no modal dialog can block it.
    if (isCLI) {
        KTLOG(KTLogging::Error, "%s", qUtf8Printable(message));
        return;
    }
    orvane::AlertRequest alert;
    alert.style = orvane::AlertStyle::Critical;
    alert.messageText = tr("There was an error writing the file.");
    alert.informativeText = message;
    alert.buttons = {tr("OK")};
    orvane::AlertPresenter::current()->runModal(alert);
}
