/*
 * Formats rectangles, points and sizes as brace text and reads them back. The writers share number
 * for the digits, and the readers share scanNumbers, which picks out numbers by position and
 * leaves the rest at zero.
 */
#include "platform/RectText.h"

#include <QLocale>

#include <array>
#include <charconv>

namespace orvane {

namespace {

QString number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Scans up to N numbers in order. from_chars ignores the process locale (QApplication sets the
// user's, where the decimal separator may be a comma).
template <size_t N>
std::array<double, N> scanNumbers(const QString& text)
{
    // Zero-filled, so "{5, 6}" read as a rectangle gives 5, 6, 0, 0.
    std::array<double, N> values{};
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    size_t found = 0;
    while (p < end && found < N) {
        // from_chars does not accept a leading plus sign, so it is stepped over.
        const char* start = *p == '+' ? p + 1 : p;
        double value = 0;
        const auto [after, error] = std::from_chars(start, end, value);
        // Where no number starts, the scan moves on one byte. In "{{1, 2}, {3, 4}}" the braces,
        // commas and spaces are passed this way, yielding 1, 2, 3, 4.
        if (error != std::errc() || after == start) {
            ++p;
            continue;
        }
        values[found++] = value;
        p = after;
    }
    return values;
}

} // namespace

QString stringFromRect(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

QRectF rectFromString(const QString& text)
{
    const auto v = scanNumbers<4>(text);
    return QRectF(v[0], v[1], v[2], v[3]);
}

QString stringFromPoint(const QPointF& point)
{
    return QStringLiteral("{%1, %2}").arg(number(point.x()), number(point.y()));
}

QPointF pointFromString(const QString& text)
{
    const auto v = scanNumbers<2>(text);
    return QPointF(v[0], v[1]);
}

QString stringFromSize(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(number(size.width()), number(size.height()));
}

QSizeF sizeFromString(const QString& text)
{
    const auto v = scanNumbers<2>(text);
    return QSizeF(v[0], v[1]);
}

} // namespace orvane
