#pragma once
// Colours, images and data objects stored inside state dictionaries and user defaults. They use the
// same envelope as the keyed archive (see KeyedArchive.h), with the classes "Color", "Image" and
// "Data". A colour keeps its red, green, blue and alpha components (as doubles in 0..1); an image
// is kept as PNG. Bad input gives std::nullopt, an error text and a log line.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

namespace orvane {

class NonKeyedArchive {
public:
    static QByteArray archiveColor(const QColor& color);
    static std::optional<QColor> unarchiveColor(const QByteArray& bytes, QString* error = nullptr);

    static QByteArray archiveImage(const QImage& image);
    static std::optional<QImage> unarchiveImage(const QByteArray& bytes, QString* error = nullptr);

    static QByteArray archiveData(const QByteArray& data);
    static std::optional<QByteArray> unarchiveData(const QByteArray& bytes, QString* error = nullptr);
};

} // namespace orvane
