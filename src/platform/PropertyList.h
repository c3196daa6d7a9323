#pragma once
// Property lists (XML and binary) to and from QVariant, through libplist.
//
// Types: dictionary <-> QVariantMap (string keys; a QVariantHash is written as one too), array <-> QVariantList (a QStringList is written
// as an array), string <-> QString, data <-> QByteArray, boolean <-> bool, real <-> double (float
// is written as real), date <-> QDateTime (UTC), integer <-> int when it fits, otherwise qlonglong
// (unsigned values are written as they are; libplist 2.2 keeps integers as 64-bit patterns, so a
// value above INT64_MAX reads back negative).
//
// Property lists come from users' files and from peers: malformed, truncated or too deeply nested
// input gives an invalid QVariant, an error text and one log line, never a crash.

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace orvane {

class PropertyList {
public:
    enum class Format { Xml, Binary };

    // Nesting deeper than this is refused on reading and writing.
    static constexpr int kMaxDepth = 256;

    // Reads either format (binary is recognised by its "bplist00" header).
    static QVariant read(const QByteArray& bytes, QString* error = nullptr);
    // An invalid QVariant when the value (or anything inside it) has no property-list form.
    static QByteArray write(const QVariant& value, Format format, QString* error = nullptr);

    static QVariant readFile(const QString& path, QString* error = nullptr);
    // Replaces the file atomically (a partly written file never takes the old one's place).
    static bool writeFile(const QString& path, const QVariant& value, Format format, QString* error = nullptr);

    static bool isBinary(const QByteArray& bytes);
};

} // namespace orvane
