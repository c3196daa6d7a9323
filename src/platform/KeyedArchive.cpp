/*
 * Converts ArchivedObject values to and from tagged dictionaries and wraps the outermost one in a
 * versioned binary property list. Reading goes the other way through a chain of checks: property
 * list, archiver name, version, tag, then the classes of the whole tree. Only after those does
 * fromMap build the object. Nested objects stay plain dictionaries until decodeObject is called on
 * them, which is why their classes are checked beforehand.
 */
#include "platform/KeyedArchive.h"

#include "platform/PlatformLog.h"
#include "platform/PropertyList.h"

namespace orvane {

namespace {

const QString kClassKey = QStringLiteral("$class");
const QString kArchiverKey = QStringLiteral("$archiver");
const QString kVersionKey = QStringLiteral("$version");
const QString kTopKey = QStringLiteral("$top");
const QString kArchiverName = QStringLiteral("OrvaneArchive");
constexpr int kVersion = 1;

// Returns nullopt_t so that a caller can log, fill the optional error text and leave with a single
// return statement.
std::nullopt_t refuse(QString* error, const QString& message)
{
    qCWarning(orvanePlatform, "archive: %s", qUtf8Printable(message));
    if (error)
        *error = message;
    return std::nullopt;
}

// Tests only that a tag is present; fromMap is what demands a string that is not empty.
bool isTaggedObject(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap && value.toMap().contains(kClassKey);
}

// Every tagged dictionary anywhere inside `value` must name an allowed class.
bool classesAllowed(const QVariant& value, const QSet<QString>& allowed, QString* offending)
{
    // Untagged dictionaries and lists pass by themselves, but their contents are still searched,
    // so an object inside a list inside a plain dictionary is checked too. The search stops at the
    // first class that is not allowed.
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        const auto tag = map.constFind(kClassKey);
        if (tag != map.cend() && !allowed.contains(tag->toString())) {
            *offending = tag->toString();
            return false;
        }
        for (const QVariant& field : map)
            if (!classesAllowed(field, allowed, offending))
                return false;
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : value.toList())
            if (!classesAllowed(element, allowed, offending))
                return false;
    }
    return true;
}

} // namespace

void ArchivedObject::encode(const QString& key, const QVariant& value)
{
    // Without this a field named $class would be lost, since toMap writes the object's own class
    // name over that key.
    if (key.startsWith(QLatin1Char('$'))) {
        qCWarning(orvanePlatform, "archive: key %s is reserved", qUtf8Printable(key));
        return;
    }
    m_fields.insert(key, value);
}

void ArchivedObject::encodeObject(const QString& key, const ArchivedObject& object)
{
    encode(key, object.toMap());
}

qint64 ArchivedObject::decodeInt(const QString& key) const
{
    // Numbers and booleans go through QVariant's conversion, so the string "12" reads as 12 and
    // text that is no number reads as 0. Use containsValue to tell a stored 0 from a missing key.
    return m_fields.value(key).toLongLong();
}

double ArchivedObject::decodeDouble(const QString& key) const
{
    return m_fields.value(key).toDouble();
}

bool ArchivedObject::decodeBool(const QString& key) const
{
    return m_fields.value(key).toBool();
}

QString ArchivedObject::decodeString(const QString& key) const
{
    const QVariant value = m_fields.value(key);
    // Strict, unlike the number readers: a stored number is not turned into text but reads as an
    // empty string.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QByteArray ArchivedObject::decodeData(const QString& key) const
{
    const QVariant value = m_fields.value(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

std::optional<ArchivedObject> ArchivedObject::decodeObject(const QString& key) const
{
    const QVariant value = m_fields.value(key);
    if (!isTaggedObject(value))
        return std::nullopt;
    return fromMap(value.toMap());
}

QVariantMap ArchivedObject::toMap() const
{
    QVariantMap map = m_fields;
    map.insert(kClassKey, m_className);
    return map;
}

std::optional<ArchivedObject> ArchivedObject::fromMap(const QVariantMap& map)
{
    const QVariant tag = map.value(kClassKey);
    if (tag.typeId() != QMetaType::QString || tag.toString().isEmpty())
        return std::nullopt;
    ArchivedObject object(tag.toString());
    object.m_fields = map;
    // The tag lives in m_className from here on, so fields() does not list it and toMap puts it
    // back.
    object.m_fields.remove(kClassKey);
    return object;
}

QByteArray KeyedArchive::archive(const ArchivedObject& object)
{
    const QVariantMap envelope{
        {kArchiverKey, kArchiverName},
        {kVersionKey, kVersion},
        {kTopKey, object.toMap()},
    };
    return PropertyList::write(envelope, PropertyList::Format::Binary);
}

std::optional<ArchivedObject> KeyedArchive::unarchive(const QByteArray& bytes, const QSet<QString>& allowedClasses,
                                                      QString* error)
{
    QString why;
    const QVariant root = PropertyList::read(bytes, &why);
    if (!root.isValid())
        return refuse(error, QStringLiteral("not an archive (%1)").arg(why));
    if (root.typeId() != QMetaType::QVariantMap)
        return refuse(error, QStringLiteral("not an archive (top level is not a dictionary)"));
    const QVariantMap envelope = root.toMap();
    if (envelope.value(kArchiverKey).toString() != kArchiverName)
        return refuse(error, QStringLiteral("not an archive of this application"));
    const QVariant version = envelope.value(kVersionKey);
    // A missing version converts to 0 and is refused like any other value that does not convert to
    // 1.
    if (version.toInt() != kVersion)
        return refuse(error, QStringLiteral("archive version %1 is not supported").arg(version.toString()));
    const QVariant top = envelope.value(kTopKey);
    if (!isTaggedObject(top))
        return refuse(error, QStringLiteral("archive holds no object"));
    QString offending;
    // Must come before the object is handed out, because decodeObject checks no classes later. On
    // success the error text is left untouched.
    if (!classesAllowed(top, allowedClasses, &offending))
        return refuse(error, QStringLiteral("archive holds an object of class \"%1\", which is not accepted here").arg(offending));
    auto object = ArchivedObject::fromMap(top.toMap());
    if (!object)
        return refuse(error, QStringLiteral("archive object has no class name"));
    return object;
}

} // namespace orvane
