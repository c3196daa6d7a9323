// The palette tree: the geometry step, the view-resize locks, the walks, the sidebar order and
// closing.

#include "PaletteTestSupport.h"

#include "controls/KTAnimationManager.h"
#include "controls/SideBarKeys.h"
#include "engine/gl/VideoView.h"
#include "palettes/PaletteKinds.h"
#include "platform/NotificationCenter.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using orvane::test::FakeGroupItem;
using orvane::test::RecordingPalette;

namespace {

// Exercises the palette tree without rendering a frame: size changes and opacity pass from parent
// to child, clicks and menus walk the children, sidebar controls are gathered from the subtree,
// and closing takes a palette out of its view. RecordingPalette supplies the evidence by counting
// willResize calls and logging the local point of a press that reaches it. The closing tests bind
// through the controller owned by their fixture, while the sidebar test listens on the shared
// notification centre. Fades and animated moves finish only while the event loop runs, so those
// tests wait for the end state.
std::shared_ptr<RecordingPalette> palette(const QRectF& bounds, const QString& name = QString())
{
    auto p = std::make_shared<RecordingPalette>(name);
    p->setBoundsRect(bounds);
    return p;
}

} // namespace

TEST(PaletteGeometry, BoundsStepsKeepMinimumAndResizeChildrenOnlyOnSizeChanges)
{
    auto parent = palette(QRectF(0, 0, 200, 100));
    auto child = palette(QRectF(5, 6, 50, 40));
    parent->addObjectToSubPalettes(child);
    EXPECT_EQ(child->parentPalette(), parent.get());

    parent->setBoundsRect(QRectF(0, 0, 200, 100));
    // The helper's setBoundsRect on the child has not counted either: willResize is asked when the
    // parent's size changes, not when a palette is given its own bounds.
    EXPECT_EQ(child->resizeCalls, 0) << "the same rectangle does nothing";

    parent->setBoundsRect(QRectF(30, 40, 200, 100));
    EXPECT_EQ(child->resizeCalls, 0) << "moving only leaves the children alone";
    EXPECT_EQ(child->boundsRect(), QRectF(5, 6, 50, 40));

    // The size goes from 200 x 100 to 210 x 120, so the child gains 10 and 20: 50 x 40 becomes 60
    // x 60. The parent's origin is unchanged in this step, which leaves the size as the only
    // cause.
    parent->setBoundsRect(QRectF(30, 40, 210, 120));
    EXPECT_EQ(child->resizeCalls, 1);
    EXPECT_EQ(child->boundsRect(), QRectF(5, 6, 60, 60)) << "grows by the parent's change, origin kept";
    EXPECT_TRUE(child->needsDisplay());

    parent->setMinWidth(100);
    parent->setMinHeight(50);
    parent->setBoundsRect(QRectF(0, 0, 100, 80));
    EXPECT_EQ(parent->boundsRect(), QRectF(0, 0, 100, 80)) << "a width equal to the minimum stays";
    // Each side is held to its own minimum: 40 becomes 100 and 10 becomes 50, while the proposed
    // origin is taken as it is.
    parent->setBoundsRect(QRectF(0, 0, 40, 10));
    EXPECT_EQ(parent->boundsRect(), QRectF(0, 0, 100, 50)) << "below the minimum becomes the minimum";
}

TEST(PaletteGeometry, SetWidthAndHeightMakeThePaletteThatSize)
{
    auto p = palette(QRectF(10, 10, 100, 50));
    // The arguments are final sizes, not amounts to add; as an increment, 150 would give a width
    // of 250.
    p->setWidth(150);
    p->setHeight(70);
    EXPECT_EQ(p->boundsRect(), QRectF(10, 10, 150, 70));
}

TEST(PaletteGeometry, MoveRunsRightAndDownAndOpacityReachesChildren)
{
    auto p = palette(QRectF(10, 10, 100, 50));
    auto child = palette(QRectF(0, 0, 10, 10));
    p->addObjectToSubPalettes(child);
    // The y offset runs down while bounds run up, so x becomes 10 + 5 = 15 and y becomes 10 - 3 =
    // 7.
    p->movePalette(QPointF(5, 3));
    EXPECT_EQ(p->boundsRect(), QRectF(15, 7, 100, 50));
    p->setOpacity(0.5f);
    EXPECT_FLOAT_EQ(child->opacity(), 0.5f);
    EXPECT_TRUE(p->needsDisplay());
}

TEST(PaletteGeometry, ViewResizeFollowsTheLocks)
{
    VideoView view;
    // The view needs its starting size before the palettes join, because the later reshape is
    // judged by its difference from 300 x 200.
    view.reshape(QSizeF(300, 200));
    struct Row {
        const char* name;
        KTResizePrefs locks;
        QRectF expected;
    };
    // The braces fill KTResizePrefs by position, so the order left, right, top, bottom, centre x,
    // centre y must match the order of its members.
    auto locks = [](bool l, bool r, bool t, bool b, bool cx, bool cy) { return KTResizePrefs{l, r, t, b, cx, cy}; };
    // The view grows by 100 x 50 around a palette at (10, 20) of 40 x 30. Without a vertical lock
    // the distance to the top is kept, so y is 20 + 50 = 70; lockBottom keeps 20. The right lock
    // moves x to 110, opposite locks stretch the size to 140 or 80, and centring adds half the
    // growth: 10 + 50 = 60 and 20 + 25 = 45.
    const Row rows[] = {
        {"none", locks(0, 0, 0, 0, 0, 0), QRectF(10, 70, 40, 30)},
        {"lockRight", locks(0, 1, 0, 0, 0, 0), QRectF(110, 70, 40, 30)},
        {"lockLeft+lockRight", locks(1, 1, 0, 0, 0, 0), QRectF(10, 70, 140, 30)},
        {"lockTop", locks(0, 0, 1, 0, 0, 0), QRectF(10, 70, 40, 30)},
        {"lockBottom", locks(0, 0, 0, 1, 0, 0), QRectF(10, 20, 40, 30)},
        {"lockTop+lockBottom", locks(0, 0, 1, 1, 0, 0), QRectF(10, 20, 40, 80)},
        {"centerX", locks(0, 0, 0, 0, 1, 0), QRectF(60, 70, 40, 30)},
        {"centerY", locks(0, 0, 0, 0, 0, 1), QRectF(10, 45, 40, 30)},
    };
    // Filled in the order of rows, so that one index picks both a palette and its expected
    // rectangle.
    std::vector<std::shared_ptr<RecordingPalette>> palettes;
    for (const Row& row : rows) {
        auto p = palette(QRectF(10, 20, 40, 30));
        p->setResizePrefs(row.locks);
        view.addPalette(p);
        palettes.push_back(p);
    }
    view.reshape(QSizeF(400, 250));
    for (std::size_t i = 0; i < palettes.size(); ++i)
        EXPECT_EQ(palettes[i]->boundsRect(), rows[i].expected) << rows[i].name;
    for (auto& p : palettes)
        view.removePalette(p);
}

TEST(PaletteWalks, ClicksGoToChildrenInInsertionOrderAndNullLetsTheNextAnswer)
{
    QStringList log;
    auto parent = palette(QRectF(0, 0, 200, 200), "parent");
    auto first = palette(QRectF(10, 10, 100, 100), "first");
    auto second = palette(QRectF(50, 50, 100, 100), "second");
    // All three write to one log, which makes its order the order of the walk.
    for (auto* p : {parent.get(), first.get(), second.get()})
        p->log = &log;
    first->setZOrder(1);
    second->setZOrder(5); // z-order does not matter inside the tree
    parent->addObjectToSubPalettes(first);
    parent->addObjectToSubPalettes(second);
    const QMouseEvent event = orvane::test::pressEvent();

    first->takesClicks = second->takesClicks = true;
    // The point (60, 60) lies in both children, and the first one added answers, which ends the
    // walk. The log holds local coordinates: 60 - 10 = 50 for first, and 60 - 50 = 10 for second
    // further down.
    EXPECT_EQ(parent->processMouseDown(QPointF(60, 60), event).get(), first.get());
    EXPECT_EQ(log, QStringList{"first 50,50"});

    log.clear();
    first->takesClicks = false;
    EXPECT_EQ(parent->processMouseDown(QPointF(60, 60), event).get(), second.get());
    EXPECT_EQ(log, (QStringList{"first 50,50", "second 10,10"}));

    log.clear();
    second->takesClicks = false;
    parent->takesClicks = true;
    EXPECT_EQ(parent->processMouseDown(QPointF(60, 60), event).get(), parent.get());
    EXPECT_EQ(log.last(), "parent 60,60");

    log.clear();
    // x 110 is exactly the right edge of first (10 + 100), and y 30 is below second, which starts
    // at 50, so neither child is asked.
    parent->processMouseDown(QPointF(110, 30), event);
    EXPECT_EQ(log, QStringList{"parent 110,30"}) << "right edges are outside";
}

TEST(PaletteWalks, MenusWalkChildrenThenTheOwnMenu)
{
    QMenu parentMenu, childMenu;
    auto parent = palette(QRectF(0, 0, 200, 200));
    auto child = palette(QRectF(10, 10, 50, 50));
    parent->addObjectToSubPalettes(child);
    parent->menu = &parentMenu;
    // The child contains this point but has no menu yet, so its null answer hands the question
    // back to the parent.
    EXPECT_EQ(parent->processMenuForLocation(QPointF(20, 20)), &parentMenu);
    child->menu = &childMenu;
    EXPECT_EQ(parent->processMenuForLocation(QPointF(20, 20)), &childMenu);
    EXPECT_EQ(parent->processMenuForLocation(QPointF(100, 100)), &parentMenu);
}

// Counts the sidebar notifications posted during a test. The observer captures the fixture, so
// TearDown has to remove it, or the shared centre would later call into a destroyed object.
class PaletteSidebar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tying the kind name to FakeGroupItem is what makes the static_casts in the test valid.
        SideBarItem::registerKind<FakeGroupItem>(QStringLiteral("TestGroupItem"));
        observer = orvane::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(UpdatedSideBarParametersNotification), nullptr,
            [this](const orvane::Notification& n) {
                ++posts;
                objects.push_back(n.object);
            });
    }
    void TearDown() override { orvane::NotificationCenter::defaultCenter().removeObserver(observer); }

    static QVariantMap named(const QString& name) { return {{QString::fromLatin1(SideBarItemNameKey), name}}; }

    orvane::NotificationCenter::ObserverId observer = 0;
    int posts = 0;
    // Kept for comparison only; the pointers are not dereferenced.
    std::vector<const void*> objects;
};

TEST_F(PaletteSidebar, ControlsComeDepthFirstAndGroupNamesRouteIntoTheirGroup)
{
    auto parent = palette(QRectF(0, 0, 100, 100));
    auto a = palette(QRectF(0, 0, 10, 10));
    auto b = palette(QRectF(0, 0, 10, 10));
    auto aChild = palette(QRectF(0, 0, 5, 5));
    parent->addObjectToSubPalettes(a);
    parent->addObjectToSubPalettes(b);
    a->addObjectToSubPalettes(aChild);
    parent->registerParameterOfType("TestGroupItem", named("P"));
    a->registerParameterOfType("TestGroupItem", named("A"));
    aChild->registerParameterOfType("TestGroupItem", named("A1"));
    b->registerParameterOfType("TestGroupItem", named("B"));

    QStringList order;
    // A palette's own controls come first, then the whole subtree of each child in turn. Going
    // level by level would give P, A, B, A1 instead.
    for (const SideBarItemPtr& item : parent->parameterSideBarControlsForDisplaySession(7))
        order << static_cast<FakeGroupItem*>(item.get())->name;
    EXPECT_EQ(order, (QStringList{"P", "A", "A1", "B"}));
    EXPECT_EQ(parent->sidebarSessionID(), 7u);

    QVariantMap grouped = named("Inner");
    // The name matches the groupName of the item already registered as P, so the new parameter is
    // handed to that group, which records it as type and name.
    grouped.insert(QString::fromLatin1(GroupName), "P");
    // The registrations above have posted too, so the checks count from here.
    const int before = posts;
    parent->registerParameterOfType("TestGroupItem", grouped);
    EXPECT_EQ(parent->sideBarParameters().size(), 1) << "went into the group, not the list";
    EXPECT_EQ(static_cast<FakeGroupItem*>(parent->sideBarParameters()[0].get())->inner,
              QStringList{"TestGroupItem:Inner"});
    parent->registerParameterOfType("NoSuchKind", named("X"));
    EXPECT_EQ(parent->sideBarParameters().size(), 1);
    EXPECT_EQ(posts, before + 2) << "every registration tells the sidebar, an unknown kind too";
    EXPECT_EQ(objects.back(), nullptr);

    parent->removeAllParameters();
    EXPECT_TRUE(parent->sideBarParameters().isEmpty());
    EXPECT_EQ(posts, before + 3);
}

using PaletteClosing = orvane::test::PaletteControllerTest;

TEST_F(PaletteClosing, ClosingUnbindsTheSubtreeAndLeavesViewAndParent)
{
    // Padding creates a slot without a device, which gives a source to bind to while
    // hasValidSource stays false.
    controller.padSourceCountTo(1);
    VideoSource* source = controller.sourceAtIndex(0).get();
    VideoView view;
    auto top = palette(QRectF(0, 0, 100, 100));
    auto child = palette(QRectF(0, 0, 10, 10));
    top->addObjectToSubPalettes(child);
    view.addPalette(top);
    EXPECT_EQ(child->baseView(), &view);
    controller.setSourceForPalette(top.get(), source);
    // Binding the top palette binds its child as well, hence two delegates.
    EXPECT_EQ(source->paletteDelegates().size(), 2u);
    EXPECT_EQ(top->boundSource(), source);
    EXPECT_FALSE(top->hasValidSource()) << "an empty slot has no device";
    top->registerParameterOfType("TestGroupItemUnknown", {});

    // The local shared pointers keep both palettes alive after the view and the parent let go of
    // them, so their state can still be read below.
    top->closePalette();
    EXPECT_TRUE(source->paletteDelegates().empty());
    EXPECT_TRUE(view.palettes().empty());
    EXPECT_EQ(top->baseView(), nullptr);
    EXPECT_EQ(top->countOfSubPalettes(), 0u);
    EXPECT_EQ(child->parentPalette(), nullptr);
}

TEST_F(PaletteClosing, FadeOutLeavesTheViewOnlyAtTheEnd)
{
    VideoView view;
    auto top = palette(QRectF(0, 0, 100, 100));
    // Gives the fade a visible starting point; the palette must still be in the view right after
    // the close call.
    top->setOpacity(1.0f);
    view.addPalette(top);
    top->closePaletteAnimate(true);
    EXPECT_EQ(view.palettes().size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.palettes().empty(); }, 10000));
    EXPECT_FLOAT_EQ(top->opacity(), 0.0f);
}

TEST(PaletteAnimation, TheSameTargetStartsNoSecondAnimationAndAnotherStopsTheFirst)
{
    auto p = palette(QRectF(0, 0, 100, 100));
    p->setBoundsRect(QRectF(50, 50, 100, 100), true);
    // A QPointer turns null if the animation is deleted, so the later comparisons do not rest on a
    // dangling address.
    QPointer<KTAnimationManager> first = p->boundsAnimation();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->curve(), unsigned(KTAnimationManager::EaseInOut));
    p->setBoundsRect(QRectF(50, 50, 100, 100), true);
    EXPECT_EQ(p->boundsAnimation(), first.data());
    // A new target replaces the running animation. The replacement uses EaseIn, where the one
    // started from rest used EaseInOut.
    p->setBoundsRect(QRectF(80, 80, 120, 120), true);
    KTAnimationManager* second = p->boundsAnimation();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(second->curve(), unsigned(KTAnimationManager::EaseIn));
    EXPECT_EQ(p->animationDestBounds(), QRectF(80, 80, 120, 120));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->boundsAnimation() == nullptr; }, 10000));
    EXPECT_EQ(p->boundsRect(), QRectF(80, 80, 120, 120));
    EXPECT_FLOAT_EQ(p->opacity(), 1.0f);
    // The stored destination is cleared once the animation has ended.
    EXPECT_EQ(p->animationDestBounds(), QRectF());
}

TEST(PaletteKinds, OnlyRegisteredNamesMakePalettes)
{
    PaletteKinds::registerPaletteKind("TestKind", [] { return std::make_shared<RecordingPalette>(); });
    EXPECT_NE(PaletteKinds::makePalette("TestKind"), nullptr);
    // A real Qt class name is refused as well, since only names in the registry count.
    EXPECT_EQ(PaletteKinds::makePalette("QObject"), nullptr);
    EXPECT_EQ(PaletteKinds::makePalette("../evil"), nullptr);
}
