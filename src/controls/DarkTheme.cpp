/*
 * Supplies the dark look's greys, text styles and stop lists, and the paths and fills that use
 * them. Every text style passes through one local helper, so the styles differ only in font,
 * colour and alignment. A stop list holds positions and colours but no direction: fillGradient
 * adds that by laying a line across the shape's bounds, so one list serves shapes of different
 * sizes. drawText and textBounds form a pair that has to elide and align alike, because the second
 * predicts what the first paints.
 */
#include "controls/DarkTheme.h"

#include "controls/FlipGeometry.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

QColor darkWhite(qreal level, qreal alpha)
{
    return QColor::fromRgbF(level, level, level, alpha);
}

QColor KTDarkHighlightColor() { return QColor::fromRgbF(0.15, 0.2, 0.4); }
QColor KTDarkObjectSelectedOutlineColor() { return darkWhite(0.7); }
QColor KTDarkObjectOutlineColor() { return darkWhite(0.3); }
QColor KTDarkTextColor() { return QColor(Qt::white); }
QColor KTDarkDisabledTextColor() { return darkWhite(0.6); }

QFont systemFontOfPixelSize(int pixels, bool bold)
{
    // setPixelSize replaces the point size that the system font came with, so the result does not
    // scale with the logical DPI.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

namespace {

KTTextAttributes attributes(const QFont& font, const QColor& color, Qt::Alignment alignment)
{
    KTTextAttributes result;
    result.font = font;
    result.color = color;
    result.alignment = alignment;
    result.elide = Qt::ElideRight;
    return result;
}

QFont smallBold() { return systemFontOfPixelSize(kSmallSystemFontPixels, true); }

// Location of the hard step and of the colour right after it.
constexpr qreal kStep = 0.55;
// Const rather than constexpr, because std::nextafter cannot be used in constant expressions
// before C++23.
const qreal kAfterStep = std::nextafter(kStep, 1.0);

QGradientStops fourStops(const QColor& a, const QColor& b, const QColor& c, const QColor& d)
{
    return {{0.0, a}, {kStep, b}, {kAfterStep, c}, {1.0, d}};
}

QGradientStops twoStops(const QColor& a, const QColor& b)
{
    return {{0.0, a}, {1.0, b}};
}

} // namespace

KTTextAttributes KTTitleTextAttributes() { return attributes(smallBold(), Qt::white, Qt::AlignHCenter); }
KTTextAttributes KTDarkControlTextAttributes() { return attributes(smallBold(), KTDarkTextColor(), Qt::AlignHCenter); }
KTTextAttributes KTDarkControlDisabledTextAttributes()
{
    return attributes(smallBold(), KTDarkDisabledTextColor(), Qt::AlignHCenter);
}
// Starts from the platform's title font and leaves its weight alone, unlike the other styles,
// which set bold explicitly.
KTTextAttributes KTDarkTitleBarTextAttributes()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setPixelSize(kTitleBarFontPixels);
    return attributes(font, Qt::white, Qt::AlignHCenter);
}
KTTextAttributes KTGratsTextAttributes() { return attributes(smallBold(), Qt::white, Qt::AlignLeft); }
KTTextAttributes KTGratsTextRightAlignedAttributes() { return attributes(smallBold(), Qt::white, Qt::AlignRight); }
KTTextAttributes KTGratsTextLeftAlignedAttributes() { return attributes(smallBold(), Qt::white, Qt::AlignLeft); }
KTTextAttributes KTGratsTextCenteredAttributes() { return attributes(smallBold(), Qt::white, Qt::AlignHCenter); }
KTTextAttributes KTGratsTextScreenShotAttributesWithColor(const QColor& color)
{
    return attributes(smallBold(), color, Qt::AlignLeft);
}
KTTextAttributes KTGratsTextScreenShotRightAlignedAttributesWithColor(const QColor& color)
{
    return attributes(smallBold(), color, Qt::AlignRight);
}
KTTextAttributes KTGratsTextScreenShotLeftAlignedAttributesWithColor(const QColor& color)
{
    return attributes(smallBold(), color, Qt::AlignLeft);
}
KTTextAttributes KTGratsTextScreenShotCenteredAttributesWithColor(const QColor& color)
{
    return attributes(smallBold(), color, Qt::AlignHCenter);
}

void drawText(QPainter& painter, const QRectF& rect, const QString& text, const KTTextAttributes& attrs)
{
    // Elision is measured with attrs.font, so that same font has to be set on the painter below,
    // or the shortened string may not fit the rectangle.
    const QFontMetricsF metrics(attrs.font);
    const QString shown = metrics.elidedText(text, attrs.elide, rect.width());
    painter.save();
    painter.setFont(attrs.font);
    painter.setPen(attrs.color);
    painter.drawText(rect, int(attrs.alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    painter.restore();
}

// Repeats drawText's elision and flags, so a change to either function has to be made in both.
QRectF textBounds(const QRectF& rect, const QString& text, const KTTextAttributes& attrs)
{
    const QFontMetricsF metrics(attrs.font);
    const QString shown = metrics.elidedText(text, attrs.elide, rect.width());
    return metrics.boundingRect(rect, int(attrs.alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

QString KTCautionImagePath() { return QStringLiteral(":/images/smallcautiondark.png"); }

QString KTCautionString()
{
    return QStringLiteral("<img src=\"%1\">").arg(KTCautionImagePath());
}

// The fraction is not clamped: keep it in 0..1 so that each component stays between its two ends.
// For example, 0.2 towards 1.0 at 0.5 gives 0.2 + 0.8 * 0.5 = 0.6.
QColor blendColor(const QColor& from, const QColor& to, qreal f)
{
    auto mix = [f](qreal a, qreal b) { return a + (b - a) * f; };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

QGradientStops orvaneGradient() { return twoStops(darkWhite(0.18), darkWhite(0.33)); }
QGradientStops orvaneTitleBarGradient()
{
    return fourStops(darkWhite(0.08), darkWhite(0.1), darkWhite(0.14), darkWhite(0.3));
}
QGradientStops orvaneExtraDarkGradientHard() { return orvaneTitleBarGradient(); }
QGradientStops orvaneDarkGradient()
{
    return fourStops(darkWhite(0.18), darkWhite(0.12), darkWhite(0.14), darkWhite(0.2));
}
// The greys are those of orvaneDarkGradient times 1.2 (0.18 becomes 0.216). The tint weighs 0.8 at
// both ends and 0.5 around the step, so the middle stays greyer. Alpha is blended too: a tint with
// alpha 0.5 gives 0.6 at the ends and 0.75 in the middle.
QGradientStops orvaneDarkGradientWithTint(const QColor& tint)
{
    return fourStops(blendColor(darkWhite(0.216), tint, 0.8), blendColor(darkWhite(0.144), tint, 0.5),
                     blendColor(darkWhite(0.168), tint, 0.5), blendColor(darkWhite(0.24), tint, 0.8));
}
QGradientStops orvaneExtraDarkGradient() { return twoStops(darkWhite(0.02), darkWhite(0.25)); }

void fillGradient(QPainter& painter, const QPainterPath& path, const QGradientStops& stops, qreal angle,
                  bool angleIsYDown)
{
    // The line is in the painter's logical coordinates, not relative to the shape. On a rectangle
    // 20 high, 90 degrees with angleIsYDown runs from y to y + 20, which puts the first stop at
    // the smallest y; without it the order is reversed.
    const QLineF line = flip::gradientLine(path.boundingRect(), angle, angleIsYDown);
    QLinearGradient gradient(line.p1(), line.p2());
    gradient.setStops(stops);
    painter.fillPath(path, gradient);
}

void fillGradient(QPainter& painter, const QRectF& rect, const QGradientStops& stops, qreal angle,
                  bool angleIsYDown)
{
    QPainterPath path;
    path.addRect(rect);
    fillGradient(painter, path, stops, angle, angleIsYDown);
}

QPainterPath bezierPathWithRoundedRect(const QRectF& rect, qreal cornerRadius)
{
    // Half the shorter side keeps the inset rectangle from turning inside out, and the outer max
    // turns a negative radius into 0, for which each arc shrinks to a corner point.
    const qreal r = std::max<qreal>(0, std::min(cornerRadius, std::min(rect.width(), rect.height()) / 2));
    const QRectF inset = rect.adjusted(r, r, -r, -r);
    const qreal ix = inset.x(), iy = inset.y(), iw = inset.width(), ih = inset.height();
    QPainterPath path;
    // The arcs run from the minimum-x, minimum-y corner through increasing angles, and appendArc's
    // joining lines become the straight edges, so their order matters. A 100 by 20 rectangle at
    // the origin with radius 4 has centres (4, 4), (95, 4), (95, 15) and (4, 15), and spans 0..99
    // by 0..19.
    flip::appendArc(path, QPointF(ix, iy), r, 180, 270);
    flip::appendArc(path, QPointF(ix + iw - 1, iy), r, 270, 360);
    flip::appendArc(path, QPointF(ix + iw - 1, iy + ih - 1), r, 0, 90);
    flip::appendArc(path, QPointF(ix, iy + ih - 1), r, 90, 180);
    path.closeSubpath();
    return path;
}

QPainterPath bezierPathWithTriangleInRect(const QRectF& rect, int edge)
{
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    QPointF start, second, apex;
    switch (edge) {
    case KTMinXEdge: start = {x, y}; second = {x, y + h}; apex = {x + w, y + h / 2}; break;
    case KTMinYEdge: start = {x, y}; second = {x + w, y}; apex = {x + w / 2, y + h}; break;
    case KTMaxXEdge: start = {x + w, y}; second = {x + w, y + h}; apex = {x, y + h / 2}; break;
    case KTMaxYEdge: start = {x, y + h}; second = {x + w, y + h}; apex = {x + w / 2, y}; break;
    default: return {};
    }
    // The side from the apex back to the start is not added, so a stroke would leave it undrawn.
    // KTMinYEdge in a 10 by 6 rectangle at the origin gives (0, 0), (10, 0), (5, 6).
    QPainterPath path(start);
    path.lineTo(second);
    path.lineTo(apex);
    return path;
}
