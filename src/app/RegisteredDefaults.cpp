/*
 * Builds the fallback values of the user defaults and registers them. registerDefaults looks up
 * the documents folder, registeredDefaults turns the ordered table into a map, and
 * registeredDefaultsTable makes the values, with one captures path shared by the four folder keys.
 * It has to run before the first read of a default, or that read finds no fallback.
 */
#include "app/RegisteredDefaults.h"

#include "platform/NonKeyedArchive.h"
#include "platform/StandardFolders.h"
#include "platform/UserDefaults.h"
#include "sources/VideoSource.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>

namespace AppDefaults {

namespace {

QByteArray archivedRgba(float red, float green, float blue, float alpha)
{
    return orvane::NonKeyedArchive::archiveColor(QColor::fromRgbF(red, green, blue, alpha));
}

// The documents folder joined as a path component with the captures folder name (which keeps no
// trailing "/", as a path component join drops it).
QString capturesFolder(const QString& documentsFolder)
{
    // Without this return the code below could append a slash to an empty folder and yield a path
    // at the file system root.
    if (documentsFolder.isEmpty())
        return QString();
    QString name = QCoreApplication::translate("AppController", "Orvane Captures/");
    // The name is translatable, so a translation may end in no slash or in several; the loop
    // handles each case.
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    QString folder = orvane::StandardFolders::abbreviateWithTilde(QDir::cleanPath(documentsFolder));
    // cleanPath keeps a trailing slash only for a root folder, hence the test. With a home of
    // /home/a, /home/a/Documents/ becomes ~/Documents, then ~/Documents/Orvane Captures.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + name;
}

} // namespace

std::vector<std::pair<QString, QVariant>> registeredDefaultsTable(const QString& documentsFolder)
{
    const QString captures = capturesFolder(documentsFolder);
    return {
        {QStringLiteral("EulaVersion"), 0},
        {QStringLiteral("DefaultRecordFolder"), captures},
        {QStringLiteral("DefaultStillFolder"), captures},
        {QStringLiteral("DefaultGrabFolder"), captures},
        {QStringLiteral("DefaultClipListFolder"), captures},
        {QStringLiteral("EnableDefaultRecorder"), true},
        {QStringLiteral("GratColor"), archivedRgba(0.8f, 0.8f, 0.6f, 0.4f)},
        {QStringLiteral("TraceColor"), archivedRgba(0.0f, 1.0f, 0.0f, 1.0f)},
        {QStringLiteral("LabelColor"), archivedRgba(0.8f, 0.8f, 0.6f, 0.4f)},
        {QStringLiteral("EnvelopeColor"), archivedRgba(1.0f, 1.0f, 0.5f, 0.5f)},
        {QStringLiteral("PeakColor"), archivedRgba(1.0f, 0.5f, 0.5f, 0.5f)},
        {QStringLiteral("clipListOutputFormat"), 1},
        {QStringLiteral("WarnOnDroppedFrames"), true},
        {QStringLiteral("openCompletedFile"), false},
        {QStringLiteral("LPCMByteCountPerChannel"), 3},
        {QStringLiteral("enable3d"), false},
        {QStringLiteral("BlackMagicLegacySource"), false},
        {QStringLiteral("DefaultSource"), QStringLiteral("none")},
        {QStringLiteral("DefaultLayout"), QStringLiteral("Standard Layout")},
        {QStringLiteral("recentClips"), QVariantList()},
        {QStringLiteral("storeRecentClips"), false},
        // The address the LUT error alert names.
        {QString::fromLatin1(VideoSource::kSupportAddressKey), QString::fromLatin1(VideoSource::kDefaultSupportAddress)},
    };
}

QVariantMap registeredDefaults(const QString& documentsFolder)
{
    QVariantMap map;
    // The map sorts by key, so the table's order is lost here; a key entered twice would keep its
    // last value.
    for (const auto& [key, value] : registeredDefaultsTable(documentsFolder))
        map.insert(key, value);
    return map;
}

void registerDefaults(orvane::UserDefaults& defaults)
{
    defaults.registerDefaults(registeredDefaults(orvane::StandardFolders::documents()));
}

} // namespace AppDefaults
