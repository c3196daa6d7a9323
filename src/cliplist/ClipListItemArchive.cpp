// Keyed archiving of clip list items. The keys are encoded in this order: "reelName", "clipName",
// "sourceName", "filePath", "startTime", "endTime", "duration", "fileStartTime", "fileStartSync",
// "alerts" (only with alerts: the data of an archive of the alert list), "wroteFile", then the
// subclass's keys. Archives come back from the user's defaults, so decoding accepts only the item
// classes and the timecode.

#include "cliplist/ClipListItem.h"

#include "foundation/KTLogging.h"
#include "platform/KeyedArchive.h"

#include <QVariantList>

using orvane::ArchivedObject;
using orvane::KeyedArchive;

namespace {

const QString kAlertListClass = QStringLiteral("ClipListItemArray");
const QString kAlertListItems = QStringLiteral("items");

// Class names a single archived item may contain. The alert list's class is absent because the
// list travels as a nested archive, which is read with alertListClasses instead.
const QSet<QString>& itemClasses()
{
    static const QSet<QString> classes{QStringLiteral("ClipItem"), QStringLiteral("StillItem"),
                                       QStringLiteral("AlertItem"), KTMFTimeCodeDescription::archiveClassName()};
    return classes;
}

const QSet<QString>& alertListClasses()
{
    static const QSet<QString> classes{kAlertListClass, QStringLiteral("AlertItem"),
                                       KTMFTimeCodeDescription::archiveClassName()};
    return classes;
}

// A null time writes no key at all, and decodeTime answers null when the object is missing, so
// null survives the round trip.
void encodeTime(ArchivedObject& coder, const QString& key, const ClipListItem::TimeCode& time)
{
    if (!time)
        return;
    ArchivedObject object(KTMFTimeCodeDescription::archiveClassName());
    time->encodeWithCoder(object);
    coder.encodeObject(key, object);
}

ClipListItem::TimeCode decodeTime(const ArchivedObject& coder, const QString& key)
{
    const auto object = coder.decodeObject(key);
    if (!object || object->className() != KTMFTimeCodeDescription::archiveClassName())
        return nullptr;
    return KTMFTimeCodeDescription::initWithCoder(*object);
}

// The timecode class passes itemClasses but is no item, so an archive with one at its root ends
// here with null.
std::shared_ptr<ClipListItem> makeItemOfClass(const QString& className)
{
    if (className == QLatin1String("ClipItem"))
        return ClipItem::clip();
    if (className == QLatin1String("StillItem"))
        return StillItem::still();
    if (className == QLatin1String("AlertItem"))
        return std::make_shared<AlertItem>();
    return nullptr;
}

// Each alert becomes a map in one list, in the order of the vector. encodeWithCoder takes the
// alert's own mutex, so the caller may hold the clip's.
QByteArray archiveAlertList(const std::vector<std::shared_ptr<AlertItem>>& alerts)
{
    QVariantList list;
    for (const auto& alert : alerts) {
        ArchivedObject object(alert->className());
        alert->encodeWithCoder(object);
        list.append(object.toMap());
    }
    ArchivedObject root(kAlertListClass);
    root.encode(kAlertListItems, list);
    return KeyedArchive::archive(root);
}

// Damage here costs only the alerts: an unreadable archive is logged and gives an empty list, and
// the clip's other fields are still read. An element that is not an AlertItem is skipped and the
// rest are kept.
std::vector<std::shared_ptr<AlertItem>> unarchiveAlertList(const QByteArray& bytes)
{
    std::vector<std::shared_ptr<AlertItem>> alerts;
    QString error;
    const auto root = KeyedArchive::unarchive(bytes, alertListClasses(), &error);
    if (!root || root->className() != kAlertListClass) {
        KTLOG(KTLogging::Warning, "clip alerts not read: %s", qUtf8Printable(error));
        return alerts;
    }
    for (const QVariant& element : root->decodeValue(kAlertListItems).toList()) {
        const auto object = ArchivedObject::fromMap(element.toMap());
        if (!object || object->className() != QLatin1String("AlertItem"))
            continue;
        auto alert = std::make_shared<AlertItem>();
        alert->initWithCoder(*object);
        alerts.push_back(std::move(alert));
    }
    return alerts;
}

} // namespace

void ClipListItem::encodeWithCoder(ArchivedObject& coder) const
{
    // The derived times are asked for before the lock is taken (an alert derives them under it).
    const TimeCode start = startTime();
    const TimeCode end = endTime();
    const TimeCode length = duration();
    // alerts takes the mutex as well, so the copy has to be made before the lock below.
    const auto alertList = alerts();
    std::lock_guard lock(m_lock);
    coder.encode(QStringLiteral("reelName"), m_reelName);
    coder.encode(QStringLiteral("clipName"), m_name);
    coder.encode(QStringLiteral("sourceName"), m_sourceName);
    coder.encode(QStringLiteral("filePath"), m_filePath);
    encodeTime(coder, QStringLiteral("startTime"), start);
    encodeTime(coder, QStringLiteral("endTime"), end);
    encodeTime(coder, QStringLiteral("duration"), length);
    encodeTime(coder, QStringLiteral("fileStartTime"), m_fileStartTime);
    coder.encode(QStringLiteral("fileStartSync"), qulonglong(m_fileStartSync));
    // With no alerts the key is left out, and initWithCoder then leaves m_alerts unset in a new
    // item.
    if (!alertList.empty())
        coder.encode(QStringLiteral("alerts"), archiveAlertList(alertList));
    coder.encode(QStringLiteral("wroteFile"), m_wroteFile);
}

void ClipListItem::initWithCoder(const ArchivedObject& coder)
{
    auto alertList = coder.containsValue(QStringLiteral("alerts"))
                         ? unarchiveAlertList(coder.decodeData(QStringLiteral("alerts")))
                         : std::vector<std::shared_ptr<AlertItem>>{};
    std::lock_guard lock(m_lock);
    m_reelName = coder.decodeString(QStringLiteral("reelName"));
    m_name = coder.decodeString(QStringLiteral("clipName"));
    m_sourceName = coder.decodeString(QStringLiteral("sourceName"));
    m_filePath = coder.decodeString(QStringLiteral("filePath"));
    m_startTime = decodeTime(coder, QStringLiteral("startTime"));
    m_endTime = decodeTime(coder, QStringLiteral("endTime"));
    m_duration = decodeTime(coder, QStringLiteral("duration"));
    m_fileStartTime = decodeTime(coder, QStringLiteral("fileStartTime"));
    m_fileStartSync = uint64_t(coder.decodeValue(QStringLiteral("fileStartSync")).toULongLong());
    m_wroteFile = coder.decodeBool(QStringLiteral("wroteFile"));
    if (coder.containsValue(QStringLiteral("alerts")))
        m_alerts = std::move(alertList);
    // Neither flag is archived. An item out of an archive is no longer recording, so it counts as
    // finished: that lets ClipItem::thumbnailImage ask for the poster and setReelName write to the
    // movie. With m_recordAlerts off, a rename does not export the alerts again.
    m_finishedRecording = true;
    m_recordAlerts = false;
}

void ClipItem::encodeWithCoder(ArchivedObject& coder) const
{
    // The base call must come before the lock, as it takes the same mutex and would block on it.
    // The same order holds in the other overrides here.
    ClipListItem::encodeWithCoder(coder);
    std::lock_guard lock(m_lock);
    coder.encode(QStringLiteral("codec"), m_codec);
    coder.encode(QStringLiteral("framerate"), m_framerate);
}

void ClipItem::initWithCoder(const ArchivedObject& coder)
{
    ClipListItem::initWithCoder(coder);
    std::lock_guard lock(m_lock);
    m_codec = uint32_t(coder.decodeInt(QStringLiteral("codec")));
    m_framerate = int32_t(coder.decodeInt(QStringLiteral("framerate")));
}

void AlertItem::encodeWithCoder(ArchivedObject& coder) const
{
    ClipListItem::encodeWithCoder(coder);
    std::lock_guard lock(m_lock);
    coder.encode(QStringLiteral("startSync"), qulonglong(m_startSync));
    coder.encode(QStringLiteral("endSync"), qulonglong(m_endSync));
    coder.encode(QStringLiteral("alertDuration"), m_alertDurationFrameCount);
}

void AlertItem::initWithCoder(const ArchivedObject& coder)
{
    ClipListItem::initWithCoder(coder);
    std::lock_guard lock(m_lock);
    // startTime and endTime of an alert count from these syncs together with the fileStartTime and
    // fileStartSync the base has just read. The timecodes the base put in m_startTime and
    // m_endTime do not affect them.
    m_startSync = uint64_t(coder.decodeValue(QStringLiteral("startSync")).toULongLong());
    m_endSync = uint64_t(coder.decodeValue(QStringLiteral("endSync")).toULongLong());
    m_alertDurationFrameCount = int32_t(coder.decodeInt(QStringLiteral("alertDuration")));
}

QByteArray ClipListItem::archivedData() const
{
    // className and encodeWithCoder are virtual, so the archive carries the name and the keys of
    // the actual subclass, and unarchive can build the same class from that name.
    ArchivedObject object(className());
    encodeWithCoder(object);
    return KeyedArchive::archive(object);
}

ClipListItem::Ptr ClipListItem::unarchive(const QByteArray& bytes, QString* error)
{
    QString why;
    const auto object = KeyedArchive::unarchive(bytes, itemClasses(), &why);
    std::shared_ptr<ClipListItem> item = object ? makeItemOfClass(object->className()) : nullptr;
    if (!item) {
        // The archive may be readable and still have no item at its root, a bare timecode for one,
        // so why can be empty here. error is optional and is written only on failure.
        if (why.isEmpty())
            why = QStringLiteral("the archive holds no clip list item");
        KTLOG(KTLogging::Warning, "clip list item not read: %s", qUtf8Printable(why));
        if (error)
            *error = why;
        return nullptr;
    }
    // This call is virtual too, so a clip also reads its codec and frame rate, and an alert its
    // syncs.
    item->initWithCoder(*object);
    return item;
}
