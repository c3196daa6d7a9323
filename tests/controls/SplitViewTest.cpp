/*
 * Checks a two-view splitter by setting its position or sending it mouse events, then reading back
 * the geometry, the cached position and ratio, and the number of positionChanged signals. Each
 * test builds its own Split, which sets the frame size before it starts listening, so the count
 * covers the test's own calls. When stacked, positions count up from the bottom while widget
 * rectangles count down from the top, so expectations convert with height - position, less 1 for
 * the divider.
 */
#include "controls/KTSplitView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

namespace {

struct Split {
    explicit Split(bool stacked, QSize size = QSize(270, 400))
        : view1(new QWidget), view2(new QWidget), split(stacked, view1, view2)
    {
        split.setFrameSize(size);
        QObject::connect(&split, &KTSplitView::positionChanged, [this] { ++notifications; });
    }
    QWidget* view1;
    QWidget* view2;
    // Declared after the views because members are built in this order and the split is handed
    // both pointers.
    KTSplitView split;
    int notifications = 0;
};

TEST(SplitView, ResizeRulesTable)
{
    struct Case {
        int rule;
        float after;
    };
    // Going from 400 to 800 high with position 100: rule 0 keeps the ratio, 0.25 * 800 = 200; rule
    // 1 gives the extra 400 to view1, 100 + 400 = 500; rule 2 leaves 100.
    for (const Case& c : {Case{0, 200}, Case{1, 500}, Case{2, 100}}) {
        Split s(true);
        s.split.setResizeRule(c.rule);
        s.split.setPosition(100);
        EXPECT_EQ(s.split.position(), 100);
        EXPECT_FLOAT_EQ(s.split.positionRatio(), 0.25f);
        s.split.setFrameSize(QSize(270, 800));
        EXPECT_EQ(s.split.position(), c.after) << "rule " << c.rule;
        // y-up: view1 (lower) is `position` high and sits at the bottom.
        EXPECT_EQ(s.view1->geometry(), QRect(0, 800 - int(c.after), 270, int(c.after)));
        EXPECT_EQ(s.split.divider()->geometry(), QRect(0, 800 - int(c.after) - 1, 270, 1));
        EXPECT_EQ(s.view2->geometry(), QRect(0, 0, 270, 800 - int(c.after) - 1));
    }
}

TEST(SplitView, PositionFloorsClampsAndCachesUnrounded)
{
    Split s(true);
    s.split.setResizeRule(KTSplitView::KeepPosition);
    s.split.setPosition(100.7f);
    EXPECT_EQ(s.split.position(), 100);
    EXPECT_FLOAT_EQ(s.split.cachedPosition(), 100.7f);
    s.split.setPosition(1000);
    EXPECT_EQ(s.split.position(), 399) << "the high edge less the divider";
    EXPECT_EQ(s.view2->height(), 0);
    s.split.setPosition(-5);
    EXPECT_EQ(s.split.position(), 0);
    EXPECT_EQ(s.view1->height(), 0);
}

TEST(SplitView, ProgrammaticSetsNotifyUserDragsDoNot)
{
    Split s(true);
    s.split.setPosition(100);
    EXPECT_EQ(s.notifications, 1);

    // A press 8 points above the divider, on view2, is the divider's.
    const QPointF onView2(50, 400 - 100 - 1 - 8);
    const QPointF local = s.view2->mapFrom(&s.split, onView2);
    QMouseEvent press(QEvent::MouseButtonPress, local, s.view2->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(s.view2, &press);
    EXPECT_TRUE(s.split.isTrappingDrag());
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 150), QPointF(50, 150), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&s.split, &move);
    // 400 - 150 = 250: the position follows the pointer itself, and the 8 points between press and
    // divider are not carried along.
    EXPECT_EQ(s.split.position(), 250);
    EXPECT_EQ(s.notifications, 1) << "no notification during the drag";
    EXPECT_FLOAT_EQ(s.split.cachedPositionRatio(), 0.25f);
    s.split.endDrag(false);
    EXPECT_FLOAT_EQ(s.split.cachedPositionRatio(), 0.625f) << "caches recomputed at the release";

    EXPECT_FALSE(s.split.beginDrag(QPointF(50, 400 - 250 - 1 - 12))) << "beyond the 10-point zone";
}

TEST(SplitView, DoubleClickCollapsesTowardsTheDirection)
{
    Split s(true);
    s.split.setPosition(300);
    s.split.adoptLoadedPosition();
    EXPECT_EQ(s.split.collapseDirection(), 1);
    // Position 300 puts the divider at y 99, so this press lands one point below it, well inside
    // the grab zone.
    ASSERT_TRUE(s.split.beginDrag(QPointF(50, 100)));
    s.split.endDrag(true);
    EXPECT_EQ(s.view2->height(), 0) << "the upper view collapses";
    EXPECT_EQ(s.split.position(), 399);
}

TEST(SplitView, SideBySideView1IsTheRightHandView)
{
    Split s(false, QSize(600, 300));
    s.split.setPosition(200);
    EXPECT_EQ(s.view2->geometry(), QRect(0, 0, 200, 300));
    EXPECT_EQ(s.split.divider()->geometry(), QRect(200, 0, 1, 300));
    EXPECT_EQ(s.view1->geometry(), QRect(201, 0, 399, 300));
    s.split.setPosition(0);
    EXPECT_EQ(s.view2->width(), 0);
    EXPECT_EQ(s.split.divider()->cursor().shape(), Qt::SplitHCursor);
}

} // namespace
