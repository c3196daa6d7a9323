/*
 * Works out the level lines and label boxes for the chosen scale and paints them over a cleared,
 * transparent background. The geometry is computed with y growing upwards, like the levels, and is
 * converted with the view's height only when it is painted. The setters store atomically and ask
 * for a redraw only when the stored value changes.
 */
#include "scopes/RGBParadePaletteGrats.h"

#include "controls/DarkTheme.h"
#include "palettes/PaletteDrawing.h"
#include "scopes/ScopeSideBar.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The same 33 as the left edge in RGBParadePaletteContent::panelRect; the two must change
// together, or the lines no longer start where the panels do.
constexpr double kLabelColumn = 33.0;

int32_t validUnit(int32_t unit)
{
    // Used when storing a unit and again in lines, which is static and can be given any number.
    return unit >= RGBParadePaletteGrats::IRE && unit <= RGBParadePaletteGrats::TenBit ? unit
                                                                                        : RGBParadePaletteGrats::EightBit;
}

} // namespace

RGBParadePaletteGrats::RGBParadePaletteGrats()
{
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Graticules")}});
    QVariantMap scale = ScopeSideBar::boundRow(this, SideBarItemTagBinding, "gratMode", tr("Scale"));
    scale.insert(QString::fromLatin1(SideBarItemMenuItems),
                 ScopeSideBar::menu({{QStringLiteral("IRE"), IRE},
                                     {QStringLiteral("8bit Scale"), EightBit},
                                     {QStringLiteral("10bit Scale"), TenBit}}));
    registerParameterOfType(QStringLiteral("PopupItem"), scale);
    registerParameterOfType(QStringLiteral("SliderItem"), ScopeSideBar::unitSlider(this, "gratIntensity", tr("Grat Intensity")));
}

std::vector<RGBParadePaletteGrats::Line> RGBParadePaletteGrats::lines(int32_t unit, double width, double height)
{
    // The range ends at 256, not 255, matching envelopes that are scaled by their number of
    // levels. At a height of 512, level 64 lies at 64 x 512 / 256 = 128, giving 128.5.
    double lo = 0, hi = 256;
    QStringList labels{"0", "16", "64", "128", "192", "235", "255"};
    if (validUnit(unit) == IRE) {
        // The scale starts below zero, so 0 IRE is not on the bottom edge: at a height of 470 it
        // lies at 7.5 x 470 / 117.5 = 30, giving 30.5.
        lo = -7.5, hi = 110;
        labels = {"0", "7.5", "20", "40", "60", "80", "100"};
    } else if (validUnit(unit) == TenBit) {
        hi = 1024;
        labels = {"0", "64", "256", "512", "768", "940", "1023"};
    }
    std::vector<Line> out;
    for (const QString& label : labels) {
        // Rounding down and adding a half puts a line one unit wide on the middle of a pixel row,
        // where it stays sharp.
        const double y = std::floor((label.toDouble() - lo) * height / (hi - lo)) + 0.5;
        // The box for a line at 0.5 would begin at -3.5, outside the view, hence the fitting.
        out.push_back({label, y, makeRectFitInSize(QRectF(0, y - 4, 30, 12), QSizeF(width, height))});
    }
    return out;
}

void RGBParadePaletteGrats::setGratMode(int32_t unit)
{
    if (gratMode_.exchange(validUnit(unit)) != validUnit(unit))
        forceRedraw();
}

void RGBParadePaletteGrats::setTransform(uint32_t transform)
{
    if (transform_.exchange(transform) != transform)
        forceRedraw();
}

void RGBParadePaletteGrats::drawContents(QPainter& painter, const QRectF& rect, int)
{
    const double w = rect.width(), h = rect.height();
    // Source mode replaces the pixels. Blending a transparent fill over them would change nothing
    // and leave the previous drawing visible.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    KTTextAttributes attributes = KTGratsTextRightAlignedAttributes();
    attributes.color = labelColor();
    QPainterPath path;
    std::vector<PaletteDrawing::Label> labels;
    for (const Line& line : lines(gratMode(), w, h)) {
        path.moveTo(PaletteDrawing::toPainterPoint(QPointF(kLabelColumn, line.y), h));
        path.lineTo(PaletteDrawing::toPainterPoint(QPointF(w, line.y), h));
        labels.push_back({PaletteDrawing::toPainterRect(line.labelBox, h), line.label, attributes});
    }
    PaletteDrawing::drawLabelsThatFit(painter, labels);
    // The lines are stroked as one path after the labels, so they are painted on top where the two
    // meet.
    painter.setPen(QPen(gratColor(), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}
