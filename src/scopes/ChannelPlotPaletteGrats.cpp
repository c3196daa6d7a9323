/*
 * Draws the cross, the inner square and the two axis names of a channel plot. geometry() works out
 * the shapes from the size alone, with y upwards, and drawContents converts them for the painter.
 * The names are guarded by a lock and drawing takes copies through the getters, so a name can
 * change during a draw.
 */
#include "scopes/ChannelPlotPaletteGrats.h"

#include "controls/DarkTheme.h"
#include "palettes/PaletteDrawing.h"
#include "scopes/ScopeSideBar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

ChannelPlotPaletteGrats::ChannelPlotPaletteGrats()
{
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Graticules")}});
    registerParameterOfType(QStringLiteral("SliderItem"), ScopeSideBar::unitSlider(this, "gratIntensity", tr("Grat Intensity")));
}

ChannelPlotPaletteGrats::Geometry ChannelPlotPaletteGrats::geometry(double width, double height)
{
    // In a palette 300 by 200 the centre is (150, 100) and r is 100. The cross then runs from 50
    // to 250 across and 0 to 200 up, the same square as ChannelPlotContent::plotRect, and the
    // inner square starts at (100, 50) with side 100.
    const double cx = width / 2, cy = height / 2, m = std::min(width, height), r = m / 2;
    const QSizeF size(width, height);
    return {QLineF(cx - r, cy, cx + r, cy), QLineF(cx, cy - r, cx, cy + r), QRectF(cx - m / 4, cy - m / 4, r, r),
            makeRectFitInSize(QRectF(cx - r, cy + 5, 20, 12), size), makeRectFitInSize(QRectF(cx + 5, cy - r, 20, 12), size)};
}

QString ChannelPlotPaletteGrats::xAxisLabel() const
{
    // The copy is made while the lock is held, so the caller can use it after the lock is
    // released.
    std::lock_guard lock(labelLock_);
    return xAxisLabel_;
}

QString ChannelPlotPaletteGrats::yAxisLabel() const
{
    std::lock_guard lock(labelLock_);
    return yAxisLabel_;
}

void ChannelPlotPaletteGrats::setXAxisLabel(const QString& label)
{
    {
        std::lock_guard lock(labelLock_);
        if (xAxisLabel_ == label)
            return;
        xAxisLabel_ = label;
    }
    // Called after the lock is released, because drawing takes the same lock through the getters.
    forceRedraw();
}

void ChannelPlotPaletteGrats::setYAxisLabel(const QString& label)
{
    {
        std::lock_guard lock(labelLock_);
        if (yAxisLabel_ == label)
            return;
        yAxisLabel_ = label;
    }
    forceRedraw();
}

void ChannelPlotPaletteGrats::drawContents(QPainter& painter, const QRectF& rect, int)
{
    const double w = rect.width(), h = rect.height();
    // Source mode replaces pixels, so the transparent fill erases the old drawing; blended over
    // it, the fill would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const Geometry g = geometry(w, h);
    QPainterPath path;
    for (const QLineF& line : {g.horizontal, g.vertical}) {
        path.moveTo(PaletteDrawing::toPainterPoint(line.p1(), h));
        path.lineTo(PaletteDrawing::toPainterPoint(line.p2(), h));
    }
    path.addRect(PaletteDrawing::toPainterRect(g.innerSquare, h));
    painter.setPen(QPen(gratColor(), 1.5));
    // The path holds a closed rectangle, which a brush would fill.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    KTTextAttributes attributes = KTGratsTextLeftAlignedAttributes();
    attributes.color = labelColor();
    drawText(painter, PaletteDrawing::toPainterRect(g.xLabelBox, h), xAxisLabel(), attributes);
    drawText(painter, PaletteDrawing::toPainterRect(g.yLabelBox, h), yAxisLabel(), attributes);
}
