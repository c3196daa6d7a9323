/*
 * Converts between QVariant trees and libplist node trees, and moves them to and from bytes and
 * files. Reading checks the bytes, lets libplist parse them, then toVariant copies the nodes into
 * Qt values; writing has fromVariant build a node tree for libplist to serialise. Both walks
 * recurse with a depth count. Failures go through fail, which logs and fills the optional error
 * text, so an outer function that gets a null, empty or invalid result from an inner one passes it
 * on without logging again.
 */
#include "platform/PropertyList.h"

#include "platform/ipc/BinaryPlistStrings.h"

#include <QRegularExpression>

#include "platform/PlatformLog.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace orvane {

namespace {

// Frees a node together with all its children, so only the root of a tree may be held this way; a
// node already added to a container belongs to that container.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// Returns false in every case, so a caller can report and set its result in one statement. The log
// line is written even when the caller passed no error pointer.
bool fail(QString* error, const QString& message)
{
    qCWarning(orvanePlatform, "property list: %s", qUtf8Printable(message));
    if (error)
        *error = message;
    return false;
}

// Copies a node and its children into Qt values; the node stays the caller's. The caller sets *ok
// to true beforehand and this function only ever clears it, which stops the loops at every level.
// After a failure the returned containers may be partly filled and must be discarded, as read
// does.
QVariant toVariant(plist_t node, int depth, QString* error, bool* ok)
{
    // The root is depth 0, so a value at depth 256 still passes and one at 257 is refused.
    if (depth > PropertyList::kMaxDepth) {
        *ok = fail(error, QStringLiteral("nested too deeply"));
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t raw = 0;
        plist_get_uint_val(node, &raw);
        // Negative numbers arrive as 64-bit patterns: 2^64 - 5 becomes -5 here and then fits an
        // int. 3000000000 is above INT_MAX and stays a qint64.
        const auto value = static_cast<qint64>(raw);
        if (value >= INT_MIN && value <= INT_MAX)
            return int(value);
        return value;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        // By pointer and length: libplist's copying getter aborts on a string holding a NUL, which
        // any file can contain.
        uint64_t length = 0;
        // The text belongs to the node, so it is copied by fromUtf8 and not freed here.
        const char* text = plist_get_string_ptr(node, &length);
        return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // Takes a deep copy, because libplist allocated the buffer for the caller and it is freed
        // on the next line.
        QByteArray value(bytes ? bytes : "", bytes ? qsizetype(length) : 0);
        std::free(bytes);
        return value;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Microseconds are cut to milliseconds: sec -2 with usec 500000 gives -2000 + 500, or 1.5
        // seconds before the reference date.
        return referenceDate().addMSecs(qint64(sec) * 1000 + usec / 1000);
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        // A UID becomes a plain unsigned number, so writing the value back produces an integer
        // node and not a UID.
        return QVariant::fromValue<qulonglong>(value);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(count);
        for (uint32_t i = 0; i < count && *ok; ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1, error, ok));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it && *ok) {
            char* key = nullptr;
            plist_t value = nullptr;
            // The key is a copy to be freed here on both paths, while the value still belongs to
            // the dictionary. A null value marks the end of the iteration.
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            map.insert(QString::fromUtf8(key ? key : ""), toVariant(value, depth + 1, error, ok));
            std::free(key);
        }
        std::free(it);
        return map;
    }
    default:
        *ok = fail(error, QStringLiteral("unsupported node type"));
        return {};
    }
}

// Builds a new node that the caller owns until a container or a PlistPtr takes it. Null means the
// value, or something inside it, was refused; the level that refused it has already reported why,
// so outer levels just return null.
plist_t fromVariant(const QVariant& value, int depth, QString* error)
{
    if (depth > PropertyList::kMaxDepth) {
        fail(error, QStringLiteral("value nested too deeply"));
        return nullptr;
    }
    // Chooses by the stored type and attempts no conversion, so an invalid QVariant or a type not
    // listed ends in the default branch, even if Qt could turn it into a string.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Sign extension keeps negative values intact: -1 is stored with all 64 bits set, and
        // toVariant casts it back to -1.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = referenceDate().msecsTo(value.toDateTime());
        // Rounds down, not towards zero, so the fraction is never negative. For -1500 ms, (1500 +
        // 999) / 1000 is 2, giving sec -2 and a remainder of 500 ms, written as 500000
        // microseconds.
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        // libplist takes 32-bit seconds, which reach about 68 years either side of 2001.
        if (sec < INT32_MIN || sec > INT32_MAX) {
            fail(error, QStringLiteral("date out of range"));
            return nullptr;
        }
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // Owns the unfinished dictionary, so a refused item further in frees everything built so
        // far. release() gives up that ownership on success.
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t item = fromVariant(it.value(), depth + 1, error);
            if (!item)
                return nullptr;
            // The dictionary takes over the item, which must not be freed separately afterwards.
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item);
        }
        return dict.release();
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        PlistPtr array(plist_new_array());
        const QVariantList list = value.toList();
        for (const QVariant& element : list) {
            plist_t item = fromVariant(element, depth + 1, error);
            if (!item)
                return nullptr;
            plist_array_append_item(array.get(), item);
        }
        return array.release();
    }
    default:
        fail(error, QStringLiteral("no property-list form for a value of type %1")
                        .arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "invalid")));
        return nullptr;
    }
}

} // namespace

// Looks at the header alone; a true result does not mean that the rest will parse.
bool PropertyList::isBinary(const QByteArray& bytes)
{
    return bytes.startsWith("bplist00");
}

QVariant PropertyList::read(const QByteArray& bytes, QString* error)
{
    if (bytes.isEmpty()) {
        fail(error, QStringLiteral("empty input"));
        return {};
    }
    // libplist takes the length as 32 bits, and the casts below would cut a larger size short.
    if (bytes.size() > qsizetype(UINT32_MAX)) {
        fail(error, QStringLiteral("input too large"));
        return {};
    }
    // libplist stops with an assertion on a string holding a NUL: such input is refused first.
    if (isBinary(bytes)
            ? orvane::ipc::binaryPlistHasNulString(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()))
            : QRegularExpression(QStringLiteral("&#(x0*|0+);")).match(QString::fromLatin1(bytes)).hasMatch()) {
        fail(error, QStringLiteral("a string holds a NUL character"));
        return {};
    }
    plist_t root = nullptr;
    if (isBinary(bytes))
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    // Takes ownership straight after parsing, so the tree is freed on every return below. The
    // converted value holds its own copies and outlives it.
    PlistPtr owner(root);
    if (!root) {
        fail(error, isBinary(bytes) ? QStringLiteral("malformed binary property list")
                                    : QStringLiteral("malformed XML property list"));
        return {};
    }
    bool ok = true;
    QVariant value = toVariant(root, 0, error, &ok);
    // A failure deep inside leaves a partly filled value, which is dropped here so the caller
    // never sees half a list.
    return ok ? value : QVariant();
}

// The root may be any supported type, not just a dictionary. An empty result always means failure,
// which is what writeFile tests for.
QByteArray PropertyList::write(const QVariant& value, Format format, QString* error)
{
    PlistPtr root(fromVariant(value, 0, error));
    if (!root)
        return {};
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary)
        plist_to_bin(root.get(), &out, &length);
    else
        plist_to_xml(root.get(), &out, &length);
    if (!out) {
        fail(error, QStringLiteral("libplist could not serialise the value"));
        return {};
    }
    // Copies libplist's buffer so that it can go back through the release function matching the
    // format.
    QByteArray bytes(out, qsizetype(length));
    if (format == Format::Binary)
        plist_to_bin_free(out);
    else
        plist_to_xml_free(out);
    return bytes;
}

QVariant PropertyList::readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return {};
    }
    // Collects the reason locally so the path can be put in front of it. read has already logged
    // the failure, so nothing is logged again here.
    QString why;
    QVariant value = read(file.readAll(), &why);
    if (!value.isValid() && error)
        *error = QStringLiteral("%1: %2").arg(path, why);
    return value;
}

bool PropertyList::writeFile(const QString& path, const QVariant& value, Format format, QString* error)
{
    const QByteArray bytes = write(value, format, error);
    if (bytes.isEmpty())
        return false;
    // The bytes are complete before the file is touched. If opening, writing or committing fails,
    // the save file is dropped uncommitted and the old file stays.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

} // namespace orvane
