/*
 * Paints three labelled bullseyes on a transparent background. drawContents clears the area, takes
 * the squares from layout and the text height from labelHeight, gathers the rings into one path
 * and strokes it after the labels. Squares are computed y-up and pass through
 * PaletteDrawing::toPainterRect before they are painted.
 */
#include "scopes/HMLBalancePaletteGrats.h"

#include "controls/DarkTheme.h"
#include "palettes/PaletteDrawing.h"
#include "scopes/ScopeSideBar.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

HMLBalancePaletteGrats::HMLBalancePaletteGrats()
{
    ScopeSideBar::registerGraticuleGroup(*this, this);
    ScopeSideBar::registerGratIntensityRow(*this, this);
}

HMLBalancePaletteGrats::Layout HMLBalancePaletteGrats::layout(double w, double h, double t)
{
    const double root2 = std::sqrt(2.0);
    const double H = h - t - 10;
    // The three squares span 2s + 2 sqrt 2 s across and 2s + sqrt 2 s upwards, so the two limits
    // meet at w = H sqrt 2. With H 341.4 and w 600, s is 100, D 200 and q 141.4: the centres step
    // 141.4 both ways and lie 200 apart.
    const double s = w > H * root2 ? H / (2 + root2) : w / (2 + 2 * root2);
    const double D = 2 * s, q = root2 * s;
    const double mx = (w - (D + 2 * q)) / 2, my = (H - D) / 2;
    Layout l;
    l.diameter = D;
    l.labelHeight = t;
    l.squares = {QRectF(mx, q / 2 + my, D, D), QRectF(mx + q, -q / 2 + my, D, D), QRectF(mx + 2 * q, q / 2 + my, D, D)};
    return l;
}

double HMLBalancePaletteGrats::labelHeight()
{
    return QFontMetricsF(KTGratsTextCenteredAttributes().font).boundingRect("Lows").height();
}

void HMLBalancePaletteGrats::drawContents(QPainter& painter, const QRectF& rect, int)
{
    // Source mode overwrites old pixels with transparency; SourceOver would leave them as they
    // were.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = rect.height();
    const Layout l = layout(rect.width(), h, labelHeight());
    QPainterPath bullseyes;
    KTTextAttributes labels = KTGratsTextCenteredAttributes();
    labels.color = labelColor();
    const char* const names[3] = {"Lows", "Mids", "Highs"};
    for (int i = 0; i < 3; ++i) {
        const QRectF& sq = l.squares[size_t(i)];
        const double e = 0.9375 * std::min(sq.width(), sq.height());
        for (double f : {0.05, 1.0, 0.8, 0.6, 0.4, 0.2}) {
            const double d = e * f;
            const QRectF circle(sq.center().x() - d / 2, sq.center().y() - d / 2, d, d);
            bullseyes.addEllipse(PaletteDrawing::toPainterRect(circle, h).toAlignedRect());
        }
        // The rectangle covers square and label; taking the square's height off the bottom leaves
        // the strip above it.
        drawText(painter, PaletteDrawing::toPainterRect(QRectF(sq.x(), sq.y(), sq.width(), sq.height() + l.labelHeight), h)
                              .adjusted(0, 0, 0, -sq.height()),
                 names[i], labels);
    }
    painter.setPen(QPen(gratColor(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(bullseyes);
}
