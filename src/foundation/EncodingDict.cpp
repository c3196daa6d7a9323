/*
 * Converts between typed values and the QVariant entries of a state dictionary, keeping no state
 * of its own. The integer getters go through integerOf and then narrow to 32 bits; colours,
 * images, data and timecodes go through archivedBytes and an unarchiver. Each setter fixes the
 * stored type that its getter expects, and replaces what the key held before.
 */
#include "foundation/EncodingDict.h"

#include "foundation/KTMFTimeCodeDescription.h"
#include "platform/NonKeyedArchive.h"
#include "platform/RectText.h"

#include <cmath>
#include <limits>

namespace {

// A stored number as a 64-bit integer, truncating reals toward zero (out-of-range reals clamp).
int64_t integerOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        // Infinity and NaN have no integer value, so they read as 0.
        if (!std::isfinite(real))
            return 0;
        // The limits lie just inside the 64-bit range (about 9.22e18), so the cast below never
        // gets a value it can't hold: 1e19 gives the largest integer instead.
        if (real >= 9.2e18)
            return std::numeric_limits<int64_t>::max();
        if (real <= -9.2e18)
            return std::numeric_limits<int64_t>::min();
        return int64_t(std::trunc(real));
    }
    case QMetaType::QString: {
        bool ok = false;
        const QString text = value.toString().trimmed();
        // Whole numbers are tried first because a double would lose digits beyond 2^53. Other text
        // is read as a real and truncated: "12.7" gives 12, and text that is no number gives 0.
        const qlonglong whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        return integerOf(text.toDouble());
    }
    case QMetaType::ULongLong:
        // Values above the signed maximum wrap to negative, but their low 32 bits, which the
        // unsigned getters keep, stay the same.
        return int64_t(value.toULongLong());
    default:
        // A missing key arrives here as an invalid QVariant and gives 0.
        return value.toLongLong();
    }
}

QByteArray archivedBytes(const QVariantMap& dict, const QString& key)
{
    // A missing key or a value of another type gives empty bytes, so the callers test for the key
    // themselves to tell the two apart.
    const QVariant value = dict.value(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

} // namespace

uint32_t EncodingDict::unsignedIntValueForKey(const QVariantMap& dict, const QString& key)
{
    // Only the low 32 bits are kept: a stored -1 reads as 4294967295.
    return uint32_t(integerOf(dict.value(key)));
}

int32_t EncodingDict::intValueForKey(const QVariantMap& dict, const QString& key)
{
    // The same narrowing, read as signed: a stored 4294967295 comes back as -1.
    return int32_t(integerOf(dict.value(key)));
}

uint32_t EncodingDict::ostypeValueForKey(const QVariantMap& dict, const QString& key)
{
    // A string is read as a number here too, not as four characters: the text "dvc " gives 0,
    // "1685480224" gives the code.
    return uint32_t(integerOf(dict.value(key)));
}

float EncodingDict::floatValueForKey(const QVariantMap& dict, const QString& key)
{
    const QVariant value = dict.value(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().toFloat();
    return value.toFloat();
}

bool EncodingDict::boolValueForKey(const QVariantMap& dict, const QString& key)
{
    const QVariant value = dict.value(key);
    // Reals are compared before integerOf can truncate them: 0.5 is true, though as an integer it
    // would be 0.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return value.toDouble() != 0.0;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // These two words count as true in any letter case. Other text is judged by its number, so
        // "1" is true and "no" is false.
        if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return integerOf(value) != 0;
}

QString EncodingDict::stringValueForKey(const QVariantMap& dict, const QString& key)
{
    const QVariant value = dict.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QRectF EncodingDict::rectValueForKey(const QVariantMap& dict, const QString& key)
{
    return orvane::rectFromString(stringValueForKey(dict, key));
}

std::optional<QColor> EncodingDict::colorValueForKey(const QVariantMap& dict, const QString& key)
{
    // Only a missing key gives nullopt at this point. A key holding something other than bytes
    // goes on to the unarchiver as empty data, and its answer is returned.
    if (!dict.contains(key))
        return std::nullopt;
    return orvane::NonKeyedArchive::unarchiveColor(archivedBytes(dict, key));
}

std::optional<QImage> EncodingDict::imageValueForKey(const QVariantMap& dict, const QString& key)
{
    if (!dict.contains(key))
        return std::nullopt;
    return orvane::NonKeyedArchive::unarchiveImage(archivedBytes(dict, key));
}

std::optional<QByteArray> EncodingDict::dataValueForKey(const QVariantMap& dict, const QString& key)
{
    if (!dict.contains(key))
        return std::nullopt;
    return orvane::NonKeyedArchive::unarchiveData(archivedBytes(dict, key));
}

KTMFTimeCodeDescription::Ptr EncodingDict::KTMFTimeCodeDescriptionForKey(const QVariantMap& dict, const QString& key)
{
    // A missing key stops here and never reaches the unarchiver.
    if (!dict.contains(key))
        return nullptr;
    return KTMFTimeCodeDescription::unarchive(archivedBytes(dict, key));
}

void EncodingDict::setNSNumberWithUnsignedInt(QVariantMap& dict, uint32_t value, const QString& key)
{
    // Stored as unsigned, so values above 2147483647 stay positive in the dictionary.
    dict.insert(key, QVariant::fromValue<uint>(value));
}

void EncodingDict::setNSNumberWithInt(QVariantMap& dict, int32_t value, const QString& key)
{
    dict.insert(key, QVariant::fromValue<int>(value));
}

void EncodingDict::setNSNumberWithOSType(QVariantMap& dict, uint32_t value, const QString& key)
{
    dict.insert(key, QVariant::fromValue<uint>(value));
}

void EncodingDict::setNSNumberWithBool(QVariantMap& dict, bool value, const QString& key)
{
    dict.insert(key, value);
}

void EncodingDict::setNSNumberWithFloat(QVariantMap& dict, float value, const QString& key)
{
    // Stored as a float, not a double, which is why the readers above test for both types.
    dict.insert(key, QVariant::fromValue<float>(value));
}

void EncodingDict::setNSRect(QVariantMap& dict, const QRectF& value, const QString& key)
{
    dict.insert(key, orvane::stringFromRect(value));
}

void EncodingDict::setNSColor(QVariantMap& dict, const QColor& value, const QString& key)
{
    dict.insert(key, orvane::NonKeyedArchive::archiveColor(value));
}

void EncodingDict::setNSImage(QVariantMap& dict, const QImage& value, const QString& key)
{
    dict.insert(key, orvane::NonKeyedArchive::archiveImage(value));
}

void EncodingDict::setNSData(QVariantMap& dict, const QByteArray& value, const QString& key)
{
    dict.insert(key, orvane::NonKeyedArchive::archiveData(value));
}

void EncodingDict::setKTMFTimeCodeDescription(QVariantMap& dict, const KTMFTimeCodeDescription& value, const QString& key)
{
    // This is the timecode's own archive, not a NonKeyedArchive one, so dataValueForKey is not its
    // reader; KTMFTimeCodeDescriptionForKey is.
    dict.insert(key, value.archivedData());
}
