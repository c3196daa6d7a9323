/*
 * Keeps user settings in a property-list file through QSettings, with an in-memory layer of
 * registered defaults beneath it. Reads go through objectForKey, which prefers the stored value,
 * and the typed getters then convert or reject what it returns. Changes go through setObject and
 * removeObject, which write to disk at once and then emit valueChanged. One mutex guards both
 * layers and is never held while a signal is emitted.
 */
#include "platform/UserDefaults.h"

#include "platform/NonKeyedArchive.h"
#include "platform/PlatformLog.h"
#include "platform/PropertyList.h"
#include "platform/StandardFolders.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>

namespace orvane {

namespace {

// QSettings calls this to load the file. Returning false gives the FormatError status that the
// constructor checks.
bool readPlist(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true; // a new, empty store
    QString error;
    const QVariant root = PropertyList::read(bytes, &error);
    // Covers two cases: a failed read gives an invalid value, and a well-formed list may have a
    // root that is not a dictionary.
    if (root.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap dict = root.toMap();
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        map.insert(it.key(), it.value());
    return true;
}

bool writePlist(QIODevice& device, const QSettings::SettingsMap& map)
{
    QVariantMap dict;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        dict.insert(it.key(), it.value());
    const QByteArray bytes = PropertyList::write(dict, PropertyList::Format::Xml);
    // An empty map still produces XML text, so empty bytes mean that some value has no
    // property-list form; QSettings is then told that the write failed.
    return !bytes.isEmpty() && device.write(bytes) == bytes.size();
}

QSettings::Format plistFormat()
{
    // Each registration would create another custom format, so it is done once and the result is
    // shared by every instance.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("plist"), readPlist, writePlist);
    return format;
}

} // namespace

UserDefaults::UserDefaults(const QString& filePath, QObject* parent) : QObject(parent)
{
    m_settings = std::make_unique<QSettings>(filePath, plistFormat());
    if (m_settings->status() == QSettings::FormatError) {
        // Keep the unreadable file for the user instead of overwriting it with the next change.
        const QString keep = filePath + QStringLiteral(".unreadable-") +
                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        qCWarning(orvanePlatform, "user defaults: %s is not a readable property list; moved to %s",
                  qUtf8Printable(filePath), qUtf8Printable(keep));
        // The old QSettings is destroyed before the rename so that it no longer works on this
        // path. The new one then finds no file there and starts empty.
        m_settings.reset();
        QFile::rename(filePath, keep);
        m_settings = std::make_unique<QSettings>(filePath, plistFormat());
    }
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standardUserDefaults()
{
    static UserDefaults* defaults = new UserDefaults(standardFilePath()); // lives for the whole run
    return *defaults;
}

QString UserDefaults::standardFilePath()
{
    return StandardFolders::configuration() + QStringLiteral("/Orvane.plist");
}

// Merges into the earlier defaults, with later values replacing those of the same key. Nothing is
// written to the file and no signal is emitted.
void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariantMap UserDefaults::registeredDefaults() const
{
    std::lock_guard lock(m_mutex);
    return m_registered;
}

// Gives an invalid QVariant when neither layer has the key. A stored value hides the registered
// one even if its type is wrong for the getter that asked.
QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_registered.value(key);
}

// Ignores registered defaults, so it tells a stored setting from a built-in one.
bool UserDefaults::hasStoredValue(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

QStringList UserDefaults::storedKeys() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->allKeys();
}

// Numbers and booleans are turned into text; lists, dictionaries, data, dates and missing keys
// give a null string.
QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return value.toString();
    default:
        return QString();
    }
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // Text is read as a double so that a fraction is cut off and does not spoil the parse: " 12.7
    // " gives 12, and text that is no number gives 0.
    if (value.typeId() == QMetaType::QString)
        return qint64(value.toString().trimmed().toDouble());
    return value.toLongLong();
}

double UserDefaults::doubleForKey(const QString& key) const
{
    return objectForKey(key).toDouble();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // QVariant's own rule would take "NO" as true, since it is neither empty, "0" nor "false".
    // Here " yes ", "True" and "2" are true, while "NO", "0" and "" are false.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        return text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
               text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text.toLongLong() != 0;
    }
    return value.toBool();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // Both list types are accepted because a registered default may hold a QStringList, while a
    // list read from the file is a QVariantList.
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList ? value.toList()
                                                                                                 : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const
{
    QStringList strings;
    for (const QVariant& element : arrayForKey(key)) {
        // One element that is not a string empties the whole result: "a" followed by 2 gives no
        // strings, not a shortened list.
        if (element.typeId() != QMetaType::QString)
            return {};
        strings.append(element.toString());
    }
    return strings;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

std::optional<QColor> UserDefaults::colorForKey(const QString& key) const
{
    const QByteArray data = dataForKey(key);
    // A missing key, a value that is not data and empty data all mean that there is no colour to
    // decode.
    if (data.isEmpty())
        return std::nullopt;
    return NonKeyedArchive::unarchiveColor(data);
}

// An invalid value means removal. The signal is emitted for every stored value, even one equal to
// the old.
void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        // Called before the lock is taken, because removeObject takes the same mutex itself.
        removeObject(key);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_settings->setValue(key, value);
        // Writes at once, so the change does not wait for QSettings' own delayed save. A failure
        // is logged, but the signal still goes out.
        m_settings->sync();
        if (m_settings->status() != QSettings::NoError)
            qCWarning(orvanePlatform, "user defaults: cannot write %s", qUtf8Printable(m_settings->fileName()));
    }
    // Emitted after the lock is released, so a slot can read or change settings without meeting a
    // lock held by this call.
    emit valueChanged(key);
}

void UserDefaults::setColor(const QColor& value, const QString& key)
{
    setObject(NonKeyedArchive::archiveColor(value), key);
}

// Removes the stored value only, after which a registered default for the key shows through again.
// A key that is not stored causes no write and no signal.
void UserDefaults::removeObject(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_settings->contains(key))
            return;
        m_settings->remove(key);
        m_settings->sync();
    }
    emit valueChanged(key);
}

// Besides writing pending changes, sync picks up changes made to the file by others; no
// valueChanged is emitted for those.
bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace orvane
