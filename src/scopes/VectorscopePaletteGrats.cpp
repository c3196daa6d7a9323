/*
 * Draws the vectorscope's graticule and holds the geometry of its draggable hue line. The colour
 * space selects a set of target angles, powers and stretch factors, kept under targetsLock_; the
 * other settings are atomics, and their setters ask for a redraw only on a real change.
 * computePoint turns angle and power into a position and setHueLineGrabPosition does the reverse,
 * so drawing and dragging share one geometry. That geometry is y-up, and drawContents converts
 * points to painter coordinates just before painting.
 */
#include "scopes/VectorscopePaletteGrats.h"

#include "controls/DarkTheme.h"
#include "palettes/PaletteDrawing.h"
#include "scopes/ScopeSideBar.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr float kDegree = 3.14159265f / 180.0f;
// These tables are indexed like the Target enum and the arrays in Targets: yellow, red, magenta,
// blue, cyan, green. A new order has to be applied to all of them.
const char* const kLetters[6] = {"Y", "R", "M", "B", "C", "G"};
// Added to a target's power to set its letter outside the box, in fractions of the ring radius.
constexpr float kLetterLift[6] = {0.10f, 0.12f, 0.13f, 0.10f, 0.10f, 0.12f};
// Multiplies the label colour's alpha per hue. The product can pass 1 and is clamped where it is
// used: 0.7 x 1.6 = 1.12 becomes 1.
constexpr float kShardAlpha[6] = {1.2f, 1.2f, 1.2f, 1.6f, 1.3f, 1.4f};
const QColor kTargetColours[6] = {QColor::fromRgbF(1, 1, 0), QColor::fromRgbF(1, 0, 0), QColor::fromRgbF(1, 0, 1),
                                  QColor::fromRgbF(0, 0, 1), QColor::fromRgbF(0, 1, 1), QColor::fromRgbF(0, 1, 0)};

} // namespace

VectorscopePaletteGrats::VectorscopePaletteGrats()
{
    using namespace ScopeSideBar;
    const QString check = QStringLiteral("CheckBoxItem");
    registerGraticuleGroup(*this, this);
    registerParameterOfType(QStringLiteral("PopupItem"),
                            tagPopup(this, "gratStyle", tr("Grat Style"), menu({{tr("Standard"), 0}, {tr("Hue Vectors"), 1}})));
    registerParameterOfType(check, boundRow(this, SideBarItemValueBinding, "showFleshLine", tr("Show Flesh Line")));
    registerParameterOfType(check, boundRow(this, SideBarItemValueBinding, "showColorBarTargets", tr("Show Targets")));
    registerParameterOfType(check, boundRow(this, SideBarItemValueBinding, "showHueLine", tr("Show Hue Line")));
    // Hue and Power show only with the hue line.
    auto hueLineRow = [this](const char* key, const QString& name, double max) {
        // Both rows differ only in key, name and maximum; the minimum and the two showHueLine
        // bindings are common.
        QVariantMap row = boundRow(this, SideBarItemValueBinding, key, name);
        row.insert(QString::fromLatin1(SideBarItemMinValue), 0.0);
        row.insert(QString::fromLatin1(SideBarItemMaxValue), max);
        row.insert(QString::fromLatin1(SideBarItemVisibleBinding), QStringLiteral("showHueLine"));
        row.insert(QString::fromLatin1(SideBarItemEnabledBinding), QStringLiteral("showHueLine"));
        return row;
    };
    registerParameterOfType(QStringLiteral("SliderItem"), hueLineRow("hueLineDegree", tr("Hue"), 360.0));
    registerParameterOfType(QStringLiteral("SliderItem"), hueLineRow("hueLinePower", tr("Power"), 1.0));
    registerGratIntensityRow(*this, this);
}

bool VectorscopePaletteGrats::targetsFor(int32_t colorSpace, Targets& out)
{
    if (colorSpace == 2) {
        // Opposite colours lie 180 degrees apart and share a power: yellow 174.2 and blue 354.2,
        // both at 0.69. The cross in the Hue Vectors style relies on this to pass through the
        // centre.
        out.degrees = {174.2f, 102.2f, 50.0f, 354.2f, 282.2f, 230.0f};
        out.power = {0.69f, 0.70f, 0.82f, 0.69f, 0.70f, 0.82f};
        out.fleshLineDegree = 130.0f;
    } else if (colorSpace == 0 || colorSpace == 1) {
        out.degrees = {170.5f, 103.6f, 54.6f, 350.5f, 283.6f, 234.6f};
        out.power.fill(0.75f);
        out.fleshLineDegree = 123.0f;
    } else {
        // Returns with out untouched, so the caller must not use it.
        return false;
    }
    out.xScaleVal = colorSpace == 0 ? 0.895f : 1.0f;
    out.yScaleVal = colorSpace == 0 ? 1.21f : 1.0f;
    return true;
}

void VectorscopePaletteGrats::setYuvyiq(int32_t colorSpace)
{
    // yuvyiq_ starts at -1, so the first real colour space always gets through and fills targets_,
    // whose stretch factors are 0 until then.
    if (yuvyiq_.exchange(colorSpace) == colorSpace)
        return;
    Targets t;
    // An unknown code is recorded in yuvyiq_, but the targets shown before stay in place.
    if (!targetsFor(colorSpace, t))
        return;
    {
        // The lock covers only the assignment. It is not recursive, and targets() takes it too, so
        // it is released before a redraw is requested.
        std::lock_guard lock(targetsLock_);
        targets_ = t;
    }
    forceRedraw();
}

VectorscopePaletteGrats::Targets VectorscopePaletteGrats::targets() const
{
    // Returns a copy made under the lock, so angles, powers and stretch in one result belong to
    // the same colour space.
    std::lock_guard lock(targetsLock_);
    return targets_;
}

void VectorscopePaletteGrats::setZoomVal(int32_t zoom)
{
    if (zoomVal_.exchange(zoom) != zoom)
        forceRedraw();
}

void VectorscopePaletteGrats::setGratStyle(int32_t style)
{
    if (gratStyle_.exchange(style) != style)
        forceRedraw();
}

void VectorscopePaletteGrats::setShowHueLine(bool show)
{
    if (showHueLine_.exchange(show) != show) {
        forceRedraw();
        // The Hue and Power rows bind their visibility to this property, so it needs a signal
        // besides the redraw.
        emit showHueLineChanged();
    }
}

void VectorscopePaletteGrats::setShowFleshLine(bool show)
{
    if (showFleshLine_.exchange(show) != show)
        forceRedraw();
}

void VectorscopePaletteGrats::setShowColorBarTargets(bool show)
{
    if (showColorBarTargets_.exchange(show) != show)
        forceRedraw();
}

void VectorscopePaletteGrats::setHueLineDegree(float degrees)
{
    // fmod, not repeated steps of 360: a layout can carry 1e30, where a step no longer changes the
    // value, or an infinity.
    if (!std::isfinite(degrees))
        return;
    if (degrees < 0.0f || degrees > 360.0f) {
        // fmod keeps the sign of its input, so a negative remainder needs one more turn: 725
        // becomes 5, and -30 stays -30 and then becomes 330.
        degrees = std::fmod(degrees, 360.0f);
        if (degrees < 0.0f)
            degrees += 360.0f;
    }
    if (hueLineDegree_.exchange(degrees) != degrees)
        forceRedraw();
}

void VectorscopePaletteGrats::setHueLinePower(float power)
{
    // Tested before the clamp, which would hand NaN back unchanged.
    if (std::isnan(power))
        return;
    power = std::clamp(power, 0.0f, 1.0f);
    if (hueLinePower_.exchange(power) != power)
        forceRedraw();
}

float VectorscopePaletteGrats::ringRadius(const QSizeF& size)
{
    // The ring fills 93.75% of the shorter side: 400 x 300 gives 300 x 0.9375 / 2 = 140.625.
    return float(std::min(size.width(), size.height())) * 0.9375f / 2.0f;
}

QPointF VectorscopePaletteGrats::computePoint(float degrees, float power, const QSizeF& size) const
{
    const Targets t = targets();
    // The stretch is applied per axis after the polar step. For NTSC red (103.6 degrees, 0.75) in
    // a 300 x 300 square, the radius is 105.5 and the point is about (127.8, 274.0), in y-up
    // coordinates.
    const float r = ringRadius(size) * power;
    return {size.width() / 2 + double(std::cos(degrees * kDegree) * r * t.xScaleVal),
            size.height() / 2 + double(std::sin(degrees * kDegree) * r * t.yScaleVal)};
}

QRectF VectorscopePaletteGrats::computeHueLineGrabPosition() const
{
    const QPointF p = computePoint(hueLineDegree(), hueLinePower(), boundsRect().size());
    return {p.x() - 3, p.y() - 3, 6, 6};
}

void VectorscopePaletteGrats::setHueLineGrabPosition(const QPointF& q)
{
    const QSizeF size = boundsRect().size();
    const Targets t = targets();
    // The factors are 0 until a colour space has been set; 1 stands in for them so the division
    // below stays finite.
    const float sx = t.xScaleVal != 0 ? t.xScaleVal : 1.0f, sy = t.yScaleVal != 0 ? t.yScaleVal : 1.0f;
    const float x = float(q.x() - size.width() / 2) / sx, y = float(q.y() - size.height() / 2) / sy;
    const float r = ringRadius(size);
    // Measured after undoing the stretch, so computePoint leads back to q. A point beyond the ring
    // is clamped to power 1 and keeps its angle; an empty rectangle gives 0.
    setHueLinePower(r > 0 ? std::sqrt(x * x + y * y) / r : 0.0f);
    // atan2 gives -180 to 180 degrees and the setter wraps it, so a point straight below the
    // centre comes out as -90 and is stored as 270.
    setHueLineDegree(std::atan2(y, x) / kDegree);
}

QPainterPath VectorscopePaletteGrats::makeTargetRect(const QPointF& offset, const QSizeF& size)
{
    // In y-up coordinates with the centre C; arcs as polylines of one point per degree.
    const double r = ringRadius(size);
    const QPointF c(size.width() / 2, size.height() / 2);
    // The offset in polar form, with the distance as a fraction of the ring. An empty rectangle
    // has radius 0, and the test avoids dividing by it.
    const double d = r > 0 ? std::hypot(offset.x(), offset.y()) / r : 0;
    const double t = std::atan2(offset.y(), offset.x()) / double(kDegree);
    auto at = [&](double radius, double degrees) {
        return c + QPointF(std::cos(degrees * kDegree) * radius, std::sin(degrees * kDegree) * radius);
    };
    QPainterPath path;
    // Runs along the outer arc from -5 to +5 degrees, then back along the inner one, so the
    // outline doesn't cross itself. For a target at power 0.75 the arcs lie at 0.80 and 0.70.
    path.moveTo(at((d + 0.05) * r, t - 5));
    for (int i = -4; i <= 5; ++i)
        path.lineTo(at((d + 0.05) * r, t + i));
    for (int i = 5; i >= -5; --i)
        path.lineTo(at((d - 0.05) * r, t + i));
    path.closeSubpath();
    return path;
}

void VectorscopePaletteGrats::drawHueShard(QPainter& painter, const QSizeF& size, float a, float p,
                                           const QColor& target, const QString& letter, const Targets& t)
{
    const double h = size.height();
    auto point = [&](float degrees, float power) { return computePoint(degrees, power, size); };
    auto toP = [&](const QPointF& q) { return PaletteDrawing::toPainterPoint(q, h); };
    const QPointF s = point(a, 0.3f * p);
    // The wedge widens outwards from a point at 0.3 of the target's power. Its broad end is pulled
    // back 1.5 points towards the centre, to sit under the coloured cap at 1.33 of that power. A
    // power of 0.75 gives 0.225 to 0.9975 of the ring.
    const QPointF tip = point(a, 1.33f * p) - QPointF(std::cos(a * kDegree) * 1.5 * t.xScaleVal,
                                                      std::sin(a * kDegree) * 1.5 * t.yScaleVal);
    QPainterPath wedge;
    wedge.moveTo(toP(s));
    // The two outer corners lie 1.5 points to either side, at right angles to the hue direction,
    // making the end 3 points wide.
    wedge.lineTo(toP(tip + 1.5 * QPointF(std::cos((a - 90) * kDegree), std::sin((a - 90) * kDegree))));
    wedge.lineTo(toP(tip + 1.5 * QPointF(std::cos((a + 90) * kDegree), std::sin((a + 90) * kDegree))));
    wedge.closeSubpath();
    painter.fillPath(wedge, gratColor());
    if (showColorBarTargets()) {
        painter.setPen(QPen(gratColor(), 2.0));
        // This short chord marks the target's true position at power p; the wedge and the cap
        // reach beyond it.
        painter.drawLine(toP(point(a - 2.5f, p)), toP(point(a + 2.5f, p)));
    }
    painter.setPen(QPen(target, 2.5));
    painter.drawLine(toP(point(a - 1.5f, 1.33f * p)), toP(point(a + 1.5f, 1.33f * p)));
    KTTextAttributes attributes = KTGratsTextScreenShotAttributesWithColor(labelColor());
    const QPointF centre = toP(point(a, 1.43f * p));
    drawText(painter, QRectF(centre.x() - 10, centre.y() - 8, 20, 16), letter, attributes);
}

void VectorscopePaletteGrats::drawContents(QPainter& painter, const QRectF& rect, int)
{
    // Source mode replaces pixels, so the transparent fill erases the previous graticule; under
    // SourceOver it would change nothing. The mode is set back before the drawing starts.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = rect.size();
    const double h = size.height();
    const Targets t = targets();
    const QPointF c(size.width() / 2, h / 2);
    auto toP = [&](const QPointF& q) { return PaletteDrawing::toPainterPoint(q, h); };
    auto point = [&](float degrees, float power) { return computePoint(degrees, power, size); };
    KTTextAttributes letters = KTGratsTextScreenShotAttributesWithColor(labelColor());
    letters.alignment = Qt::AlignCenter;
    const int32_t style = gratStyle();
    if (style == 0) {
        if (showColorBarTargets()) {
            QPainterPath boxes;
            for (int i = 0; i < 6; ++i) {
                const QPointF l = toP(point(t.degrees[size_t(i)], t.power[size_t(i)] + kLetterLift[i]));
                drawText(painter, QRectF(l.x() - 10, l.y() - 8, 20, 16), kLetters[i], letters);
                // makeTargetRect expects an offset from the centre, while point() gives a position
                // in the rectangle, so the centre is subtracted.
                const QPainterPath box = makeTargetRect(point(t.degrees[size_t(i)], t.power[size_t(i)]) - c, size);
                for (int e = 0; e < box.elementCount(); ++e) {
                    // Copying element by element works because the box consists of straight lines
                    // only; a curve's control points would wrongly become corners.
                    const QPointF q = toP(box.elementAt(e));
                    e == 0 ? boxes.moveTo(q) : boxes.lineTo(q);
                }
                boxes.closeSubpath();
            }
            painter.setPen(QPen(labelColor(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(boxes);
        }
        QPainterPath rings;
        const double e = 0.9375 * std::min(size.width(), h);
        for (double f : {0.05, 1.0, 0.8, 0.6, 0.4, 0.2}) {
            const double d = e * f;
            // A circle about h / 2 looks the same in y-up and painter coordinates, so no
            // conversion is needed. The rings also ignore the stretch and stay round in NTSC,
            // while the targets move.
            rings.addEllipse(QRectF(c.x() - d / 2, c.y() - d / 2, d, d).toAlignedRect());
        }
        painter.setPen(QPen(gratColor(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rings);
    } else if (style == 1) {
        for (int i = 0; i < 6; ++i) {
            QColor target = kTargetColours[i];
            target.setAlphaF(std::clamp(float(labelColor().alphaF()) * kShardAlpha[i], 0.0f, 1.0f));
            drawHueShard(painter, size, t.degrees[size_t(i)], t.power[size_t(i)], target, kLetters[i], t);
        }
        QPainterPath cross;
        // Each stroke joins two opposite hues close to the centre, which makes a small cross
        // tilted along the yellow-blue and red-cyan axes.
        cross.moveTo(toP(point(t.degrees[Yellow], 0.1f * t.power[Yellow])));
        cross.lineTo(toP(point(t.degrees[Blue], 0.1f * t.power[Blue])));
        cross.moveTo(toP(point(t.degrees[Red], 0.07f * t.power[Red])));
        cross.lineTo(toP(point(t.degrees[Cyan], 0.07f * t.power[Cyan])));
        painter.setPen(QPen(gratColor(), 2.0));
        painter.drawPath(cross);
    }
    if (showFleshLine()) {
        QPen dashed(labelColor(), 1.0);
        dashed.setDashPattern({4, 4});
        painter.setPen(dashed);
        // Drawn from half the ring radius inwards, stopping at power 0.05, which is the radius of
        // the small centre ring in the Standard style when nothing is stretched.
        painter.drawLine(toP(point(t.fleshLineDegree, 0.5f)), toP(point(t.fleshLineDegree, 0.05f)));
    }
    if (showHueLine()) {
        const float a = hueLineDegree();
        const QPointF p = point(a, hueLinePower());
        QPainterPath guide;
        guide.addEllipse(toP(p), 3, 3);
        guide.moveTo(toP(c));
        // Stops 3 points short of the end, the circle's radius, so the line doesn't run into the
        // open circle. That circle just fills the 6 x 6 grab square.
        guide.lineTo(toP(p - 3 * QPointF(std::cos(a * kDegree), std::sin(a * kDegree))));
        painter.setPen(QPen(gratColor(), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(guide);
    }
}
