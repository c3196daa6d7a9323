#pragma once
// Typed reading and writing of state dictionaries (devices, sources, recorders, palettes and
// windows keep their state in them; layouts and saved sources are these dictionaries written as
// property lists).
//
// How each kind is stored:
//   unsigned int, int, four-character code, bool, float -> a number (a four-character code as a
//       plain unsigned number: 'dvc ' is 1685480224)
//   rectangle -> its text form "{{x, y}, {w, h}}"
//   colour, image, data -> data made by NonKeyedArchive
//   timecode -> data made by KeyedArchive (KTMFTimeCodeDescription::archivedData)
// A getter reads what the setter of the same kind wrote. Numbers convert between kinds the way
// stored numbers always have: a real read as an integer is truncated, any non-zero number is true,
// and a numeric string reads as its number. Missing keys read as 0, 0.0, false, the zero
// rectangle, or std::nullopt.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class KTMFTimeCodeDescription;

struct EncodingDict {
    static uint32_t unsignedIntValueForKey(const QVariantMap& dict, const QString& key);
    static int32_t intValueForKey(const QVariantMap& dict, const QString& key);
    static uint32_t ostypeValueForKey(const QVariantMap& dict, const QString& key);
    static float floatValueForKey(const QVariantMap& dict, const QString& key);
    static bool boolValueForKey(const QVariantMap& dict, const QString& key);
    // The stored string; empty when missing or not a string.
    static QString stringValueForKey(const QVariantMap& dict, const QString& key);
    static QRectF rectValueForKey(const QVariantMap& dict, const QString& key);
    static std::optional<QColor> colorValueForKey(const QVariantMap& dict, const QString& key);
    static std::optional<QImage> imageValueForKey(const QVariantMap& dict, const QString& key);
    static std::optional<QByteArray> dataValueForKey(const QVariantMap& dict, const QString& key);
    // nullptr when missing or not a timecode archive (the unarchiver logs why).
    static std::shared_ptr<KTMFTimeCodeDescription> KTMFTimeCodeDescriptionForKey(const QVariantMap& dict, const QString& key);
    static bool hasKey(const QVariantMap& dict, const QString& key) { return dict.contains(key); }

    static void setNSNumberWithUnsignedInt(QVariantMap& dict, uint32_t value, const QString& key);
    static void setNSNumberWithInt(QVariantMap& dict, int32_t value, const QString& key);
    static void setNSNumberWithOSType(QVariantMap& dict, uint32_t value, const QString& key);
    static void setNSNumberWithBool(QVariantMap& dict, bool value, const QString& key);
    static void setNSNumberWithFloat(QVariantMap& dict, float value, const QString& key);
    static void setNSRect(QVariantMap& dict, const QRectF& value, const QString& key);
    static void setNSColor(QVariantMap& dict, const QColor& value, const QString& key);
    static void setNSImage(QVariantMap& dict, const QImage& value, const QString& key);
    // The data is archived, not stored as it is: read it back with dataValueForKey.
    static void setNSData(QVariantMap& dict, const QByteArray& value, const QString& key);
    // Hours, minutes, seconds, frames, rate code and source name; the drop flag follows the code
    // when read back.
    static void setKTMFTimeCodeDescription(QVariantMap& dict, const KTMFTimeCodeDescription& value, const QString& key);
};
