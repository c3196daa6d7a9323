/*
 * Stores a colour, an image or a block of bytes as a one-object keyed archive and reads it back.
 * Each pair of methods agrees on a class name and field keys, and each reader accepts just its own
 * class. KeyedArchive::unarchive reports envelope errors itself; the local refuse reports bad
 * contents, so the error text is set once for either kind.
 */
#include "platform/NonKeyedArchive.h"

#include "platform/KeyedArchive.h"
#include "platform/PlatformLog.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

const QString kColorClass = QStringLiteral("Color");
const QString kImageClass = QStringLiteral("Image");
const QString kDataClass = QStringLiteral("Data");
const QString kColorSpaceKey = QStringLiteral("space");
const QString kComponentsKey = QStringLiteral("components");
const QString kPngKey = QStringLiteral("png");
const QString kBytesKey = QStringLiteral("bytes");
const QString kRgbSpace = QStringLiteral("rgb");

std::nullopt_t refuse(QString* error, const QString& message)
{
    qCWarning(orvanePlatform, "archive: %s", qUtf8Printable(message));
    if (error)
        *error = message;
    return std::nullopt;
}

} // namespace

QByteArray NonKeyedArchive::archiveColor(const QColor& color)
{
    // Colours held in another form, such as HSV, are converted first, because the reader accepts
    // only the rgb space.
    const QColor rgb = color.toRgb();
    ArchivedObject object(kColorClass);
    object.encode(kColorSpaceKey, kRgbSpace);
    object.encode(kComponentsKey, QVariantList{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()});
    return KeyedArchive::archive(object);
}

std::optional<QColor> NonKeyedArchive::unarchiveColor(const QByteArray& bytes, QString* error)
{
    const auto object = KeyedArchive::unarchive(bytes, {kColorClass}, error);
    if (!object)
        return std::nullopt;
    if (object->decodeString(kColorSpaceKey) != kRgbSpace)
        return refuse(error, QStringLiteral("colour in an unknown colour space"));
    const QVariant components = object->decodeValue(kComponentsKey);
    const QVariantList list = components.toList();
    if (components.typeId() != QMetaType::QVariantList || list.size() != 4)
        return refuse(error, QStringLiteral("colour needs four components"));
    float values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const double v = list[i].toDouble(&ok);
        // Has to come before the clamp, which would let NaN through and turn infinity into a valid
        // 0 or 1.
        if (!ok || !std::isfinite(v))
            return refuse(error, QStringLiteral("colour component is not a number"));
        // Finite values out of range are pulled in rather than refused: 1.5 becomes 1.0 and -0.2
        // becomes 0.0.
        values[i] = float(std::clamp(v, 0.0, 1.0));
    }
    return QColor::fromRgbF(values[0], values[1], values[2], values[3]);
}

QByteArray NonKeyedArchive::archiveImage(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A null image skips encoding and leaves the PNG bytes empty, which the reader turns back into
    // a null image. A failed save must therefore not go on to archive its bytes; it returns an
    // empty array instead.
    if (!image.isNull() && !image.save(&buffer, "PNG")) {
        qCWarning(orvanePlatform, "archive: cannot encode image as PNG");
        return {};
    }
    ArchivedObject object(kImageClass);
    object.encode(kPngKey, png);
    return KeyedArchive::archive(object);
}

std::optional<QImage> NonKeyedArchive::unarchiveImage(const QByteArray& bytes, QString* error)
{
    // Callers must tell two results apart: no value means the archive was refused, while a value
    // may still hold a null image.
    const auto object = KeyedArchive::unarchive(bytes, {kImageClass}, error);
    if (!object)
        return std::nullopt;
    const QByteArray png = object->decodeData(kPngKey);
    if (png.isEmpty())
        return QImage(); // an archived null image
    QImage image;
    if (!image.loadFromData(png, "PNG"))
        return refuse(error, QStringLiteral("image data is not a readable PNG"));
    return image;
}

QByteArray NonKeyedArchive::archiveData(const QByteArray& data)
{
    ArchivedObject object(kDataClass);
    object.encode(kBytesKey, data);
    return KeyedArchive::archive(object);
}

std::optional<QByteArray> NonKeyedArchive::unarchiveData(const QByteArray& bytes, QString* error)
{
    const auto object = KeyedArchive::unarchive(bytes, {kDataClass}, error);
    if (!object)
        return std::nullopt;
    // decodeData answers an empty array for a missing or mistyped field, just as for stored empty
    // data, so the type is tested first.
    if (object->decodeValue(kBytesKey).typeId() != QMetaType::QByteArray)
        return refuse(error, QStringLiteral("data archive holds no bytes"));
    return object->decodeData(kBytesKey);
}

} // namespace orvane
