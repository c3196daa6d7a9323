/*
 * Works out where a floating window with an arrow goes, which side of its target point it takes,
 * and the outline it is drawn with. Coordinates are y-up throughout, so a QRectF's top() is the
 * lower edge here. The pieces share one numbering of sides 0 to 11: geometry sizes and places the
 * window, and outline draws the box around the view frame with the arrow in the room geometry
 * reserved. arrowInset ties them together, since the placement and the drawn tip have to agree.
 * The clamp functions limit style values against each other and do not change the style.
 */
#include "controls/FloaterGeometry.h"

#include <algorithm>
#include <cmath>

namespace floater {

namespace {

bool arrowOnLeftOrRight(int side)
{
    return side == 0 || side == 2 || (side >= 4 && side <= 7);
}

bool arrowOnTopOrBottom(int side)
{
    return side == 1 || side == 3 || (side >= 8 && side <= 11);
}

// The path must already stand on the first base corner of the arrow in the direction outline
// travels; this adds the tip and the second base corner. On the top edge from (40, 100), with base
// 20 and height 10, it adds (50, 110) and (60, 100). Without an arrow nothing is added, and the
// caller's next lineTo draws the edge straight through.
void appendArrow(QPainterPath& path, int side, const FloaterStyle& style)
{
    if (!style.hasArrow)
        return;
    const QPointF c = path.currentPosition();
    const qreal b = style.arrowBaseWidth;
    const qreal t = style.arrowHeight;
    switch (side) {
    case 1: case 10: case 11: // top edge, pointing up
        path.lineTo(c.x() + b / 2, c.y() + t);
        path.lineTo(c.x() + b, c.y());
        break;
    case 0: case 4: case 5: // right edge
        path.lineTo(c.x() + t, c.y() - b / 2);
        path.lineTo(c.x(), c.y() - b);
        break;
    case 3: case 8: case 9: // bottom edge
        path.lineTo(c.x() - b / 2, c.y() - t);
        path.lineTo(c.x() - b, c.y());
        break;
    case 2: case 6: case 7: // left edge
        path.lineTo(c.x() - t, c.y() + b / 2);
        path.lineTo(c.x(), c.y() + b);
        break;
    default:
        break;
    }
}

// An arc of radius r around `centre` from `startDegrees` clockwise by 90 (y-up numbers).
void cornerArc(QPainterPath& path, const QPointF& centre, qreal r, qreal startDegrees)
{
    // Eight chords of 11.25 degrees stand in for the curve. The loop starts at 1 because the path
    // is expected to be at the arc's first point already.
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        const qreal a = (startDegrees - 90.0 * i / kSteps) * M_PI / 180.0;
        path.lineTo(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    }
}

} // namespace

// Distance from the end of an edge to the arrow's tip when the arrow sits near a corner. With base
// 20 and radius 8 it is 18 if the corner beside the arrow stays round and 10 if it is squared.
// outline puts the tip at the same place, to within its pixel rounding, so both must change
// together.
qreal arrowInset(const FloaterStyle& style)
{
    return style.arrowBaseWidth / 2 + (style.drawsRoundCornerBesideArrow ? style.cornerRadius : 0);
}

Geometry geometry(const QSizeF& content, const QPointF& p, int side, qreal distance, const FloaterStyle& style)
{
    const qreal m = style.viewMargin;
    const qreal e = style.arrowHeight;
    QRectF view(m, m, content.width(), content.height());
    QSizeF size(content.width() + 2 * m, content.height() + 2 * m);
    const bool valid = side >= 0 && side <= 11;
    if (valid && arrowOnLeftOrRight(side))
        size.rwidth() += e;
    if (valid && arrowOnTopOrBottom(side))
        size.rheight() += e;
    // Only an arrow on the left or bottom edge moves the view, because those edges hold the
    // window's origin; on the right or top the extra room lies beyond the view.
    if (side == 2 || side == 6 || side == 7)
        view.translate(e, 0);
    if (side == 3 || side == 8 || side == 9)
        view.translate(0, e);
    const qreal W = size.width();
    const qreal H = size.height();
    const qreal i = arrowInset(style);
    const qreal d = distance;
    QPointF origin = p;
    switch (side) {
    case 0: origin = {p.x() - W - d, p.y() - H / 2}; break;
    case 1: origin = {p.x() - W / 2, p.y() - H - d}; break;
    case 2: origin = {p.x() + d, p.y() - H / 2}; break;
    case 3: origin = {p.x() - W / 2, p.y() + d}; break;
    // Sides 4 to 11 line the arrow's tip, rather than the middle of the edge, up with p: i is
    // measured from the near end of the edge, and H - i or W - i from the far end.
    case 4: origin = {p.x() - W - d, p.y() - i}; break;
    case 5: origin = {p.x() - W - d, p.y() - (H - i)}; break;
    case 6: origin = {p.x() + d, p.y() - i}; break;
    case 7: origin = {p.x() + d, p.y() - (H - i)}; break;
    case 8: origin = {p.x() - (W - i), p.y() + d}; break;
    case 9: origin = {p.x() - i, p.y() + d}; break;
    case 10: origin = {p.x() - (W - i), p.y() - H - d}; break;
    case 11: origin = {p.x() - i, p.y() - H - d}; break;
    default: break;
    }
    return {QRectF(origin, size), view};
}

// Picks a main side by the room on the screen S, then shifts the window along that side to keep it
// within the parent P. W and H leave out the arrow, whose height is in a together with the
// distance.
int bestSideForAutomaticPosition(const QRectF& S, const QRectF& P, const QPointF& p, const QSizeF& content,
                                 qreal distance, const FloaterStyle& style)
{
    const qreal W = content.width() + 2 * style.viewMargin;
    const qreal H = content.height() + 2 * style.viewMargin;
    const qreal a = style.arrowHeight + distance;
    const qreal i = arrowInset(style);
    // y-up: a rectangle's bottom is its y, its top y + height.
    const qreal sBottom = S.y(), sTop = S.y() + S.height(), sLeft = S.x(), sRight = S.x() + S.width();
    const qreal pBottom = P.y(), pTop = P.y() + P.height(), pLeft = P.x(), pRight = P.x() + P.width();
    int side = KTFloaterSideBottom;
    // The order is the preference: below, right, left, above, and below again when nothing fits.
    // With the screen's bottom at 0, p.y 100, H 120 and a 17, below would reach -37, so the right
    // side is tried next.
    if (p.y() - H - a >= sBottom)
        side = KTFloaterSideBottom;
    else if (p.x() + W + a < sRight)
        side = KTFloaterSideRight;
    else if (p.x() - W - a >= sLeft)
        side = KTFloaterSideLeft;
    else if (p.y() + H + a < sTop)
        side = KTFloaterSideTop;

    if (side == KTFloaterSideLeft || side == KTFloaterSideRight) {
        const bool right = side == KTFloaterSideRight;
        // A centred window that would stick out below the parent is slid up to span p.y - i to p.y
        // + H - i, provided the screen has room; otherwise it stays centred. The other branch
        // mirrors this at the parent's top.
        if (pBottom > p.y() - H / 2) {
            if (p.y() + H - i < sTop)
                side = right ? KTFloaterSideRightTop : KTFloaterSideLeftTop;
        } else if (p.y() + H / 2 >= pTop) {
            if (p.y() - H + i >= sBottom)
                side = right ? KTFloaterSideRightBottom : KTFloaterSideLeftBottom;
        }
    } else {
        const bool bottom = side == KTFloaterSideBottom;
        // The same shift along x: a window overhanging the parent's left edge slides right, and
        // one reaching its right edge slides left.
        if (pLeft > p.x() - W / 2) {
            if (p.x() + W - i < sRight)
                side = bottom ? KTFloaterSideBottomRight : KTFloaterSideTopRight;
        } else if (p.x() + W / 2 >= pRight) {
            if (p.x() - W + i >= sLeft)
                side = bottom ? KTFloaterSideBottomLeft : KTFloaterSideTopLeft;
        }
    }
    return side;
}

// Walks the box clockwise as seen with y up, from the top-left corner. Each edge follows one
// pattern: go to the arrow's first base corner, add the arrow, go on to the edge's end, then round
// the corner.
QPainterPath outline(const QRectF& viewFrame, int side, const FloaterStyle& style)
{
    const qreal m = style.viewMargin;
    const QRectF R = viewFrame.adjusted(-m, -m, m, m);
    // Moves each edge inwards by at least half a unit onto a whole number, which leaves room for
    // half of a one-unit stroke. A box from 0 to 100 gets edges at 1 and 99.
    const qreal left = std::ceil(R.left() + 0.5);
    const qreal right = std::floor(R.right() - 0.5);
    const qreal bottom = std::ceil(R.top() + 0.5); // y-up: QRectF's top() is the minimum y
    const qreal top = std::floor(R.bottom() - 0.5);
    const QPointF centre = R.center();
    const qreal r = style.cornerRadius;
    const qreal b = style.arrowBaseWidth;
    const bool round = r > 0;
    const bool square = !style.drawsRoundCornerBesideArrow;
    // With square corners beside the arrow, only the corner the arrow touches loses its rounding;
    // each corner has two such sides, one for each edge that meets there.
    const bool topLeft = round && !(square && (side == 7 || side == 11));
    const bool topRight = round && !(square && (side == 5 || side == 10));
    const bool bottomRight = round && !(square && (side == 4 || side == 8));
    const bool bottomLeft = round && !(square && (side == 6 || side == 9));

    QPainterPath path;
    path.moveTo(topLeft ? left + r : left, top);
    // Top edge, rightwards.
    const qreal topEnd = topRight ? right - r : right;
    if (side == 1) {
        path.lineTo(centre.x() - b / 2, top);
        appendArrow(path, side, style);
    } else if (side == 10) {
        path.lineTo(topEnd - b, top);
        appendArrow(path, side, style);
    } else if (side == 11) {
        // No lead-in line is needed: this arrow begins where the edge begins, which is the path's
        // current point.
        appendArrow(path, side, style);
    }
    path.lineTo(topEnd, top);
    if (topRight)
        cornerArc(path, QPointF(right - r, top - r), r, 90);
    // Right edge, downwards.
    const qreal rightEnd = bottomRight ? bottom + r : bottom;
    if (side == 0) {
        path.lineTo(right, centre.y() + b / 2);
        appendArrow(path, side, style);
    } else if (side == 4) {
        path.lineTo(right, rightEnd + b);
        appendArrow(path, side, style);
    } else if (side == 5) {
        appendArrow(path, side, style);
    }
    path.lineTo(right, rightEnd);
    if (bottomRight)
        cornerArc(path, QPointF(right - r, bottom + r), r, 0);
    // Bottom edge, leftwards.
    const qreal bottomEnd = bottomLeft ? left + r : left;
    if (side == 3) {
        path.lineTo(centre.x() + b / 2, bottom);
        appendArrow(path, side, style);
    } else if (side == 9) {
        path.lineTo(bottomEnd + b, bottom);
        appendArrow(path, side, style);
    } else if (side == 8) {
        appendArrow(path, side, style);
    }
    path.lineTo(bottomEnd, bottom);
    if (bottomLeft)
        cornerArc(path, QPointF(left + r, bottom + r), r, -90);
    // Left edge, upwards.
    const qreal leftEnd = topLeft ? top - r : top;
    if (side == 2) {
        path.lineTo(left, centre.y() - b / 2);
        appendArrow(path, side, style);
    } else if (side == 7) {
        path.lineTo(left, leftEnd - b);
        appendArrow(path, side, style);
    } else if (side == 6) {
        appendArrow(path, side, style);
    }
    path.lineTo(left, leftEnd);
    if (topLeft)
        cornerArc(path, QPointF(left + r, top - r), r, 180);
    path.closeSubpath();
    return path;
}

qreal clampedBorderWidth(qreal width, const FloaterStyle& style) { return std::min(width, style.viewMargin); }

qreal clampedViewMargin(qreal margin) { return std::max<qreal>(margin, 0); }

qreal clampedCornerRadius(qreal radius, const QRectF& viewFrame, const FloaterStyle& style)
{
    const qreal shorter = std::min(viewFrame.width(), viewFrame.height());
    // Leaves the arrow's base as a straight stretch between two rounded corners: a shorter view
    // side of 80, margin 10 and base 20 allow (20 + 80 - 20) / 2 = 40. The lower bound of 0 is
    // applied last, so it wins when the limit is negative.
    const qreal high = (2 * style.viewMargin + shorter - style.arrowBaseWidth) / 2;
    return std::max<qreal>(std::min(radius, high), 0);
}

// The counterpart of clampedCornerRadius: each limit reads the other's current value from the
// style, so whichever is set first restricts the second. For a box side of 100 and radius 8 the
// base may be 84 with both corners round, or 92 when the one beside the arrow is square.
qreal clampedArrowBaseWidth(qreal base, const QRectF& viewFrame, const FloaterStyle& style)
{
    const qreal shorter = std::min(viewFrame.width(), viewFrame.height());
    qreal high = 2 * style.viewMargin + shorter - style.cornerRadius;
    if (style.drawsRoundCornerBesideArrow)
        high -= style.cornerRadius;
    return std::min(base, high);
}

} // namespace floater
