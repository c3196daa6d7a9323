/*
 * Checks the floater's placement arithmetic with plain sizes, points and a style, then shows a
 * real floater beside a parent widget. The geometry tests start from one shared style, so their
 * expected numbers follow from its margin, border, radius and arrow. From these come a window
 * rectangle, a content frame inside it and an outline path. The widget test meets the same sums
 * again on screen, where a style change must cost one geometry pass and a parent's move must carry
 * the floater along.
 */
#include "controls/KTSidebarFloater.h"
#include "controls/SideBarKeys.h"
#include "controls/SideBarKinds.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

namespace {

FloaterStyle ownersStyle()
{
    FloaterStyle s;
    s.viewMargin = 5;
    s.borderWidth = 2;
    s.cornerRadius = 10;
    s.arrowBaseWidth = 20;
    s.arrowHeight = 10;
    return s;
}

TEST(FloaterGeometry, OriginForEverySide)
{
    // Content 288 x 100 with margin 5 and arrow 10: 308 x 110 beside, 298 x 120 above or below;
    // the arrow inset is 20 (half the base and the radius).
    const QPointF p(500, 400);
    struct Case {
        int side;
        QRectF window;
    };
    // Distance 1 keeps the window off the point: side 0 ends at 191 + 308 = 499, side 2 starts at
    // 501. Sides 0 to 3 are centred on it (345 + 55 = 400). Sides 4 to 11 put the tip 20 from a
    // corner, so side 4 starts at 400 - 20 = 380 and side 5 at 400 - 110 + 20 = 310. Side 13 gets
    // no arrow room and starts at the point itself.
    const Case cases[] = {
        {0, {191, 345, 308, 110}},  {1, {351, 279, 298, 120}},  {2, {501, 345, 308, 110}},
        {3, {351, 401, 298, 120}},  {4, {191, 380, 308, 110}},  {5, {191, 310, 308, 110}},
        {6, {501, 380, 308, 110}},  {7, {501, 310, 308, 110}},  {8, {222, 401, 298, 120}},
        {9, {480, 401, 298, 120}},  {10, {222, 279, 298, 120}}, {11, {480, 279, 298, 120}},
        {13, {500, 400, 298, 110}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(floater::geometry(QSizeF(288, 100), p, c.side, 1, ownersStyle()).window, c.window) << c.side;
    // The arrow room lies on the edge facing the point and pushes the content away from it: 10 + 5
    // = 15 from the left on side 2, and 15 from the top on side 9.
    EXPECT_EQ(floater::geometry(QSizeF(288, 100), p, 2, 1, ownersStyle()).viewFrame, QRectF(15, 5, 288, 100));
    EXPECT_EQ(floater::geometry(QSizeF(288, 100), p, 9, 1, ownersStyle()).viewFrame, QRectF(5, 15, 288, 100));
}

TEST(FloaterGeometry, AutomaticSide)
{
    const QRectF screen(0, 0, 1920, 1080);
    const QSizeF content(288, 100);
    const FloaterStyle s = ownersStyle();
    EXPECT_EQ(floater::bestSideForAutomaticPosition(screen, screen, QPointF(500, 600), content, 1, s),
              KTFloaterSideBottom)
        << "room below";
    // Centred, the window would start at 500 - 149 = 351, left of the parent's 450. With the tip
    // 20 from its left corner it starts at 480.
    EXPECT_EQ(floater::bestSideForAutomaticPosition(screen, QRectF(450, 0, 800, 1080), QPointF(500, 600), content, 1, s),
              KTFloaterSideBottomRight)
        << "a centred body would reach left of the parent";
    // In this call y counts upwards. The point has 100 of room below it, and a window below needs
    // 1 + 120.
    EXPECT_EQ(floater::bestSideForAutomaticPosition(screen, QRectF(0, 0, 1920, 1080), QPointF(500, 100), content, 1, s),
              KTFloaterSideRight)
        << "too low, room on the right";
    // The body beside the point is 110 high, so centred it would reach down to 100 - 55 = 45, past
    // the parent's edge at 60.
    EXPECT_EQ(floater::bestSideForAutomaticPosition(screen, QRectF(0, 60, 1000, 900), QPointF(500, 100), content, 1, s),
              KTFloaterSideRightTop)
        << "the parent's bottom is above the centred body's bottom";
    const QRectF tiny(0, 0, 300, 150);
    EXPECT_EQ(floater::bestSideForAutomaticPosition(tiny, tiny, QPointF(150, 75), content, 1, s), KTFloaterSideBottom)
        << "nothing fits: below";
}

TEST(FloaterGeometry, SetterClamps)
{
    FloaterStyle s = ownersStyle();
    const QRectF view(5, 5, 288, 100);
    // The border may not grow past the view margin, which is 5 here.
    EXPECT_EQ(floater::clampedBorderWidth(8, s), 5);
    EXPECT_EQ(floater::clampedViewMargin(-3), 0);
    EXPECT_EQ(floater::clampedCornerRadius(60, view, s), 45) << "(2 x 5 + 100 - 20) / 2";
    EXPECT_EQ(floater::clampedCornerRadius(-1, view, s), 0);
    s.cornerRadius = 45;
    EXPECT_EQ(floater::clampedArrowBaseWidth(30, view, s), 20) << "2 x 5 + 100 - 45 - 45";
    s.drawsRoundCornerBesideArrow = false;
    // Only one rounded corner takes room from the arrow's edge now: 2 x 5 + 100 - 45 = 65.
    EXPECT_EQ(floater::clampedArrowBaseWidth(100, view, s), 65);
}

TEST(FloaterGeometry, OutlineSnapsInsideAndSquaresTheCornerBesideTheArrow)
{
    FloaterStyle s = ownersStyle();
    s.drawsRoundCornerBesideArrow = false;
    const QRectF view(5, 5, 288, 100); // side 11: the arrow room is above, the content is not moved
    // The body with its margins is 298 x 110. The path runs 1 inside that, half the border width,
    // which gives the edges 1, 297 and 109; the tip adds the arrow height, 109 + 10 = 119.
    const QPainterPath path = floater::outline(view, 11, s);
    ASSERT_GE(path.elementCount(), 3);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(1, 109)) << "the square top-left corner, snapped inside";
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(11, 119)) << "the tip, half the base from the corner";
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(21, 109));
    const QRectF bounds = path.boundingRect();
    EXPECT_EQ(bounds.left(), 1);
    EXPECT_EQ(bounds.right(), 297);
    EXPECT_EQ(bounds.top(), 1);

    s.hasArrow = false;
    EXPECT_EQ(floater::outline(view, 11, s).boundingRect().bottom(), 109) << "no arrow";
    // Hiding the arrow changes the outline only. The window keeps 100 + 10 + 10, so the content
    // does not jump.
    EXPECT_EQ(floater::geometry(QSizeF(288, 100), QPointF(), 11, 1, s).window.height(), 120) << "room kept";
}

TEST(SidebarFloater, OwnersFloaterBesideItsParentAndOneGeometryPassPerChange)
{
    registerBuiltinSideBarKinds();
    // Declared before the floater, which is given its address, so that the floater is destroyed
    // first.
    QWidget parent;
    parent.setGeometry(100, 100, 600, 400);
    parent.show();
    QList<SideBarItemPtr> rows{SideBarItem::sideBarItemOfType("SliderItem", {{SideBarItemNameKey, "Gain"}}),
                               SideBarItem::sideBarItemOfType("CheckBoxItem", {{SideBarItemNameKey, "Mute"}})};
    KTSidebarFloater floater(rows, QPointF(200, 300), &parent, KTFloaterSideRight, 1);
    floater.applyOwnersStyle();
    floater.show();
    EXPECT_EQ(floater.width(), 308);
    EXPECT_EQ(floater.height(), 62 + 10 + 0) << "the two rows and the margins";
    // The floater takes its point with y counted from the parent's lower edge, so 300 becomes 400
    // - 300 = 100 in Qt's downward coordinates.
    const QPoint point = parent.mapToGlobal(QPoint(200, parent.height() - 300));
    EXPECT_EQ(floater.geometry().left(), point.x() + 1);
    EXPECT_EQ(floater.geometry().top() + floater.height() / 2, point.y());

    const int before = floater.geometryUpdates();
    // The arrow lies beside the content on this side, so 2 more arrow height makes the window 2
    // wider.
    floater.setArrowHeight(12);
    EXPECT_EQ(floater.geometryUpdates(), before + 1) << "the resize it causes does not run it twice";
    EXPECT_EQ(floater.width(), 310);

    parent.move(150, 120);
    const QPoint moved = parent.mapToGlobal(QPoint(200, parent.height() - 300));
    EXPECT_EQ(floater.geometry().left(), moved.x() + 1) << "it follows its parent";
}

} // namespace
