/*
 * Computes and paints the level lines and labels behind the waveform trace. scaleFor picks the
 * bounds and label texts for a unit and range, lines turns those into y-up positions, and
 * drawContents flips them into the painter's coordinates and paints them. The two setters reduce
 * their input to a known value and ask for a redraw if it differs from the stored one. The bounds
 * have to agree with WaveFormPaletteContent::pixelForLuma, or the lines drift from the trace.
 */
#include "scopes/WaveFormPaletteGrats.h"

#include "controls/DarkTheme.h"
#include "palettes/PaletteDrawing.h"
#include "scopes/ScopeSideBar.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

int32_t validUnit(int32_t unit)
{
    return unit >= WaveFormPaletteGrats::IRE && unit <= WaveFormPaletteGrats::MilliVolts ? unit : 0;
}

int32_t validRange(int32_t range)
{
    return range == WaveFormPaletteGrats::RangeMinus40To120 ? range : 0;
}

} // namespace

WaveFormPaletteGrats::WaveFormPaletteGrats()
{
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Graticules")}});
    QVariantMap scale = ScopeSideBar::boundRow(this, SideBarItemTagBinding, "gratMode", tr("Scale"));
    // The menu tags are the Unit values themselves, because gratMode is bound by tag.
    scale.insert(QString::fromLatin1(SideBarItemMenuItems),
                 ScopeSideBar::menu({{QStringLiteral("IRE"), IRE},
                                     {QStringLiteral("8bit Scale"), EightBit},
                                     {QStringLiteral("10bit Scale"), TenBit},
                                     {QStringLiteral("mV"), MilliVolts}}));
    registerParameterOfType(QStringLiteral("PopupItem"), scale);
    registerParameterOfType(QStringLiteral("SliderItem"), ScopeSideBar::unitSlider(this, "gratIntensity", tr("Grat Intensity")));
}

WaveFormPaletteGrats::Scale WaveFormPaletteGrats::scaleFor(int32_t unit, int32_t range)
{
    const bool wide = validRange(range) == RangeMinus40To120;
    switch (validUnit(unit)) {
    case EightBit:
        return {wide ? -93.075 : 0.0, wide ? 301.125 : 256.0, {"0", "64", "128", "192", "255"}};
    case TenBit:
        return {wide ? -372.3 : 0.0, wide ? 1204.5 : 1024.0, {"0", "256", "512", "768", "1023"}};
    case MilliVolts:
        if (wide)
            return {-350.0, 910.0, {"-140", "-0", "175", "350", "525", "700", "840"}};
        return {-52.5, 770.0, {"0", "175", "350", "525", "700"}};
    default:
        if (wide)
            return {-50.0, 130.0, {"-40", "-20", "0", "7.5", "20", "40", "60", "80", "100", "120"}};
        return {-7.5, 110.0, {"0", "7.5", "20", "40", "60", "80", "100"}};
    }
}

std::vector<WaveFormPaletteGrats::Line> WaveFormPaletteGrats::lines(int32_t unit, int32_t range, double width,
                                                                    double height)
{
    const Scale s = scaleFor(unit, range);
    const double d = s.hi - s.lo;
    // Lines sit a hair off their value, up in the top half and down in the bottom half, so that the
    // trace's own level shows on the right side of the line.
    const double u = validRange(range) == Range0To100 ? d / 256.0 : d / 394.0;
    std::vector<Line> out;
    for (const QString& label : s.labels) {
        const double v = label.toDouble();
        // Worked through for IRE, 0 to 100, height 235: d is 117.5 and u about 0.459. Label 60
        // exceeds 58.75 and becomes 60.459, which maps to 135.9 and gives y = 135.5. Label 40
        // becomes 39.77, maps to 94.5 and gives y = 94.5.
        const double shifted = v > d / 2 ? v + u : v - u / 2;
        // As locationForValue computes it, in single precision, then rounded down onto a pixel centre.
        const float at = (float(shifted) - float(s.lo)) * (float(height) / (float(s.hi) - float(s.lo)));
        const double y = std::floor(at) + 0.5;
        const QRectF box = makeRectFitInSize(QRectF(0, y - 4, 30, 12), QSizeF(width, height));
        out.push_back({label, y, box});
    }
    return out;
}

void WaveFormPaletteGrats::setGratMode(int32_t unit)
{
    // Compares the reduced values, so an unknown unit arriving while IRE is set causes no redraw.
    if (gratMode_.exchange(validUnit(unit)) != validUnit(unit))
        forceRedraw();
}

void WaveFormPaletteGrats::setScaleMode(int32_t range)
{
    if (scaleMode_.exchange(validRange(range)) != validRange(range))
        forceRedraw();
}

void WaveFormPaletteGrats::drawContents(QPainter& painter, const QRectF& rect, int)
{
    const double w = rect.width(), h = rect.height();
    // Source mode overwrites the old pixels with transparency; under SourceOver a transparent fill
    // would leave the previous graticule standing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    KTTextAttributes attributes = KTGratsTextRightAlignedAttributes();
    attributes.color = labelColor();
    QPainterPath path;
    std::vector<PaletteDrawing::Label> labels;
    for (const Line& line : lines(gratMode(), scaleMode(), w, h)) {
        path.moveTo(PaletteDrawing::toPainterPoint(QPointF(kLabelColumn, line.y), h));
        path.lineTo(PaletteDrawing::toPainterPoint(QPointF(w, line.y), h));
        labels.push_back({PaletteDrawing::toPainterRect(line.labelBox, h), line.label, attributes});
    }
    PaletteDrawing::drawLabelsThatFit(painter, labels);
    // With y on a half pixel, a pen one unit wide covers a single pixel row at unit scale and
    // stays crisp.
    painter.setPen(QPen(gratColor(), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}
