#pragma once
// The preview's geometry as pure y-up functions: the picture rectangle (fit, or zoomed and panned
// with at most 10 points of background at an edge), the aspect and mask ratios, the framing
// overlays, the mask bars, the zebra thresholds and the error text's fitting.

#include <QFont>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>

namespace PreviewGeometry {

// Width-to-height ratio of the drawn picture: 0 "4:3 Rect" 1.5, 1 "4:3 Square" 4/3, else 16/9.
double aspectRatioForType(int aspectType);
// The ratio the mask opens to: 0 "Off" the picture's own ratio, 1 4/3, 2 16/9, 3 7/3, else 16/9.
double maskRatioFor(int maskType, int aspectType);

// The picture rectangle in view coordinates. `origin` is the parent's origin, `bounds` the
// palette's rectangle, `zoom` 0 for fit, `texturePointsHeight` the texture's height in view points.
QRectF pictureRect(const QPointF& origin, const QRectF& bounds, double aspect, double zoom,
                   double texturePointsHeight, const QPointF& pan);

// Framing overlays of a picture rectangle.
struct Overlays {
    QRectF titleSafe;  // drawn with line width 1.05
    QRectF actionSafe; // line width 1.0
    std::array<QLineF, 4> thirds;
    std::array<QLineF, 6> center;
};
Overlays overlaysFor(const QRectF& picture);

// The mask bars for a mask ratio (none at or below 0.1, or when the ratio matches the picture).
struct MaskBars {
    int count = 0;
    std::array<QRectF, 2> bars;
};
MaskBars maskBarsFor(const QRectF& picture, double maskRatio);

// Zebra thresholds: the luma cutoff as a studio-range code normalised to 0..1, the chroma cutoff as
// a fraction.
float lumaMaxForIRE(int ire);
float chromaMaxForPercent(int percent);

// The error text's size: from 30 down by 2 while it leaves less than 20 points of room in `width`,
// never below kMinErrorFontSize. The text elided to fit when even the smallest size is too wide.
constexpr double kMaxErrorFontSize = 30;
constexpr double kMinErrorFontSize = 6;
struct ErrorTextFit {
    double fontSize = kMaxErrorFontSize;
    QString text;
};
ErrorTextFit fitErrorText(const QString& text, double width);

} // namespace PreviewGeometry
