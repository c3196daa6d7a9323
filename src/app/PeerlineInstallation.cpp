/*
 * Finds, versions and installs the two relay pieces for the current user. Versions are read from
 * each piece's Info.plist and compared run by run; the older piece stands for the pair, both for
 * what is installed and for what ships. installNow() checks the package, then puts the component
 * and the transmitter in place one after the other, and installPeerline() does the same on its own
 * thread. An Installation holds only its Locations, so each answer comes from the disk as it is at
 * that moment.
 */
#include "app/PeerlineInstallation.h"

#include "foundation/KTLogging.h"
#include "platform/PropertyList.h"
#include "platform/ResourceLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>

#include <thread>

namespace Peerline {

namespace {

// Splits "1.10b2" into runs "1", ".", "10", "b", "2"; separators are dropped.
QStringList versionRuns(const QString& version)
{
    QStringList runs;
    QString current;
    int kind = 0; // 1 digits, 2 other text
    for (const QChar c : version) {
        // A separator has kind 0, so it ends the current run and adds nothing: "1.0" and "1-0"
        // give the same runs. A change between digits and text ends a run too, with no separator
        // needed.
        const int k = c.isDigit() ? 1 : (c == QLatin1Char('.') || c == QLatin1Char('-') || c.isSpace()) ? 0 : 2;
        if (k != kind && !current.isEmpty()) {
            runs << current;
            current.clear();
        }
        kind = k;
        if (k != 0)
            current += c;
    }
    if (!current.isEmpty())
        runs << current;
    return runs;
}

// Both runs must be non-empty because front() is read at once; versionRuns() never stores an empty
// one.
int compareRuns(const QString& a, const QString& b)
{
    const bool aDigits = a.front().isDigit();
    const bool bDigits = b.front().isDigit();
    if (aDigits && bDigits) {
        // Numbers of any length: drop leading zeros, then the longer is larger.
        QString x = a, y = b;
        while (x.size() > 1 && x.front() == QLatin1Char('0'))
            x.remove(0, 1);
        while (y.size() > 1 && y.front() == QLatin1Char('0'))
            y.remove(0, 1);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        // With equal lengths and no leading zeros, text order is number order. No conversion to an
        // integer takes place, so a long run can't overflow.
        return x.compare(y);
    }
    if (aDigits != bDigits)
        return aDigits ? 1 : -1; // "1.0.1" is newer than "1.0b"
    return a.compare(b);
}

// Stops at the first failure and leaves what it has copied so far; installPiece() removes that.
// The target should be new, since QFile::copy doesn't overwrite an existing file.
bool copyTree(const QString& from, const QString& to, QString* error)
{
    if (!QDir().mkpath(to)) {
        *error = QStringLiteral("cannot make %1").arg(to);
        return false;
    }
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue; // the package holds plain files only; a link could point anywhere
        const QString target = QDir(to).filePath(source.relativeFilePath(path));
        if (info.isDir()) {
            if (!QDir().mkpath(target)) {
                *error = QStringLiteral("cannot make %1").arg(target);
                return false;
            }
        } else if (!QFile::copy(path, target)) {
            *error = QStringLiteral("cannot copy %1").arg(path);
            return false;
        }
    }
    return true;
}

// Copies first and swaps by renaming, so the slow part never touches the installed piece. `error`
// must not be null here, unlike in installNow().
bool installPiece(const QString& from, const QString& to, QString* error)
{
    // The random suffix keeps two runs from sharing work folders. Both names sit beside the
    // target, so the renames stay within one parent folder.
    const QString suffix = QString::number(QRandomGenerator::global()->generate64(), 16);
    const QString fresh = to + QStringLiteral(".new-") + suffix;
    const QString old = to + QStringLiteral(".old-") + suffix;
    if (!copyTree(from, fresh, error)) {
        QDir(fresh).removeRecursively();
        return false;
    }
    const bool hadOld = QFileInfo::exists(to);
    // The installed piece has to move away first, because QDir::rename doesn't replace an existing
    // target.
    if (hadOld && !QDir().rename(to, old)) {
        *error = QStringLiteral("cannot move the installed %1 aside").arg(to);
        QDir(fresh).removeRecursively();
        return false;
    }
    if (!QDir().rename(fresh, to)) {
        *error = QStringLiteral("cannot move %1 into place").arg(to);
        // Puts the earlier piece back under its own name before the new copy is dropped.
        if (hadOld)
            QDir().rename(old, to);
        QDir(fresh).removeRecursively();
        return false;
    }
    // By now the new piece is in place, so a failure to delete the old one doesn't fail the
    // install.
    if (hadOld)
        QDir(old).removeRecursively();
    return true;
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);
    const QStringList x = versionRuns(a);
    const QStringList y = versionRuns(b);
    // The first run that differs decides. "1.10" against "1.9" ties on "1", then 10 beats 9
    // because it has more digits.
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        if (i >= x.size())
            return -1;
        if (i >= y.size())
            return 1;
        if (const int c = compareRuns(x[i], y[i]))
            return c < 0 ? -1 : 1;
    }
    return 0;
}

QString Locations::componentPath() const
{
    return QDir(installRoot).filePath(QLatin1String(kComponentName));
}

QString Locations::transmitterPath() const
{
    return QDir(installRoot).filePath(QLatin1String(kTransmitterName));
}

Locations defaultLocations()
{
    Locations locations;
    locations.installRoot = QDir::homePath() + QStringLiteral("/.local/lib/orvane/peerline");
    // The first search folder that holds a "peerline" folder wins; without one, packageRoot stays
    // empty and packageVersion() reports nothing to install.
    for (const QString& folder : orvane::ResourceLocator::searchFolders()) {
        const QString package = QDir(folder).filePath(QStringLiteral("peerline"));
        if (QFileInfo(package).isDir()) {
            locations.packageRoot = package;
            break;
        }
    }
    return locations;
}

QString pieceVersion(const QString& piecePath)
{
    const QString plist = QDir(piecePath).filePath(QStringLiteral("Info.plist"));
    const QFileInfo info(plist);
    // An Info.plist is a few hundred bytes; anything large is not one.
    if (!info.isFile() || info.size() > 64 * 1024)
        return QString();
    // A file that doesn't hold a dictionary becomes an empty map here, so it ends in an empty
    // version like a missing key.
    const QVariant value = orvane::PropertyList::readFile(plist);
    const QVariant version = value.toMap().value(QLatin1String(kVersionKey));
    return version.typeId() == QMetaType::QString ? version.toString() : QString();
}

QString olderOfPieces(const QString& componentVersion, const QString& transmitterVersion)
{
    return compareVersions(componentVersion, transmitterVersion) > 0 ? transmitterVersion : componentVersion;
}

bool Installation::isPeerlineInstalled() const
{
    return QFileInfo::exists(m_locations.componentPath()) || QFileInfo::exists(m_locations.transmitterPath());
}

QString Installation::peerlineCurrentVersion() const
{
    const bool component = QFileInfo::exists(m_locations.componentPath());
    const bool transmitter = QFileInfo::exists(m_locations.transmitterPath());
    if (!component && !transmitter)
        return QString();
    // A missing piece counts as an empty version, which is older than any other. With only one
    // piece present the result is therefore empty, and peerlineUpdateRequired() is true if a
    // package ships.
    return olderOfPieces(component ? pieceVersion(m_locations.componentPath()) : QString(),
                         transmitter ? pieceVersion(m_locations.transmitterPath()) : QString());
}

QString Installation::packageVersion() const
{
    if (m_locations.packageRoot.isEmpty())
        return QString();
    const QDir package(m_locations.packageRoot);
    const QString component = pieceVersion(package.filePath(QLatin1String(kComponentName)));
    const QString transmitter = pieceVersion(package.filePath(QLatin1String(kTransmitterName)));
    if (component.isEmpty() || transmitter.isEmpty())
        return QString(); // an incomplete package cannot be installed
    return olderOfPieces(component, transmitter);
}

bool Installation::peerlineUpdateRequired() const
{
    const QString shipped = packageVersion();
    // With nothing installed the current version is empty, so this is true as soon as a package
    // ships; installedComponentOutdated() adds the check that a piece is there.
    return !shipped.isEmpty() && compareVersions(peerlineCurrentVersion(), shipped) < 0;
}

bool Installation::installNow(QString* error) const
{
    QString reason;
    if (packageVersion().isEmpty()) {
        reason = QStringLiteral("no relay component package ships with this build");
    } else if (!QDir().mkpath(m_locations.installRoot)) {
        reason = QStringLiteral("cannot make %1").arg(m_locations.installRoot);
    } else {
        const QDir package(m_locations.packageRoot);
        // The transmitter is tried only once the component is in place. If the two versions then
        // differ, the older one still counts as the current version.
        if (installPiece(package.filePath(QLatin1String(kComponentName)), m_locations.componentPath(), &reason)
            && installPiece(package.filePath(QLatin1String(kTransmitterName)), m_locations.transmitterPath(),
                            &reason))
            return true;
    }
    KTLOG(KTLogging::Error, "Peerline not installed: %s", qUtf8Printable(reason));
    if (error)
        *error = reason;
    return false;
}

void Installation::installPeerline(std::function<void(bool, const QString&)> done) const
{
    // The thread works on a copy, so this object may be gone before the install ends.
    Installation copy(m_locations);
    std::thread([copy, done = std::move(done)] {
        QString error;
        const bool ok = copy.installNow(&error);
        // The queued call runs `done` in the application object's thread. Without such an object
        // `done` isn't called, and a failure shows only in the log.
        if (done && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [done, ok, error] { done(ok, error); },
                                      Qt::QueuedConnection);
    }).detach();
}

} // namespace Peerline
