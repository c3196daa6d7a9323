#pragma once
// The text form of rectangles, points and sizes kept in state dictionaries and layouts:
// "{{x, y}, {w, h}}", "{x, y}" and "{w, h}". Numbers are written in the shortest form that reads
// back to the same double. Reading is lenient: it takes the numbers in order, ignoring braces and
// other characters, and missing numbers are 0 (so "" is the zero rectangle).

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace orvane {

QString stringFromRect(const QRectF& rect);
QRectF rectFromString(const QString& text);

QString stringFromPoint(const QPointF& point);
QPointF pointFromString(const QString& text);

QString stringFromSize(const QSizeF& size);
QSizeF sizeFromString(const QString& text);

} // namespace orvane
