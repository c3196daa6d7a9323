#pragma once
// The sidebar floater's shape and placement as pure functions, in y-up coordinates (the window's
// own with the origin at its bottom-left, and the screen's with the origin at the bottom-left of
// the primary screen). Lengths are in device-independent pixels (a scale factor of 1).

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Where the body lies relative to the point; see the floater's header for the table.
enum KTFloaterSide : int {
    KTFloaterSideLeft = 0,
    KTFloaterSideBottom = 1,
    KTFloaterSideRight = 2,
    KTFloaterSideTop = 3,
    KTFloaterSideLeftTop = 4,
    KTFloaterSideLeftBottom = 5,
    KTFloaterSideRightTop = 6,
    KTFloaterSideRightBottom = 7,
    KTFloaterSideTopLeft = 8,
    KTFloaterSideTopRight = 9,
    KTFloaterSideBottomLeft = 10,
    KTFloaterSideBottomRight = 11,
    KTFloaterSideAutomatic = 12,
};

struct FloaterStyle {
    qreal viewMargin = 2;
    qreal borderWidth = 2;
    qreal arrowBaseWidth = 20;
    qreal arrowHeight = 16;
    qreal cornerRadius = 8;
    bool hasArrow = true;
    bool drawsRoundCornerBesideArrow = true;
};

namespace floater {

// Distance along an edge from the body's corner to the arrow tip, for the corner sides.
qreal arrowInset(const FloaterStyle& style);

struct Geometry {
    QRectF window;    // screen, y-up
    QRectF viewFrame; // the content's frame inside the window, y-up
};
// The window frame for content of `content` size attached to the screen point `p`.
Geometry geometry(const QSizeF& content, const QPointF& p, int side, qreal distance, const FloaterStyle& style);

// The side that keeps the body on the screen's free area `screen`, next to the parent `parent`
// (both y-up; pass the screen as the parent when there is none).
int bestSideForAutomaticPosition(const QRectF& screen, const QRectF& parent, const QPointF& p, const QSizeF& content,
                                 qreal distance, const FloaterStyle& style);

// The outline in window coordinates (y-up), with edges snapped to whole pixels inside.
QPainterPath outline(const QRectF& viewFrame, int side, const FloaterStyle& style);

// The setters' clamps against the content frame.
qreal clampedBorderWidth(qreal width, const FloaterStyle& style);
qreal clampedViewMargin(qreal margin);
qreal clampedCornerRadius(qreal radius, const QRectF& viewFrame, const FloaterStyle& style);
qreal clampedArrowBaseWidth(qreal base, const QRectF& viewFrame, const FloaterStyle& style);

} // namespace floater
