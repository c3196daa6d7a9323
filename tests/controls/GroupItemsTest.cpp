/*
 * Exercises the sidebar rows that group other rows: a check box group that folds and unfolds, and
 * two button rows with fixed layouts. Rows are made by type name from attribute maps, so the kinds
 * are registered once before the first test of the suite. A group's height is its header plus,
 * when it is on, the inner list; switching animates between the two, while adding or removing rows
 * in an open group resizes it at once. The tests therefore wait for a running animation before
 * they compare final heights.
 */
#include "Spin.h"
#include "TestModel.h"

#include "controls/GroupSideBarItems.h"
#include "controls/KTDarkButton.h"
#include "controls/KTDarkMenuButton.h"
#include "controls/SideBarHost.h"
#include "controls/SideBarKeys.h"
#include "controls/SideBarKinds.h"

#include <gtest/gtest.h>

#include <QPainter>


namespace {

// The cast to QObject* matters: the variant then carries that exact pointer type, whatever
// subclass is passed in.
QVariant bind(QObject* model) { return QVariant::fromValue<QObject*>(model); }

struct GroupFixture : ::testing::Test {
    static void SetUpTestSuite() { registerBuiltinSideBarKinds(); }
};

// Gives null for a row of another kind, hence the ASSERT_TRUE after each use. The pointer does not
// own the row, so the item must stay alive beside it.
CheckBoxGroupSideBarItem* asGroup(const SideBarItemPtr& item)
{
    return dynamic_cast<CheckBoxGroupSideBarItem*>(item.get());
}

// Runs the event loop until the animation stops. The assertion inside ends only this helper, not
// the calling test, so the test goes on after a failure here.
void finishAnimation(CheckBoxGroupSideBarItem* group)
{
    spinUntil([&] { return !group->animationIsRunning(); });
    ASSERT_FALSE(group->animationIsRunning());
}

// The represented object is the handle by which rows are later removed. Several rows may share
// one.
QVariantMap nested(const char* name, const char* object)
{
    return {{SideBarItemNameKey, name}, {SideBarItemRepresentedObject, object}};
}

TEST_F(GroupFixture, CheckBoxGroupIsAHeaderWhileOffAndExpandsWhenSwitchedOn)
{
    SideBarItemPtr item = SideBarItem::sideBarItemOfType("CheckBoxGroupItem", {{SideBarItemNameKey, "Video"}});
    CheckBoxGroupSideBarItem* group = asGroup(item);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->groupName(), "Video");
    EXPECT_EQ(group->view()->height(), 30);
    for (const char* name : {"A", "B", "C"})
        group->registerParameterOfType("SliderItem", nested(name, "x"));
    // Three rows of 30 and a divider of 2 between neighbours: 94. The inner list keeps its full
    // height even while the group is folded.
    EXPECT_EQ(group->innerList()->height(), 30 * 3 + 2 * 2);
    EXPECT_EQ(group->view()->height(), 30) << "off: the header alone, whatever the group holds";

    // A click starts the animation but does not finish it, so the height is only compared after
    // the wait: 30 + 94 = 124.
    group->checkBox()->click();
    ASSERT_TRUE(group->animationIsRunning());
    ASSERT_TRUE(group->groupAnimation());
    EXPECT_DOUBLE_EQ(group->groupAnimation()->duration(), 250);
    finishAnimation(group);
    EXPECT_EQ(group->view()->height(), 30 + group->innerList()->height());
    EXPECT_EQ(group->innerList()->y(), 30);

    // Expanded: a registration grows the row at once by the row and the divider.
    const int before = group->view()->height();
    // From 124 to 156, with no animation for rows added to an open group.
    group->registerParameterOfType("CheckBoxItem", nested("D", "y"));
    EXPECT_FALSE(group->animationIsRunning());
    EXPECT_EQ(group->view()->height(), before + 30 + 2);

    // Removal takes every match, not only the first.
    group->deregisterParametersWithRepresentedObject(QVariant("x"));
    // A, B and C all carried "x", so D alone is left and the row shrinks to 30 + 30.
    ASSERT_EQ(group->nestedItems().size(), 1);
    EXPECT_EQ(group->view()->height(), 30 + group->innerList()->height());
}

TEST_F(GroupFixture, BoundValueFoldsTheGroupAndARegistrationDuringTheAnimationLandsAtItsEnd)
{
    TestModel model;
    // Set before the row exists: a new group must take its state from the bound key without
    // waiting for a change.
    model.setA(true);
    SideBarItemPtr item = SideBarItem::sideBarItemOfType(
        "CheckBoxGroupItem", {{SideBarItemNameKey, "Audio"}, {SideBarItemBindObject, bind(&model)},
                              {SideBarItemValueBinding, "a"}});
    CheckBoxGroupSideBarItem* group = asGroup(item);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->checkBox()->value(), 1);
    group->registerParameterOfType("SliderItem", nested("Level", "l"));
    EXPECT_EQ(group->view()->height(), 30 + 30) << "on with an empty list, a registration grows it at once";

    model.setA(false);
    EXPECT_EQ(group->checkBox()->value(), 0);
    ASSERT_TRUE(group->animationIsRunning());
    // The list now holds two rows (62), but the running animation owns the row's height, so the
    // registration must not set it to 30 + 62.
    group->registerParameterOfType("SliderItem", nested("Gain", "l"));
    EXPECT_NE(group->view()->height(), 30 + group->innerList()->height());
    finishAnimation(group);
    EXPECT_EQ(group->view()->height(), 30);

    model.setA(true);
    ASSERT_TRUE(group->animationIsRunning());
    // When the unfolding began the list was 62 high. The animation has to end at the height the
    // list has by then, 30 + 94 = 124, and not at the 92 that was right at its start.
    group->registerParameterOfType("SliderItem", nested("Pan", "l"));
    finishAnimation(group);
    EXPECT_EQ(group->innerList()->height(), 3 * 30 + 2 * 2);
    EXPECT_EQ(group->view()->height(), 30 + group->innerList()->height()) << "the end matches the content";
}

TEST_F(GroupFixture, HostRoutesByGroupNameIntoTheCheckBoxGroup)
{
    struct Host : QObject, SideBarHost {};
    Host host;
    // The group goes in first so that the field registered next finds a group of that name. The
    // field is then nested in it and does not appear among the host's own rows.
    host.registerParameterOfType("CheckBoxGroupItem", {{SideBarItemNameKey, "Video"}});
    host.registerParameterOfType("TextFieldItem", {{SideBarItemNameKey, "Device"}, {GroupName, "Video"}});
    ASSERT_EQ(host.sideBarParameters().size(), 1);
    CheckBoxGroupSideBarItem* group = asGroup(host.sideBarParameters()[0]);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->nestedItems().size(), 1);
}

TEST_F(GroupFixture, ButtonGroupGeometryFollowsTheStyle)
{
    struct Case {
        QVariant style;
        int header, nameY, namePixels, buttonY;
    };
    // The second case holds an invalid variant, which stands for an attribute map without the
    // style key and so checks the default layout. The row stays 30 high in both, even where the
    // header is only 25.
    for (const Case& c : {Case{1, 25, 3, 12, 5}, Case{QVariant(), 30, 5, 13, 7}}) {
        QVariantMap a{{SideBarItemNameKey, "Waveform Alert"}};
        if (c.style.isValid())
            a.insert(GroupStyle, c.style);
        SideBarItemPtr item = SideBarItem::sideBarItemOfType("ButtonGroupItem", a);
        auto* row = dynamic_cast<ButtonGroupSideBarItem*>(item.get());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->view()->size(), QSize(270, 30));
        EXPECT_EQ(row->header()->height(), c.header);
        EXPECT_EQ(row->nameLabel()->y(), c.nameY);
        EXPECT_EQ(row->nameLabel()->font().pixelSize(), c.namePixels);
        EXPECT_EQ(row->nameLabel()->text(), "Waveform Alert:");
        EXPECT_EQ(row->closeButton()->geometry(), QRect(245, c.buttonY, 13, 13));
    }
}

// Receives the close button's action, which is given by method name. Finding a method by name
// needs Q_OBJECT and Q_INVOKABLE, and moc does not handle local classes, so it sits outside the
// test.
class Target : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    Q_INVOKABLE void removeAlert(QObject*) { ++calls; }
};

TEST_F(GroupFixture, CloseButtonSendsItsActionAndMenuGroupWithoutNameHasNoLabel)
{
    Target target;
    SideBarItemPtr item = SideBarItem::sideBarItemOfType(
        "ButtonGroupItem", {{SideBarItemNameKey, "Alert"}, {SideBarItemPathSetButtonTarget, bind(&target)},
                            {SideBarItemPathSetButtonAction, QByteArray("removeAlert")}});
    auto* row = dynamic_cast<ButtonGroupSideBarItem*>(item.get());
    ASSERT_TRUE(row);
    row->closeButton()->click();
    EXPECT_EQ(target.calls, 1);

    SideBarItemPtr menu = SideBarItem::sideBarItemOfType(
        "ButtonMenuGroupItem",
        {{SideBarItemNameKey, ""}, {SideBarItemButtonNameKey, "Add Alert"},
         {SideBarItemMenuItems, QVariantList{QVariantMap{{ItemName, ""}}, QVariantMap{{ItemName, "Luma"}}}}});
    auto* menuRow = dynamic_cast<ButtonMenuGroupSideBarItem*>(menu.get());
    ASSERT_TRUE(menuRow);
    EXPECT_EQ(menuRow->nameLabel(), nullptr);
    EXPECT_EQ(menuRow->menuButton()->geometry(), QRect(150, 1, 115, 28));
    EXPECT_EQ(menuRow->menuButton()->offeredActions().size(), 1);
}

TEST_F(GroupFixture, HeaderDrawsTheGradientOnlyForTypesZeroToTwo)
{
    for (int type : {0, 2, 3}) {
        GroupSideBarItemView header;
        header.setHeaderType(type);
        header.resize(270, 30);
        QImage image(270, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps Qt from filling the widget's background.
        // Any opaque pixel on the transparent image then comes from the header's own painting.
        header.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(qAlpha(image.pixel(100, 15)) != 0, type <= 2) << type;
    }
}

} // namespace

#include "GroupItemsTest.moc"
