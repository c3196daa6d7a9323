#pragma once
// The dark controls' drawings as plain functions of a painter, a rectangle and the control's state,
// so the style, the custom widgets and the tests (rendering into a QImage without any window) all
// draw through the same code. Rectangles are in the widget's own y-down coordinates; gradient
// angles follow the rule that the controls were drawn flipped (see flip::gradientLine).

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace darkdraw {

// Black shadow one and a half pixels right of and below the title.
void drawTitleWithShadow(QPainter& painter, const QRectF& rect, const QString& title, const QFont& font,
                         const QColor& color, Qt::Alignment alignment);

// The colour of a control title: white when enabled, grey 0.4 when not.
QColor controlTitleColor(bool enabled);

// Bordered push and menu button body: inset 3, integral, radius 4; the default button is lighter;
// pressed reverses the gradient.
void drawButtonBody(QPainter& painter, const QRectF& frame, bool isDefault, bool pressed);

// Check box drawn into its image frame: box inset 2, radius 3, and the check mark (U+221A) when the
// value is on or mixed.
void drawCheckBox(QPainter& painter, const QRectF& imageFrame, bool enabled, bool pressed, bool checked,
                  bool isDefault);

// Pop-up body with its double arrow (up above down), inset 2.5, radius 3.
void drawPopUpBody(QPainter& painter, const QRectF& frame, bool enabled);

// Slider bar (6 high, radius 3) inside the bar rectangle and the 12 x 12 knob centred in its
// rectangle, with its drop shadow.
void drawSliderBar(QPainter& painter, const QRectF& barRect, bool horizontal);
void drawSliderKnob(QPainter& painter, const QRectF& knobRect, bool enabled);

// Text field body: on half-pixel positions after flooring, radius 1, fill 0.1, outline 0.3; an
// unbezeled field only gets the 0.1 background.
void drawTextFieldBody(QPainter& painter, const QRectF& frame, bool bezeled);

// Scroller slot and knob (the knob rectangle as the scroll bar computes it, before the insets).
void drawScrollerSlot(QPainter& painter, const QRectF& slot, bool vertical);
QRectF scrollerKnobPathRect(const QRectF& knobPart, bool vertical);
void drawScrollerKnob(QPainter& painter, const QRectF& knobPart, bool vertical);

// Table header section: gradient, the two separator columns at its right end; highlighted sections
// take the blue-tinted gradient.
void drawHeaderSection(QPainter& painter, const QRectF& frame, bool highlighted);
// The corner above a vertical scroll bar.
void drawHeaderCorner(QPainter& painter, const QRectF& rect);

// Colour well: transparent, frame inset 1 (white 0.5 while the well owns the colour dialog), swatch
// inset 4.
void drawColorWell(QPainter& painter, const QRectF& bounds, const QColor& color, bool active);

// Colour cell of item views: black, then the colour, inset 1.
void drawColorCell(QPainter& painter, const QRectF& frame, const QColor& color);

// 7 x 7 stepper triangles, pointing up or down.
QImage stepperImage(bool up);

} // namespace darkdraw
