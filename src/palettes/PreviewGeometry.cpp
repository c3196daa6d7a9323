/*
 * Works out where a preview's picture, guide lines, mask bars and error text go, and the limits
 * for luma and chroma. The functions keep no state and depend only on their arguments, apart from
 * the font measurements for the error text, so they can be called in any order.
 */
#include "palettes/PreviewGeometry.h"

#include "palettes/PaletteDrawing.h"

#include <QFontMetricsF>

#include <algorithm>

namespace PreviewGeometry {

double aspectRatioForType(int aspectType)
{
    switch (aspectType) {
    case 0:
        return 1.5;
    case 1:
        return 4.0 / 3.0;
    // Any other type counts as 16:9.
    default:
        return 16.0 / 9.0;
    }
}

double maskRatioFor(int maskType, int aspectType)
{
    switch (maskType) {
    case 0:
        // The mask follows the picture's own shape, so a picture of that aspect gets no bars.
        return aspectRatioForType(aspectType);
    case 1:
        return 4.0 / 3.0;
    case 2:
        return 16.0 / 9.0;
    case 3:
        return 7.0 / 3.0;
    default:
        return 16.0 / 9.0;
    }
}

QRectF pictureRect(const QPointF& origin, const QRectF& bounds, double aspect, double zoom,
                   double texturePointsHeight, const QPointF& pan)
{
    const double bx = origin.x() + bounds.x(), by = origin.y() + bounds.y();
    const double bw = bounds.width(), bh = bounds.height();
    // Zoom 0 means fit: the picture is made as large as the bounds allow and centred. Bounds of
    // 400 by 200 with aspect 1.5 have ratio 2, so the picture is 300 by 200, starting 50 points
    // in.
    if (zoom == 0) {
        double w = bw, h = bh;
        // Bounds without height give ratio 0 instead of a division by zero.
        const double ratio = bh > 0 ? bw / bh : 0;
        if (ratio > aspect) {
            h = bh;
            w = aspect * bh;
        } else if (ratio < aspect) {
            w = bw;
            h = bw / aspect;
        }
        return QRectF(bx + (bw - w) / 2, by + (bh - h) / 2, w, h);
    }
    const double h = texturePointsHeight * zoom;
    const double w = aspect * texturePointsHeight * zoom;
    double x = bx + (bw - w) / 2 + pan.x();
    double y = by + bh / 2 - h / 2 + pan.y();
    // A picture wider than the bounds can be panned until its edge is 10 points inside them, no
    // further: 1000 wide in bounds of 400 at 0, x stays between -610 and 10. A smaller picture is
    // not held back. The height works the same way.
    if (bw < w)
        x = std::max(std::min(x, bx + 10), bx + bw - w - 10);
    if (bh < h)
        y = std::max(std::min(y, by + 10), by + bh - h - 10);
    return QRectF(x, y, w, h);
}

Overlays overlaysFor(const QRectF& r)
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const double cx = x + w / 2, cy = y + h / 2;
    Overlays o;
    o.titleSafe = QRectF(x + 0.1 * w, y + 0.1 * h, 0.8 * w, 0.8 * h);
    o.actionSafe = QRectF(x + 0.05 * w, y + 0.05 * h, 0.9 * w, 0.9 * h);
    // Dividing by 1.5 gives the line at two thirds.
    o.thirds = {QLineF(x, y + h / 3, x + w, y + h / 3), QLineF(x, y + h / 1.5, x + w, y + h / 1.5),
                QLineF(x + w / 3, y, x + w / 3, y + h), QLineF(x + w / 1.5, y, x + w / 1.5, y + h)};
    o.center = {QLineF(x, cy, x + 0.1 * w, cy),         QLineF(cx - 10, cy, cx + 10, cy),
                QLineF(x + w - 0.1 * w, cy, x + w, cy), QLineF(cx, y, cx, y + 0.1 * h),
                QLineF(cx, cy - 10, cx, cy + 10),       QLineF(cx, y + h - 0.1 * h, cx, y + h)};
    return o;
}

MaskBars maskBarsFor(const QRectF& r, double m)
{
    MaskBars bars;
    // Very small ratios mean no mask, which also keeps the division below away from zero.
    if (m <= 0.1)
        return bars;
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // At most one of the two is positive. For 1680 by 900, a ratio of 7/3 gives bars 90 high at
    // top and bottom; 4/3 makes the height negative and gives bars 240 wide at the sides.
    const double barHeight = (h - w / m) / 2;
    const double barWidth = (w - h * m) / 2;
    // Tiny leftovers of rounding are no bars.
    if (barHeight > 1e-6) {
        bars.bars = {QRectF(x, y, w, barHeight), QRectF(x, y + h - barHeight, w, barHeight)};
        bars.count = 2;
    } else if (barWidth > 1e-6) {
        bars.bars = {QRectF(x, y, barWidth, h), QRectF(x + w - barWidth, y, barWidth, h)};
        bars.count = 2;
    }
    return bars;
}

float lumaMaxForIRE(int ire)
{
    // Maps 0 to 100 onto the video range 16 to 235 of 255: 100 gives 235 / 255, about 0.92.
    return (float(ire) * 2.19f + 16.0f) / 255.0f;
}

float chromaMaxForPercent(int percent)
{
    return float(percent) / 100.0f;
}

ErrorTextFit fitErrorText(const QString& text, double width)
{
    ErrorTextFit fit;
    fit.text = text;
    // Tries smaller sizes in steps of 2 until 20 points are left over. The size is held at the
    // minimum, where the text is cut with an ellipsis instead, so the loop always ends.
    for (double size = kMaxErrorFontSize;; size -= 2) {
        fit.fontSize = std::max(size, kMinErrorFontSize);
        const QFontMetricsF metrics(PaletteDrawing::paletteFont(fit.fontSize));
        if (width - metrics.horizontalAdvance(text) >= 20)
            return fit;
        if (fit.fontSize <= kMinErrorFontSize) {
            fit.text = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, width - 20));
            return fit;
        }
    }
}

} // namespace PreviewGeometry
