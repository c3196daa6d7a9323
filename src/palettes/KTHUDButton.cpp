/*
 * Paints round HUD buttons in two layers: a shared glossy oval, then a symbol supplied by the
 * subclass. The base asks symbolPath for a y-up outline in the button's rectangle, flips it for
 * the painter and fills it, adding an inner glow while pressed. Symbols are given as fractions of
 * the rectangle, so they scale with it. The play and record buttons choose their symbol or colour
 * from atomic flags, whose setters mark the picture for redrawing only on a real change.
 */
#include "palettes/KTHUDButton.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {

// A gradient along an angle (degrees, counter-clockwise from +x, y up) across a y-down rectangle.
QLinearGradient angledGradient(const QRectF& r, double degrees)
{
    const double rad = degrees * M_PI / 180.0;
    const QPointF c = r.center();
    // Half the rectangle's extent projected on the gradient's direction, so the end colours fall
    // at the corners. A 42 by 42 oval at 97 degrees gives about 0.5 * (5.1 + 41.7) = 23.4.
    const double half = 0.5 * (std::fabs(std::cos(rad)) * r.width() + std::fabs(std::sin(rad)) * r.height());
    // The sine is negated because y runs down here; at 97 degrees the gradient therefore starts
    // near the bottom and ends near the top.
    const QPointF d(std::cos(rad) * half, -std::sin(rad) * half);
    return QLinearGradient(c - d, c + d);
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    auto it = points.begin();
    // Needs at least one point, as the first is read without a check.
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    path.closeSubpath();
    return path;
}

} // namespace

void KTHUDButton::drawContents(QPainter& painter, const QRectF& rect, int)
{
    const bool enabledNow = enabled();
    const bool pressed = state() != 0;
    // The inset leaves room for the 2-point outline, which reaches 1 point beyond the oval.
    const QRectF oval(rect.x() + 1.5, rect.y() + 1.5, rect.width() - 3, rect.height() - 3);
    painter.save();
    QLinearGradient body = angledGradient(oval, 97);
    body.setColorAt(0, QColor::fromRgbF(enabledNow ? 0.1f : 0.08f, enabledNow ? 0.1f : 0.08f, enabledNow ? 0.1f : 0.08f));
    body.setColorAt(1, QColor::fromRgbF(enabledNow ? 0.2f : 0.1f, enabledNow ? 0.2f : 0.1f, enabledNow ? 0.2f : 0.1f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(oval);
    if (!pressed) {
        // A thin light rim along the bottom inside the oval.
        painter.setClipRegion(QRegion(oval.toAlignedRect(), QRegion::Ellipse));
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1.0));
        painter.setBrush(Qt::NoBrush);
        // Shifted up by 1, the ellipse has its bottom arc inside the clip, where it shows, and its
        // top arc outside, where it is cut off.
        painter.drawEllipse(oval.translated(0.3, -1.0));
        // The clip must go before the outline is drawn, since half of that stroke lies outside the
        // oval.
        painter.setClipping(false);
    }
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(oval);
    // The gloss across the upper half.
    QPainterPath gloss;
    const double x = oval.x(), y = oval.y(), w = oval.width(), h = oval.height();
    // This is the height of the control points, not of the curve. The gloss's lower edge dips to
    // 0.125 * 0.6 + 0.75 * 0.5 = 0.45 of the height, or about 0.49 when pressed.
    const double lower = pressed ? 0.55 : 0.5;
    gloss.moveTo(x + 0.85 * w, y + 0.3 * h);
    gloss.cubicTo(x + 0.75 * w, y + 0.02 * h, x + 0.25 * w, y + 0.02 * h, x + 0.15 * w, y + 0.3 * h);
    gloss.cubicTo(x + 0.3 * w, y + lower * h, x + 0.7 * w, y + lower * h, x + 0.85 * w, y + 0.3 * h);
    gloss.closeSubpath();
    QLinearGradient shine = angledGradient(oval, 120);
    shine.setColorAt(0.02, QColor::fromRgbF(1, 1, 1, 0.03f));
    shine.setColorAt(1, QColor::fromRgbF(enabledNow ? 1.0f : 0.8f, enabledNow ? 1.0f : 0.8f, enabledNow ? 1.0f : 0.8f, 0.22f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shine);
    painter.drawPath(gloss);
    painter.restore();

    const QPainterPath symbol = symbolPath(rect);
    if (!symbol.isEmpty())
        drawTemplatePath(painter, symbol, rect, symbolFill(), symbolGlow());
}

void KTHUDButton::drawTemplatePath(QPainter& painter, const QPainterPath& yUpPath, const QRectF& bounds,
                                   const QColor& fill, const QColor& glow)
{
    // Symbols are built y-up; the painter is y-down.
    QTransform flip;
    // Qt applies the later call to the points first, so y becomes 2 * bounds.y + height - y: in a
    // 45-high rectangle at 0, y 10 maps to 35.
    flip.translate(0, bounds.y() * 2 + bounds.height());
    flip.scale(1, -1);
    const QPainterPath path = flip.map(yUpPath);
    painter.save();
    painter.setPen(Qt::NoPen);
    // Only the default white dims when disabled; a given fill is used unchanged.
    painter.setBrush(fill.isValid() ? fill : QColor::fromRgbF(1, 1, 1, enabled() ? 0.4f : 0.1f));
    painter.drawPath(path);
    if (state() != 0) {
        // Pressed: a glow along the inside of the symbol.
        const QColor glowColor = glow.isValid() ? glow : QColor::fromRgbF(0.2f, 0.8f, 0.8f, 0.7f);
        // The clip keeps just the inner half of each stroke, so the glow does not spill outside
        // the symbol.
        painter.setClipPath(path);
        painter.setBrush(Qt::NoBrush);
        const double blur = 0.1 * bounds.width();
        // Wide faint strokes go under narrow stronger ones, so the glow builds up towards the
        // edge. For a width of 45 the pens are 9, 6 and 3 wide, and a glow alpha of 0.7 is divided
        // by 4, 3 and 2.
        for (int i = 3; i >= 1; --i) {
            QColor c = glowColor;
            c.setAlphaF(glowColor.alphaF() / (i + 1));
            painter.setPen(QPen(c, blur * i / 1.5));
            painter.drawPath(path);
        }
    }
    painter.restore();
}

void KTHUDPlayButton::setIsPlaying(bool playing)
{
    // exchange returns the old value, so setting the same state repeatedly costs no redraw.
    if (isPlaying_.exchange(playing) != playing)
        forceRedraw();
}

QPainterPath KTHUDPlayButton::symbolPath(const QRectF& r) const
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // The symbol shows what a click would do: a triangle while not playing, two bars while
    // playing.
    if (!isPlaying())
        return polygon({{x + 0.35 * w, y + 0.65 * h}, {x + 0.35 * w, y + 0.35 * h}, {x + 0.7 * w, y + 0.5 * h}});
    QPainterPath bars;
    // Whole-number edges keep the bars crisp: a 45-point button at the origin gets them at 15 to
    // 20 and 23 to 28, each 13 high.
    bars.addRect(x + std::floor(0.35 * w), y + std::floor(0.35 * h), std::floor(0.12 * w), std::floor(0.3 * h));
    bars.addRect(x + std::floor(0.53 * w), y + std::floor(0.35 * h), std::floor(0.12 * w), std::floor(0.3 * h));
    return bars;
}

QPainterPath KTHUDFastForwardButton::symbolPath(const QRectF& r) const
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    QPainterPath path = polygon({{x + 0.3 * w, y + 0.65 * h}, {x + 0.3 * w, y + 0.35 * h}, {x + 0.5 * w, y + 0.5 * h}});
    path.addPath(polygon({{x + 0.55 * w, y + 0.65 * h}, {x + 0.55 * w, y + 0.35 * h}, {x + 0.75 * w, y + 0.5 * h}}));
    return path;
}

QPainterPath KTHUDRewindButton::symbolPath(const QRectF& r) const
{
    // Borrowed only for its outline, which depends on nothing but the rectangle.
    KTHUDFastForwardButton forward;
    QTransform mirror;
    // Maps x to 2 * r.x + width - x, a reflection about the rectangle's middle: in a width of 35,
    // the tip at 26.25 lands at 8.75.
    mirror.translate(2 * r.x() + r.width(), 0);
    mirror.scale(-1, 1);
    return mirror.map(forward.symbolPath(r));
}

QPainterPath KTHUDStillGrabButton::symbolPath(const QRectF& r) const
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    QPainterPath path;
    path.addEllipse(QRectF(x + 0.39 * w, y + 0.37 * h, 0.21 * w, 0.21 * h)); // the lens, first
    path.moveTo(x + 0.27 * w, y + 0.33 * h);
    path.lineTo(x + 0.72 * w, y + 0.33 * h);
    path.lineTo(x + 0.72 * w, y + 0.61 * h);
    path.lineTo(x + 0.62 * w, y + 0.61 * h);
    path.lineTo(x + 0.58 * w, y + 0.67 * h);
    path.lineTo(x + 0.42 * w, y + 0.67 * h);
    path.lineTo(x + 0.38 * w, y + 0.61 * h);
    path.lineTo(x + 0.27 * w, y + 0.61 * h);
    path.closeSubpath();
    // With the odd-even rule the lens, lying inside the body, becomes a hole.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

void KTHUDRecordButton::setIsRecording(bool recording)
{
    if (isRecording_.exchange(recording) != recording)
        forceRedraw();
}

void KTHUDRecordButton::setIsLocked(bool locked)
{
    if (isLocked_.exchange(locked) != locked)
        forceRedraw();
}

QPainterPath KTHUDRecordButton::symbolPath(const QRectF& r) const
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    QPainterPath path;
    if (!isLocked()) {
        // Rounding the origin down and the size up keeps the dot centred at the usual size: width
        // 35 gives 12 and 11, whose middle is 17.5.
        path.addEllipse(QRectF(x + std::floor(0.35 * w), y + std::floor(0.35 * h), std::ceil(0.3 * w), std::ceil(0.3 * h)));
        return path;
    }
    path.addRect(QRectF(x + 0.35 * w, y + 0.31 * h, 0.29 * w, 0.23 * h));
    QPainterPath shackle;
    // Traces the outer side of the shackle up and over, then the inner side back. It starts at
    // 0.54, exactly the body's upper edge (0.31 + 0.23), because overlapping areas would cancel
    // out under the path's default odd-even fill.
    shackle.moveTo(x + 0.40 * w, y + 0.54 * h);
    shackle.lineTo(x + 0.40 * w, y + 0.62 * h);
    shackle.cubicTo(x + 0.40 * w, y + 0.73 * h, x + 0.59 * w, y + 0.73 * h, x + 0.59 * w, y + 0.62 * h);
    shackle.lineTo(x + 0.59 * w, y + 0.54 * h);
    shackle.lineTo(x + 0.54 * w, y + 0.54 * h);
    shackle.lineTo(x + 0.54 * w, y + 0.62 * h);
    shackle.cubicTo(x + 0.54 * w, y + 0.67 * h, x + 0.45 * w, y + 0.67 * h, x + 0.45 * w, y + 0.62 * h);
    shackle.lineTo(x + 0.45 * w, y + 0.54 * h);
    shackle.closeSubpath();
    path.addPath(shackle);
    return path;
}

QColor KTHUDRecordButton::symbolFill() const
{
    // The invalid colour makes drawTemplatePath fall back to its white, which also dims when
    // disabled.
    return isRecording() ? QColor::fromRgbF(0.8f, 0.0f, 0.0f, 1.0f) : QColor();
}

QPainterPath KTHUDStopButton::symbolPath(const QRectF& r) const
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    QPainterPath path;
    path.addRect(QRectF(x + std::floor(0.35 * w), y + std::floor(0.35 * h), std::floor(0.3 * w), std::floor(0.3 * h)));
    return path;
}
