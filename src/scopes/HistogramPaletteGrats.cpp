/*
 * Paints the histogram graticule: three vertical guides, labelled lines at powers of ten in the
 * logarithmic scale, and a wedge along the bottom. The base drawContents does the painting and
 * asks the virtual guides and powerLines for positions; RGBHistogramGrats overrides both to follow
 * its transform and layout. Positions are y-up and are converted to painter coordinates as they
 * are used. The setters ask for a redraw when a value really changes.
 */
#include "scopes/HistogramPaletteGrats.h"

#include "controls/DarkTheme.h"
#include "palettes/PaletteDrawing.h"
#include "scopes/HistogramScale.h"
#include "scopes/ScopeSideBar.h"

#include <QPainter>
#include <QPainterPath>

HistogramPaletteGrats::HistogramPaletteGrats()
{
    ScopeSideBar::registerGraticuleGroup(*this, this);
    ScopeSideBar::registerGratIntensityRow(*this, this);
}

void HistogramPaletteGrats::setScaleType(int32_t scale)
{
    // exchange stores the new value and returns the old one in a single atomic step, so if two
    // threads set the same new value, one of them asks for the redraw.
    if (scaleType_.exchange(scale) != scale)
        forceRedraw();
}

std::array<double, 3> HistogramPaletteGrats::guides(double w) const
{
    const double l = margin(scaleType());
    // The order must be left to right: drawContents puts the wedge's tip at the first guide and
    // its tall end at the last. The half units keep the outer lines inside the plot.
    return {l + 0.5, l + (w - l) / 2, w - 0.5};
}

std::vector<HistogramPaletteGrats::PowerLine> HistogramPaletteGrats::powerLines(double h) const
{
    std::vector<PowerLine> out;
    if (scaleType() != 1)
        return out;
    const float f = HistogramScale::logScale(numberOfPixels());
    // A count of 10^e has the log value e * 100, so the lines share the bars' scale: with h 315
    // and f 600, exponent 3 lies at 15 + 300 / 600 * 300 = 165.
    for (int e : HistogramScale::exponents(numberOfPixels()))
        out.push_back({15 + e * 100 / double(f) * (h - 15), 1.5, HistogramScale::powerLabel(e)});
    return out;
}

void HistogramPaletteGrats::drawContents(QPainter& painter, const QRectF& rect, int)
{
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double w = rect.width(), h = rect.height();
    auto toP = [h](double x, double y) { return PaletteDrawing::toPainterPoint(QPointF(x, y), h); };
    const auto x = guides(w);
    QPainterPath lines;
    for (double gx : x) {
        // Starting at 12 leaves the band from 2 to 10 to the wedge.
        lines.moveTo(toP(gx, 12));
        lines.lineTo(toP(gx, h));
    }
    painter.setPen(QPen(gratColor(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(lines);
    const double l = margin(scaleType());
    KTTextAttributes labels = KTGratsTextScreenShotRightAlignedAttributesWithColor(labelColor());
    std::vector<PaletteDrawing::Label> powerLabels;
    for (const PowerLine& p : powerLines(h)) {
        painter.setPen(QPen(gratColor(), p.width));
        painter.drawLine(toP(l, p.y), toP(w, p.y));
        if (!p.label.isEmpty())
            powerLabels.push_back(
                {PaletteDrawing::toPainterRect(makeRectFitInSize(QRectF(0, p.y - 4, 30, 12), QSizeF(w, h)), h), p.label,
                 labels});
    }
    // The labels wait until the power lines are drawn, so that no later line is painted across
    // them.
    PaletteDrawing::drawLabelsThatFit(painter, powerLabels);
    QPainterPath wedge;
    wedge.moveTo(toP(x[2], 2));
    wedge.lineTo(toP(x[2], 10));
    wedge.lineTo(toP(x[0], 6));
    wedge.closeSubpath();
    painter.setPen(QPen(gratColor(), 1.0));
    painter.setBrush(gratColor());
    painter.drawPath(wedge);
}

void RGBHistogramGrats::setMode(uint32_t transform)
{
    if (mode_.exchange(transform) != transform)
        forceRedraw();
}

void RGBHistogramGrats::setLayout(int32_t layout)
{
    if (layout_.exchange(layout) != layout)
        forceRedraw();
}

std::array<double, 3> RGBHistogramGrats::guides(double w) const
{
    const double l = margin(scaleType()), d = w - l;
    // The guides follow the bins that RGBHistogramContent draws. For d 510, transform 1 marks 16
    // and 235 of 255 at l + 32 and l + 470. Transform 2 shows 2B bins, so its guides fall at bins
    // B / 2, B and 3B / 2.
    switch (mode()) {
    case 1: return {l + 16 * d / 255, l + d / 2, l + 235 * d / 255};
    case 2: return {l + d / 4, l + d / 2, l + 3 * d / 4};
    default: return {l + 0.5, l + d / 2, l + d - 0.5};
    }
}

std::vector<HistogramPaletteGrats::PowerLine> RGBHistogramGrats::powerLines(double h) const
{
    std::vector<PowerLine> out;
    if (scaleType() != 1)
        return out;
    std::vector<int> list = HistogramScale::exponents(numberOfPixels());
    const int panels = layout() == 0 ? 3 : 1;
    // Stacked panels go without the last exponent in the list; the empty test is needed because
    // pop_back on an empty vector is undefined.
    if (panels == 3 && !list.empty())
        list.pop_back();
    const double f = HistogramScale::logScale(numberOfPixels());
    // Each panel repeats the lines in its own third: with h 315 and f 600, exponent 3 in the top
    // panel lies at 15 + 200 + 50 = 265. The first exponent of each panel gets a thicker line and
    // an empty label, which drawContents skips.
    for (int p = 0; p < panels; ++p)
        for (size_t j = 0; j < list.size(); ++j)
            out.push_back({15 + (h - 15) * p / panels + list[j] * 100 / f * (h - 15) / panels, j == 0 ? 2.5 : 1.5,
                           j == 0 ? QString() : HistogramScale::powerLabel(list[j])});
    return out;
}
