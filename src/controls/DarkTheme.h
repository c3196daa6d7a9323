#pragma once
// The dark look's colours, text attributes, gradients and path builders. Stateless factories that
// return a new value on every call; they touch no QPixmap, so palettes and graticules may call
// them from their drawing threads.

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

// Colours.
QColor KTDarkHighlightColor();             // selection of dark tables, the grid and the clip list
QColor KTDarkObjectSelectedOutlineColor(); // outline of a selected palette, tile or bar
QColor KTDarkObjectOutlineColor();         // outline of unselected objects and dark text fields
QColor KTDarkTextColor();                  // titles of enabled controls
QColor KTDarkDisabledTextColor();          // titles of disabled controls

// A calibrated grey with alpha 1 (the theme's colours are given as white levels).
QColor darkWhite(qreal level, qreal alpha = 1.0);

// Text attributes: the font (sizes are pixel sizes, as the look was drawn at one pixel per point),
// the colour, the alignment and truncation at the tail.
struct KTTextAttributes {
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft;
    Qt::TextElideMode elide = Qt::ElideRight;
};

// Pixel size of the small system font, of the label font and of the title-bar font.
constexpr int kSmallSystemFontPixels = 11;
constexpr int kLabelFontPixels = 12;
constexpr int kTitleBarFontPixels = 12;

// The application's system font at a pixel size.
QFont systemFontOfPixelSize(int pixels, bool bold = false);

KTTextAttributes KTTitleTextAttributes();
KTTextAttributes KTDarkControlTextAttributes();
KTTextAttributes KTDarkControlDisabledTextAttributes();
KTTextAttributes KTDarkTitleBarTextAttributes();
KTTextAttributes KTGratsTextAttributes();
KTTextAttributes KTGratsTextRightAlignedAttributes();
KTTextAttributes KTGratsTextLeftAlignedAttributes();
KTTextAttributes KTGratsTextCenteredAttributes();
KTTextAttributes KTGratsTextScreenShotAttributesWithColor(const QColor& color);
KTTextAttributes KTGratsTextScreenShotRightAlignedAttributesWithColor(const QColor& color);
KTTextAttributes KTGratsTextScreenShotLeftAlignedAttributesWithColor(const QColor& color);
KTTextAttributes KTGratsTextScreenShotCenteredAttributesWithColor(const QColor& color);

// Draws one line of text into `rect` with the attributes: aligned, vertically centred, and
// truncated at the tail when it does not fit.
void drawText(QPainter& painter, const QRectF& rect, const QString& text, const KTTextAttributes& attributes);
// The rectangle the text drawText would draw covers inside `rect` (elided and aligned the same way).
QRectF textBounds(const QRectF& rect, const QString& text, const KTTextAttributes& attributes);

// The caution glyph put in front of device warnings, as a rich-text fragment for QLabel and
// QTextDocument (an inline image from the application's resources).
QString KTCautionString();
// The caution image itself.
QString KTCautionImagePath();

// Gradients as stop lists. Four-stop gradients step hard at 0.55; QGradient drops one of two stops
// at the same position, so the third colour sits at the next representable position above 0.55.
QGradientStops orvaneGradient();
QGradientStops orvaneTitleBarGradient();
QGradientStops orvaneExtraDarkGradientHard();
QGradientStops orvaneDarkGradient();
QGradientStops orvaneDarkGradientWithTint(const QColor& tint);
QGradientStops orvaneExtraDarkGradient();

// Component-wise blend, alpha included: fraction 0 gives `from`, 1 gives `to`.
QColor blendColor(const QColor& from, const QColor& to, qreal fraction);

// Fills `path` with the gradient drawn across the path's bounds at `angleDegrees`, counter-clockwise
// from the +x axis; see flip::gradientLine for `angleIsYDown` (true for controls, false for plain
// y-up views).
void fillGradient(QPainter& painter, const QPainterPath& path, const QGradientStops& stops, qreal angleDegrees,
                  bool angleIsYDown);
void fillGradient(QPainter& painter, const QRectF& rect, const QGradientStops& stops, qreal angleDegrees,
                  bool angleIsYDown);

// A rounded rectangle whose radius is clamped to half the shorter side. Its right and bottom arcs
// are centred one unit inside, so it spans width - 1 by height - 1 (which keeps 1-pixel strokes
// inside the rectangle); QPainterPath::addRoundedRect spans the full size and is not the same.
QPainterPath bezierPathWithRoundedRect(const QRectF& rect, qreal cornerRadius);

// Triangle edges: the base lies on the named edge of the rectangle (in the rectangle's own numbers:
// minimum y is the top in Qt).
enum KTRectEdge : int { KTMinXEdge = 0, KTMinYEdge = 1, KTMaxXEdge = 2, KTMaxYEdge = 3 };

// An open triangle (a fill closes it) with its base on `edge` and its apex at the middle of the
// opposite edge. An edge outside 0..3 gives an empty path.
QPainterPath bezierPathWithTriangleInRect(const QRectF& rect, int edge);
