#pragma once
// Our archive format: an object is a property-list dictionary tagged with its class name, and the
// archive is a binary property list {"$archiver": "OrvaneArchive", "$version": 1, "$top": object}.
// Objects may nest (a field holding another tagged dictionary).
//
// Archives come from users' files and peers, so reading names the classes it accepts: an archive
// whose object (or any nested object) has another class is refused. Bad input gives std::nullopt,
// an error text and a log line.
//
// A class archives itself by filling an ArchivedObject:
//     ArchivedObject obj("KTMFTimeCodeDescription");
//     obj.encode("hours", hours);
//     QByteArray bytes = KeyedArchive::archive(obj);
// and reads itself back from KeyedArchive::unarchive(bytes, {"KTMFTimeCodeDescription"}).

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace orvane {

class ArchivedObject {
public:
    ArchivedObject() = default;
    explicit ArchivedObject(const QString& className) : m_className(className) {}

    const QString& className() const { return m_className; }

    // Values must have a property-list form (numbers, bool, strings, data, dates, lists, maps).
    // Keys beginning with "$" are the format's own and are refused.
    void encode(const QString& key, const QVariant& value);
    void encodeObject(const QString& key, const ArchivedObject& object);

    bool containsValue(const QString& key) const { return m_fields.contains(key); }
    QVariant decodeValue(const QString& key) const { return m_fields.value(key); }
    // Missing keys read as 0, false, empty, as a keyed decoder does.
    qint64 decodeInt(const QString& key) const;
    double decodeDouble(const QString& key) const;
    bool decodeBool(const QString& key) const;
    QString decodeString(const QString& key) const;
    QByteArray decodeData(const QString& key) const;
    std::optional<ArchivedObject> decodeObject(const QString& key) const;

    const QVariantMap& fields() const { return m_fields; }

    // The tagged dictionary form, and back (no class check here; unarchive does that).
    QVariantMap toMap() const;
    static std::optional<ArchivedObject> fromMap(const QVariantMap& map);

private:
    QString m_className;
    QVariantMap m_fields;
};

class KeyedArchive {
public:
    static QByteArray archive(const ArchivedObject& object);
    static std::optional<ArchivedObject> unarchive(const QByteArray& bytes, const QSet<QString>& allowedClasses,
                                                   QString* error = nullptr);
};

} // namespace orvane
