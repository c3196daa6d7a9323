/*
 * Computes and paints the code-value lines and labels of the parade's scale. The static lines()
 * turns a unit and a size into positions in y-up coordinates, and drawContents converts these for
 * the painter and draws labels first, then lines. The unit is an atomic that setGratMode changes
 * and each drawing reads once, so one picture never mixes the two scales.
 */
#include "scopes/YCbCrParadePaletteGrats.h"

#include "controls/DarkTheme.h"
#include "palettes/PaletteDrawing.h"
#include "scopes/ScopeSideBar.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kLabelColumn = 33.0;

} // namespace

YCbCrParadePaletteGrats::YCbCrParadePaletteGrats()
{
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Graticules")}});
    // The popup is bound by tag, and its tags are the Unit values that gratMode takes.
    QVariantMap scale = ScopeSideBar::boundRow(this, SideBarItemTagBinding, "gratMode", tr("Scale"));
    scale.insert(QString::fromLatin1(SideBarItemMenuItems),
                 ScopeSideBar::menu({{QStringLiteral("8bit Scale"), EightBit}, {QStringLiteral("10bit Scale"), TenBit}}));
    registerParameterOfType(QStringLiteral("PopupItem"), scale);
    registerParameterOfType(QStringLiteral("SliderItem"), ScopeSideBar::unitSlider(this, "gratIntensity", tr("Grat Intensity")));
}

std::vector<YCbCrParadePaletteGrats::Line> YCbCrParadePaletteGrats::lines(int32_t unit, double width, double height)
{
    const bool ten = unit == TenBit;
    // Ten-bit codes are four times as fine, so with this factor 64 of 1024 is scaled like 16 of
    // 256.
    const double f = ten ? 4.0 : 1.0;
    const QStringList luma = ten ? QStringList{"0", "64", "256", "512", "768", "940", "1023"}
                                 : QStringList{"0", "16", "64", "128", "192", "235", "255"};
    const QStringList chroma = ten ? QStringList{"-511", "-256", "0", "256", "511"}
                                   : QStringList{"-127", "-64", "0", "64", "127"};
    // The Y panel's right end, where the chroma lines begin. It is not rounded: a width of 1000
    // gives 344.33.
    const double panelEnd = (width - 66) / 3 + kLabelColumn;
    const QSizeF size(width, height);
    std::vector<Line> out;
    // Lines sit a hair off their value (up in the top half, down in the bottom half), then on a
    // pixel centre.
    for (const QString& label : luma) {
        const double v = label.toDouble();
        // At height 512 in 8-bit codes, 235 becomes floor(236 * 2) + 0.5 = 472.5 and 16 becomes
        // floor(15.5 * 2) + 0.5 = 31.5. The middle value 128 counts as bottom half and lands on
        // 255.5.
        const double shifted = v > 128 * f ? v + 1 : v - 0.5;
        const double y = std::floor(shifted * height / (256 * f)) + 0.5;
        out.push_back({label, y, kLabelColumn, panelEnd, makeRectFitInSize(QRectF(0, y - 4, 30, 12), size), false});
    }
    for (const QString& label : chroma) {
        const double v = label.toDouble();
        const double shifted = v > 0 ? v + 1 : v - 0.5;
        // Chroma labels are signed, so half the range is added: 0 becomes floor(127.5 * 2) + 0.5 =
        // 255.5 at height 512, level with luma 128.
        const double y = std::floor((shifted + 128 * f) * height / (256 * f)) + 0.5;
        out.push_back({label, y, panelEnd, width - kLabelColumn,
                       makeRectFitInSize(QRectF(width - 30, y - 4, 30, 12), size), true});
    }
    return out;
}

void YCbCrParadePaletteGrats::setGratMode(int32_t unit)
{
    const int32_t u = unit == TenBit ? TenBit : EightBit;
    // The exchange stores and compares in one step, so setting the same unit again causes no
    // redraw.
    if (gratMode_.exchange(u) != u)
        forceRedraw();
}

void YCbCrParadePaletteGrats::drawContents(QPainter& painter, const QRectF& rect, int)
{
    const double w = rect.width(), h = rect.height();
    // Source mode replaces the pixels with transparency; under SourceOver a transparent fill would
    // leave the earlier drawing in place.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    KTTextAttributes right = KTGratsTextRightAlignedAttributes();
    right.color = labelColor();
    KTTextAttributes left = KTGratsTextAttributes();
    left.color = labelColor();
    QPainterPath path;
    std::vector<PaletteDrawing::Label> labels;
    for (const Line& line : lines(gratMode(), w, h)) {
        path.moveTo(PaletteDrawing::toPainterPoint(QPointF(line.x0, line.y), h));
        path.lineTo(PaletteDrawing::toPainterPoint(QPointF(line.x1, line.y), h));
        // Luma labels are right-aligned and chroma labels left-aligned, so both kinds sit against
        // the panels they belong to.
        labels.push_back({PaletteDrawing::toPainterRect(line.labelBox, h), line.label, line.chroma ? left : right});
    }
    PaletteDrawing::drawLabelsThatFit(painter, labels);
    painter.setPen(QPen(gratColor(), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}
