/*
 * Paints the parts of the dark controls. Most functions derive an inset rectangle, turn it into a
 * path, fill that with a gradient and stroke a thin outline over it. No state is kept between
 * calls, and a function that changes the painter's settings saves and restores them, so callers
 * can draw several parts in a row with one painter. The sign of the gradient angle tells raised
 * from pressed.
 */
#include "controls/DarkDrawing.h"

#include "controls/DarkTheme.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace darkdraw {

namespace {

constexpr qreal kTitleShadowOffset = 1.5;
// Passed to fillGradient for control drawings. With it, -90 puts the first colour at the bottom,
// as 90 does for the y-up drawing in drawHeaderCorner.
constexpr bool kControlAnglesAreYDown = true;

// Grows the rectangle outwards to whole pixels: a span from 2.5 to 12.5 becomes 2 to 13.
QRectF integral(const QRectF& r)
{
    return QRectF(r.toAlignedRect());
}

void strokePath(QPainter& painter, const QPainterPath& path, const QColor& color)
{
    painter.save();
    // drawPath also fills with the current brush, which would cover the gradient beneath.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1.0));
    painter.drawPath(path);
    painter.restore();
}

} // namespace

QColor controlTitleColor(bool enabled)
{
    return enabled ? QColor(Qt::white) : darkWhite(0.4);
}

void drawTitleWithShadow(QPainter& painter, const QRectF& rect, const QString& title, const QFont& font,
                         const QColor& color, Qt::Alignment alignment)
{
    if (title.isEmpty())
        return;
    KTTextAttributes attrs;
    attrs.font = font;
    attrs.alignment = alignment;
    attrs.color = QColor(0, 0, 0, 200); // a soft, slightly blurred black
    // The shadow goes first so that the title lies over it. Both passes share font and alignment.
    drawText(painter, rect.translated(kTitleShadowOffset, kTitleShadowOffset), title, attrs);
    attrs.color = color;
    drawText(painter, rect, title, attrs);
}

void drawButtonBody(QPainter& painter, const QRectF& frame, bool isDefault, bool pressed)
{
    // An 80 x 24 frame at the origin gives a 74 x 18 body at (3, 3).
    const QRectF body = integral(frame.adjusted(3, 3, -3, -3));
    const QPainterPath path = bezierPathWithRoundedRect(body, 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QGradientStops stops = isDefault ? QGradientStops{{0.0, darkWhite(0.4)}, {1.0, darkWhite(0.58)}}
                                           : orvaneDarkGradient();
    fillGradient(painter, path, stops, pressed ? 90 : -90, kControlAnglesAreYDown);
    strokePath(painter, path, darkWhite(0.3));
    painter.restore();
}

void drawCheckBox(QPainter& painter, const QRectF& imageFrame, bool enabled, bool pressed, bool checked,
                  bool isDefault)
{
    const QRectF r = imageFrame.adjusted(2, 2, -2, -2);
    const QPainterPath box = bezierPathWithRoundedRect(integral(r), 3);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The angles run opposite to those of drawButtonBody: 90 at rest, -90 while pressed.
    const qreal angle = pressed ? -90 : 90;
    // Disabled is tested before default, so a disabled default box gets the flat fill and no tint.
    if (!enabled)
        painter.fillPath(box, darkWhite(0.1));
    else if (isDefault)
        fillGradient(painter, box, orvaneDarkGradientWithTint(QColor(Qt::blue)), angle, kControlAnglesAreYDown);
    else
        fillGradient(painter, box, orvaneDarkGradient(), angle, kControlAnglesAreYDown);
    strokePath(painter, box, enabled ? darkWhite(0.5) : darkWhite(0.2));
    if (checked)
        drawText(painter, r, QString(QChar(0x221A)),
                 enabled ? KTDarkControlTextAttributes() : KTDarkControlDisabledTextAttributes());
    painter.restore();
}

void drawPopUpBody(QPainter& painter, const QRectF& frame, bool enabled)
{
    // With a whole-numbered frame the half pixel centres the one-wide outline on a pixel row or
    // column, which keeps it sharp.
    const QRectF b = frame.adjusted(2.5, 2.5, -2.5, -2.5);
    const QPainterPath body = bezierPathWithRoundedRect(b, 3);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    fillGradient(painter, body, orvaneDarkGradient(), -90, kControlAnglesAreYDown);
    strokePath(painter, body, enabled ? darkWhite(0.4) : darkWhite(0.25));

    // Measured from the view's origin, as the cell frame starts there.
    const qreal s = b.height() / 4;
    // For a 100 x 26 frame at the origin, b is 95 x 21 and s is 5.25. The arrows start at x 83,
    // the upper one spanning y 5.25 to 10.5 and the lower one 13 to 18.25.
    const qreal x = b.width() - 12;
    QPainterPath arrows = bezierPathWithTriangleInRect(QRectF(x, s, s, s), KTMaxYEdge);
    arrows.closeSubpath();
    QPainterPath down = bezierPathWithTriangleInRect(QRectF(x, b.y() + b.height() - 2 * s, s, s), KTMinYEdge);
    down.closeSubpath();
    // Joined as a second subpath, so one fill paints both arrows.
    arrows.addPath(down);
    painter.fillPath(arrows, enabled ? darkWhite(0.5) : darkWhite(0.25));
    painter.restore();
}

void drawSliderBar(QPainter& painter, const QRectF& r, bool horizontal)
{
    // The bar is 6 thick, centred across the rectangle and 2 short at each end: 100 x 22
    // horizontal gives 96 x 6 at y 8.
    const QRectF bar = horizontal ? QRectF(r.x() + 2, r.y() + (r.height() - 6) / 2, r.width() - 4, 6)
                                  : QRectF(r.x() + (r.width() - 6) / 2, r.y() + 2, 6, r.height() - 4);
    // A rectangle no longer than 4 leaves nothing to draw. This returns before the save, so no
    // restore is owed.
    if (bar.width() <= 0 || bar.height() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    fillGradient(painter, bezierPathWithRoundedRect(bar, 3), orvaneDarkGradient(), 90, kControlAnglesAreYDown);
    painter.restore();
}

void drawSliderKnob(QPainter& painter, const QRectF& k, bool enabled)
{
    // Only the centre of the rectangle counts; its size does not change the knob.
    const QRectF circle(k.center().x() - 6, k.center().y() - 6, 12, 12);
    QPainterPath path;
    path.addEllipse(circle);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow: two pixels right and down, softened by a second, wider translucent disc.
    QPainterPath shadow;
    // This disc is 14 across and reaches 9 pixels right of and below the knob's centre, so a
    // tighter clip cuts the shadow. Where it lies under the 12-wide disc, alphas 60 and 120 add up
    // to about 0.6 opacity.
    shadow.addEllipse(circle.translated(2, 2).adjusted(-1, -1, 1, 1));
    painter.fillPath(shadow, QColor(0, 0, 0, 60));
    painter.fillPath(path.translated(2, 2), QColor(0, 0, 0, 120));
    fillGradient(painter, path, orvaneDarkGradient(), -90, kControlAnglesAreYDown);
    strokePath(painter, path, enabled ? darkWhite(0.4) : darkWhite(0.2));
    painter.restore();
}

void drawTextFieldBody(QPainter& painter, const QRectF& f, bool bezeled)
{
    painter.save();
    if (!bezeled) {
        painter.fillRect(f, darkWhite(0.1));
        // The save above has already run, so this early return needs its own restore.
        painter.restore();
        return;
    }
    // The half-pixel origin and whole size centre each outline edge on a single pixel row or
    // column instead of spreading it over two.
    const QRectF body(std::floor(f.x()) + 0.5, std::floor(f.y()) + 0.5, std::round(f.width()), std::round(f.height()));
    const QPainterPath path = bezierPathWithRoundedRect(body, 1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, darkWhite(0.1));
    strokePath(painter, path, KTDarkObjectOutlineColor());
    painter.restore();
}

void drawScrollerSlot(QPainter& painter, const QRectF& slot, bool vertical)
{
    const QGradientStops stops{{0.0, darkWhite(0.1)}, {0.2, darkWhite(0.05)}, {0.8, darkWhite(0.07)}, {1.0, darkWhite(0.3)}};
    // The gradient runs across the bar's thickness: left to right in a vertical bar, top to bottom
    // or back in a horizontal one.
    fillGradient(painter, slot, stops, vertical ? 0 : 90, kControlAnglesAreYDown);
}

QRectF scrollerKnobPathRect(const QRectF& part, bool vertical)
{
    // The 2 comes off the two ends along the travel. A vertical part of 15 x 40 ends up 9 x 36
    // after both insets.
    QRectF k = vertical ? part.adjusted(0, 2, 0, -2) : part.adjusted(2, 0, -2, 0);
    // Legacy scrollers only (there are no overlay scrollers here): inset 3 at left and right.
    return k.adjusted(3, 0, -3, 0);
}

void drawScrollerKnob(QPainter& painter, const QRectF& part, bool vertical)
{
    const QRectF k = scrollerKnobPathRect(part, vertical);
    // The insets can use up a tiny part: a vertical one no higher than 4 or no wider than 6 draws
    // nothing.
    if (k.width() <= 0 || k.height() <= 0)
        return;
    const QPainterPath path = bezierPathWithRoundedRect(k, k.width() / 2 - 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, darkWhite(0.5, 0.5));
    strokePath(painter, path, darkWhite(0.5, 0.5));
    painter.restore();
}

void drawHeaderSection(QPainter& painter, const QRectF& f, bool highlighted)
{
    if (highlighted)
        fillGradient(painter, f, orvaneDarkGradientWithTint(QColor::fromRgbF(0.2, 0.3, 0.6, 0.2)), 90,
                     kControlAnglesAreYDown);
    else
        fillGradient(painter, f, orvaneDarkGradient(), -90, kControlAnglesAreYDown);
    // Drawn after the gradient to stay visible. A section 100 wide at x 0 gets its lines in
    // columns 98 and 99, so neighbouring sections are parted by one pair.
    painter.fillRect(QRectF(f.x() + f.width() - 2, f.y(), 1, f.height()), darkWhite(0.1));
    painter.fillRect(QRectF(f.x() + f.width() - 1, f.y(), 1, f.height()), darkWhite(0.4));
}

void drawHeaderCorner(QPainter& painter, const QRectF& rect)
{
    // Drawn as a plain (y-up) view: 90 puts the first colour at the bottom.
    fillGradient(painter, rect, orvaneDarkGradient(), 90, false);
}

void drawColorWell(QPainter& painter, const QRectF& bounds, const QColor& color, bool active)
{
    painter.save();
    // Source mode replaces the pixels, alpha included; painting transparent in the normal mode
    // would change nothing. The normal mode must be back before the frame and swatch are drawn.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF frame = bounds.adjusted(1, 1, -1, -1);
    if (active)
        painter.fillRect(frame, darkWhite(0.5));
    else
        fillGradient(painter, frame, orvaneDarkGradient(), -90, kControlAnglesAreYDown);
    // Bounds of 44 x 24 leave a 36 x 16 swatch with 3 pixels of frame around it. A translucent
    // colour lets the frame show through.
    painter.fillRect(bounds.adjusted(4, 4, -4, -4), color);
    painter.restore();
}

void drawColorCell(QPainter& painter, const QRectF& frame, const QColor& color)
{
    const QRectF r = frame.adjusted(1, 1, -1, -1);
    // The black base keeps a translucent colour from mixing with the row's background.
    painter.fillRect(r, Qt::black);
    painter.fillRect(r, color);
}

QImage stepperImage(bool up)
{
    QImage image(7, 7, QImage::Format_ARGB32_Premultiplied);
    // A new QImage is uninitialised, so the area around the triangle has to be cleared.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The images were y-up: "base on the minimum-y edge" was the bottom, which is Qt's maximum y.
    QPainterPath path = bezierPathWithTriangleInRect(QRectF(0, 0, 7, 7), up ? KTMaxYEdge : KTMinYEdge);
    path.closeSubpath();
    painter.fillPath(path, darkWhite(0.5));
    return image;
}

} // namespace darkdraw
