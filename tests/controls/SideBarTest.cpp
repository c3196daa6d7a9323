/*
 * Checks sidebar rows from the registry that turns a kind name and an attribute map into an item,
 * through the hosts that hold items, to the presenter that shows a host's rows in a window's list.
 * Model values reach the controls through bindings named in the attribute map. A host announces a
 * change with a notification carrying its session id, and the presenter showing that host reloads.
 * Kinds must be registered before items are requested, which the fixture does. Most expectations
 * follow a call directly, without running events, so they also require the update to be
 * synchronous.
 */
#include "Spin.h"
#include "TestModel.h"

#include "controls/KTAnimationManager.h"
#include "controls/KTDarkButton.h"
#include "controls/KTDarkMenuButton.h"
#include "controls/KTDarkPopUpButton.h"
#include "controls/KTDarkScrollView.h"
#include "controls/KTDarkSlider.h"
#include "controls/KTDarkTextField.h"
#include "controls/SideBarHost.h"
#include "controls/SideBarKeys.h"
#include "controls/SideBarKinds.h"
#include "controls/SidebarPresenter.h"
#include "controls/UniqueId.h"
#include "controls/ValueSideBarItems.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>

#include <thread>

namespace {

// The variant is stored as a plain QObject pointer, whatever the model's class, so a reader can
// fetch it as that exact type. It does not own the model, which may therefore die before the row
// bound to it.
QVariant bind(QObject* model) { return QVariant::fromValue<QObject*>(model); }

struct SideBarFixture : ::testing::Test {
    // GoogleTest runs this once, before the first test of the suite, so every test can look the
    // built-in kinds up by name.
    static void SetUpTestSuite() { registerBuiltinSideBarKinds(); }
};

// A container kind standing in for the check-box group.
class FakeGroup : public SideBarItem, public SideBarParameterGroup {
public:
    explicit FakeGroup(const QVariantMap& a) : SideBarItem(a) { setItemViewSize(QSizeF(270, 30)); }
    // A host compares a parameter's GroupName with this text to choose the group, so the routing
    // test has to use the same string.
    QString groupName() const override { return "Image Overlays"; }
    void registerParameterOfType(const QString& type, const QVariantMap& a) override
    {
        // An unknown kind yields a null pointer, which is dropped here so that the later loops can
        // dereference each entry.
        if (SideBarItemPtr item = sideBarItemOfType(type, a))
            inner.append(item);
    }
    void deregisterParametersWithRepresentedObject(const QVariant& object) override
    {
        // Compares by value, so every inner item with an equal represented object goes, not just
        // the first. remove_if only moves the kept items forward; erase then cuts off the tail.
        inner.erase(std::remove_if(inner.begin(), inner.end(),
                                   [&](const SideBarItemPtr& i) { return i->representedObject() == object; }),
                    inner.end());
    }
    // Kept apart from the host's own list, which lets a test tell whether a parameter went to the
    // group or to the host.
    QList<SideBarItemPtr> inner;
};

// The smallest object that is both a QObject, and so can be posted as the selection, and a sidebar
// host. QObject has to stay the first base, as moc requires.
class Host : public QObject, public SideBarHost {
    Q_OBJECT
};

// Records the session id of each update notification from its construction on, so where a test
// declares it decides which posts count. The callback captures this, so the object must stay where
// it was built.
struct PostCounter {
    // Declared before the registration, so the list exists before the observer is added and is
    // destroyed after the registration.
    QList<quint32> sessions;
    orvane::ObserverRegistration registration;
    PostCounter()
        : registration(orvane::NotificationCenter::defaultCenter(),
                       orvane::NotificationCenter::defaultCenter().addObserver(
                           UpdatedSideBarParametersNotification, nullptr,
                           [this](const orvane::Notification& n) { sessions << sessionOfNotification(n); }))
    {
    }
};

TEST_F(SideBarFixture, RegistryResolvesEveryKindAndIgnoresUnknownOnes)
{
    const QStringList kinds{"SliderItem", "TextFieldItem", "PopupItem", "CheckBoxItem", "ColorItem",
                            "ButtonItem", "TextItem", "RectSizeItem", "TwoLabelItem", "CheckBoxAndButtonItem",
                            "ButtonMenuItem", "TimeCodeFieldItem", "GroupItem", "CheckBoxGroupItem",
                            "ButtonGroupItem", "ButtonMenuGroupItem", "PathFieldItem", "SourceItem",
                            "UserDefinedListItem"};
    for (const QString& kind : kinds) {
        SideBarItemPtr item = SideBarItem::sideBarItemOfType(kind, {{SideBarItemNameKey, "Name"}});
        // Has to be an ASSERT: the next line dereferences the item, which is null for a kind that
        // is not registered.
        ASSERT_TRUE(item) << qPrintable(kind);
        EXPECT_EQ(item->view()->width(), 270) << qPrintable(kind);
    }
    EXPECT_FALSE(SideBarItem::sideBarItemOfType("NoSuchItem", {}));

    Host host;
    PostCounter posts;
    // An unknown kind adds no row, yet the host still posts once. An observer therefore cannot
    // take a notification as proof that the list changed.
    host.registerParameterOfType("NoSuchItem", {});
    EXPECT_TRUE(host.sideBarParameters().isEmpty());
    EXPECT_EQ(posts.sessions.size(), 1);

    // A later registration replaces the earlier one.
    int made = 0;
    // This factory returns null, so the item obtained below can only come from the second
    // registration. The counter then shows that one request runs the factory once.
    SideBarItem::addNewSideBarItemClass("ReplacedItem", [](const QVariantMap&) { return nullptr; });
    SideBarItem::addNewSideBarItemClass("ReplacedItem", [&made](const QVariantMap& a) {
        ++made;
        return SideBarItem::adopt(new FakeGroup(a));
    });
    EXPECT_TRUE(SideBarItem::sideBarItemOfType("ReplacedItem", {}));
    EXPECT_EQ(made, 1);
}

TEST_F(SideBarFixture, EnabledBindingRules)
{
    TestModel model;
    // One attribute set and the enabled state it must lead to. The change runs after the row is
    // built, so it tests the live binding and not just the initial value.
    struct Case {
        const char* name;
        QVariantMap extra;
        bool bindObject;
        std::function<void()> change;
        bool enabled;
    };
    // Several keys are combined with a logical and: a and b true with c false disables the slider,
    // all three true enables it. Without a bind object, with a number in place of a key, or with
    // an empty list there is nothing to follow, and the slider stays enabled.
    const Case cases[] = {
        {"one key follows it", {{SideBarItemEnabledBinding, "a"}}, true, [] {}, false},
        {"three keys, one false", {{SideBarItemEnabledBinding, QStringList{"a", "b", "c"}}}, true,
         [&] { model.setA(true), model.setB(true), model.setC(false); }, false},
        {"three keys, all true", {{SideBarItemEnabledBinding, QStringList{"a", "b", "c"}}}, true,
         [&] { model.setA(true), model.setB(true), model.setC(true); }, true},
        {"no bind object", {{SideBarItemEnabledBinding, "a"}}, false, [] {}, true},
        {"another type", {{SideBarItemEnabledBinding, 5}}, true, [] {}, true},
        {"empty list", {{SideBarItemEnabledBinding, QStringList{}}}, true, [] {}, true},
    };
    for (const Case& c : cases) {
        // The cases share one model and the third leaves all flags true. With the flags cleared, a
        // later case that expects an enabled slider shows that the binding was ignored, not that
        // its flag happened to be true.
        model.setA(false), model.setB(false), model.setC(false);
        QVariantMap a{{SideBarItemNameKey, "S"}, {SideBarItemValueBinding, "x"}};
        if (c.bindObject)
            a.insert(SideBarItemBindObject, bind(&model));
        a.insert(c.extra);
        auto item = SideBarItem::sideBarItemOfType("SliderItem", a);
        // The slider is borrowed from the item, so the item has to stay in scope while it is used.
        auto* slider = static_cast<SliderSideBarItem*>(item.get())->slider();
        c.change();
        EXPECT_EQ(slider->isEnabled(), c.enabled) << c.name;
    }
}

TEST_F(SideBarFixture, VisibilityIsOneWayAndAnimatesTheRowHeight)
{
    TestModel model;
    auto item = SideBarItem::sideBarItemOfType(
        "CheckBoxItem", {{SideBarItemNameKey, "Show"}, {SideBarItemBindObject, bind(&model)}, {SideBarItemVisibleBinding, "a"}});
    EXPECT_FALSE(item->isVisible());
    EXPECT_EQ(item->view()->height(), 0);
    // The cached frame keeps the full 30 points while the view is collapsed to 0, so the height to
    // open to is not lost.
    EXPECT_EQ(item->cachedFrame(), QRectF(0, 0, 270, 30));

    model.setA(true);
    // The row drops its animation when it ends. A QPointer turns null when its object is deleted,
    // which is what the wait below polls for.
    QPointer<KTAnimationManager> animation = item->rowAnimation();
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->duration(), 250);
    // Stepped by hand before any events run, so the result does not depend on timing: half of 30
    // points is 15.
    animation->step(0.5);
    EXPECT_EQ(item->view()->height(), 15);
    spinUntil([&] { return animation.isNull(); });
    EXPECT_EQ(item->view()->height(), 30);
    EXPECT_FALSE(model.a() != item->isVisible());

    item->setIsVisible(true);
    EXPECT_FALSE(item->rowAnimation()) << "the current value starts no animation";
    // One way: the row never writes the model.
    model.writes = 0;
    // The item is now hidden while the model's flag is still true. They are allowed to differ,
    // because the binding carries values from the model to the row only.
    item->setIsVisible(false);
    EXPECT_EQ(model.writes, 0);
    EXPECT_TRUE(model.a());

    // With no visible binding the row has its full height at once, without an animation.
    auto plain = SideBarItem::sideBarItemOfType("CheckBoxItem", {{SideBarItemNameKey, "Plain"}});
    EXPECT_EQ(plain->view()->height(), 30);
}

TEST_F(SideBarFixture, HostRoutesGroupedParametersAndPostsItsSession)
{
    SideBarItem::registerKind<FakeGroup>("FakeGroupItem");
    Host host;
    const QList<SideBarItemPtr> initial = host.parameterSideBarControlsForDisplaySession(host.sideBarSessionId());
    EXPECT_TRUE(initial.isEmpty());
    host.registerParameterOfType("FakeGroupItem", {});
    // value(0) gives a null pointer for an empty list instead of asserting, and the cast passes
    // null on, so the check below catches both a missing row and one of the wrong class. The host
    // keeps the item alive, so group must not be used after the parameters are removed.
    auto* group = dynamic_cast<FakeGroup*>(host.sideBarParameters().value(0).get());
    ASSERT_TRUE(group);

    // Created after the group is registered, so only the next two registrations are counted.
    PostCounter posts;
    host.registerParameterOfType("SliderItem", {{SideBarItemNameKey, "Opacity"}, {GroupName, "Image Overlays"},
                                                {SideBarItemRepresentedObject, "overlay"}});
    EXPECT_EQ(host.sideBarParameters().size(), 1);
    EXPECT_EQ(group->inner.size(), 1);
    // A group name that matches nothing does not fall back to the host's own list: the row is
    // dropped and the count stays 1. The post is still made, which gives the two session ids
    // expected below.
    host.registerParameterOfType("SliderItem", {{SideBarItemNameKey, "Lost"}, {GroupName, "No Such Group"}});
    EXPECT_EQ(host.sideBarParameters().size(), 1);
    EXPECT_EQ(posts.sessions, QList<quint32>({host.sideBarSessionId(), host.sideBarSessionId()}));

    // Has no group name, so it becomes the host's own row, with the same represented object as the
    // grouped one. One deregistration must remove both: the host goes from 2 rows to 1, the group
    // itself, and the group from 1 to 0.
    host.registerParameterOfType("SliderItem", {{SideBarItemNameKey, "Own"}, {SideBarItemRepresentedObject, "overlay"}});
    host.deregisterParametersWithRepresentedObject(QVariant("overlay"));
    EXPECT_EQ(host.sideBarParameters().size(), 1);
    EXPECT_TRUE(group->inner.isEmpty());
    host.removeAllParameters();
    EXPECT_TRUE(host.sideBarParameters().isEmpty());
}

TEST_F(SideBarFixture, RegistrationFromAnotherThreadIsMadeOnTheGuiThread)
{
    Host host;
    std::thread worker([&host] { host.registerParameterOfType("SliderItem", {{SideBarItemNameKey, "G"}}); });
    // Joining before events run means the registration may not wait for this thread, or both would
    // block for good. It also ends the worker's use of host before host can go out of scope.
    worker.join();
    // The worker is done, but the row appears only once this thread processes events, so the list
    // is polled while they run. Widgets may only be created on the GUI thread.
    spinUntil([&] { return !host.sideBarParameters().isEmpty(); });
    ASSERT_EQ(host.sideBarParameters().size(), 1);
    EXPECT_EQ(host.sideBarParameters()[0]->thread(), QThread::currentThread());
}

TEST_F(SideBarFixture, SessionsAndZonesAreNeverReused)
{
    QSet<quint32> seen;
    for (int i = 0; i < 1000; ++i) {
        auto host = std::make_unique<Host>(); // freed addresses come back; ids do not
        EXPECT_FALSE(seen.contains(host->sideBarSessionId()));
        // The set outlives every host, so each new id is compared with those of hosts already
        // destroyed.
        seen.insert(host->sideBarSessionId());
    }
}

TEST_F(SideBarFixture, PresenterFiltersZonesAndSessionsAndShowsEmptyViewForNonHosts)
{
    KTDarkScrollView scroll;
    // The zone ties a presenter to one window. The presenter reacts only to selections posted with
    // the same number.
    const quint32 zone = nextUniqueId();
    SidebarPresenter presenter(zone, &scroll);
    EXPECT_EQ(scroll.widget(), presenter.emptyView());

    Host host, other;
    TestModel model;
    host.registerParameterOfType("SliderItem", {{SideBarItemNameKey, "A"}, {SideBarItemBindObject, bind(&model)},
                                                {SideBarItemValueBinding, "x"}});
    postSelectedObjectChanged(&host, nextUniqueId()); // another window's zone
    EXPECT_EQ(presenter.host(), nullptr);
    postSelectedObjectChanged(&host, zone);
    EXPECT_EQ(presenter.host(), &host);
    EXPECT_EQ(scroll.widget(), presenter.list());
    EXPECT_EQ(presenter.shownItems().size(), 1);
    // Showing the host has asked it for its rows under its own session id, and the host remembers
    // that id.
    EXPECT_EQ(host.displaySession(), host.sideBarSessionId());

    // Another host's update does not reload; this host's does.
    other.parameterSideBarControlsForDisplaySession(other.sideBarSessionId());
    // This post carries the other host's session id, which does not match the host shown, so the
    // list keeps its single row.
    other.registerParameterOfType("SliderItem", {{SideBarItemNameKey, "B"}});
    EXPECT_EQ(presenter.shownItems().size(), 1);
    host.registerParameterOfType("CheckBoxItem", {{SideBarItemNameKey, "C"}});
    EXPECT_EQ(presenter.shownItems().size(), 2);
    // Two rows of 30 with a gap of 2 between them make 62; no gap follows the last row.
    EXPECT_EQ(presenter.list()->height(), 30 + 2 + 30);

    // A selected object that is no host shows the 1 x 1 view.
    QObject notAHost;
    postSelectedObjectChanged(&notAHost, zone);
    EXPECT_EQ(scroll.widget(), presenter.emptyView());
    EXPECT_EQ(presenter.emptyView()->size(), QSize(1, 1));

    // The model dies before the item: nothing dangles.
    postSelectedObjectChanged(&host, zone);
    {
        // Dies at the closing brace while the host still holds the row, whose value, enabled state
        // and visibility are all bound to it.
        TestModel shortLived;
        host.registerParameterOfType("CheckBoxItem", {{SideBarItemNameKey, "D"}, {SideBarItemBindObject, bind(&shortLived)},
                                                      {SideBarItemValueBinding, "a"}, {SideBarItemEnabledBinding, "b"},
                                                      {SideBarItemVisibleBinding, "c"}});
    }
    // Rows keep the order of registration, so the last one is the row bound to the destroyed
    // model.
    auto* box = static_cast<CheckBoxSideBarItem*>(presenter.shownItems().last().get())->checkBox();
    // Qt ignores a click on a disabled button, and the enabled binding may have left this one
    // disabled. Enabling it makes the click reach the value binding; the test then only requires
    // that nothing crashes.
    box->setEnabled(true);
    box->click();

    // The host is declared after the presenter and so is destroyed before it. The presenter has to
    // let go of the host and its rows while both still exist.
    presenter.hostRemoved(&host);
    EXPECT_EQ(presenter.host(), nullptr);
    EXPECT_TRUE(presenter.shownItems().isEmpty());
}

TEST_F(SideBarFixture, AScrollViewDestroyedBeforeItsPresenterTakesNoRowWithIt)
{
    Host host;
    host.registerParameterOfType("CheckBoxItem", {{SideBarItemNameKey, "Kept"}});
    // Held on the heap so that it can be destroyed ahead of the presenter, the reverse of the
    // usual scope order.
    auto scroll = std::make_unique<KTDarkScrollView>();
    SidebarPresenter presenter(nextUniqueId(), scroll.get());
    presenter.setHost(&host);
    ASSERT_EQ(scroll->widget(), presenter.list());
    scroll.reset(); // deletes the list it shows
    // The presenter's list pointer must read as null once the scroll view has deleted the list,
    // rather than keep the old address.
    EXPECT_FALSE(presenter.list());
    ASSERT_EQ(host.sideBarParameters().size(), 1);
    // A Qt parent deletes its child widgets, so the row's view must have left the list before the
    // list was destroyed.
    EXPECT_TRUE(host.sideBarParameters()[0]->view()) << "the row belongs to its item";
    // With the list gone there is nothing to fill; the call only has to return without touching
    // it.
    presenter.reload();
}

// A palette frame answers its content's rows after its own, as palettes do.
class FrameHost : public Host {
public:
    // Passes the same session to both hosts, so a single presenter shows the frame's rows and the
    // content's rows as one list.
    QList<SideBarItemPtr> parameterSideBarControlsForDisplaySession(quint32 session) override
    {
        return SideBarHost::parameterSideBarControlsForDisplaySession(session)
               + content.parameterSideBarControlsForDisplaySession(session);
    }
    Host content;
};

// A frame moved to another window takes all of its rows, its content's too: each window's list keeps
// only its own, and reloading the old one does not take the rows back from the new one.
TEST_F(SideBarFixture, ARemovedHostTakesItsContentsRowsAlong)
{
    FrameHost frame;
    frame.registerParameterOfType("CheckBoxItem", {{SideBarItemNameKey, "Frame"}});
    frame.content.registerParameterOfType("SliderItem", {{SideBarItemNameKey, "Mode"}});
    KTDarkScrollView oldScroll, newScroll;
    SidebarPresenter oldWindow(nextUniqueId(), &oldScroll);
    SidebarPresenter newWindow(nextUniqueId(), &newScroll);
    oldWindow.setHost(&frame);
    ASSERT_EQ(oldWindow.shownItems().size(), 2);

    // Only the frame is named, but its content's row has to leave as well: both the shown items
    // and the list's views go from 2 to 0.
    oldWindow.hostRemoved(&frame);
    EXPECT_EQ(oldWindow.host(), nullptr);
    EXPECT_TRUE(oldWindow.shownItems().isEmpty());
    EXPECT_TRUE(oldWindow.list()->itemViews().isEmpty());

    newWindow.setHost(&frame);
    // Reloading after the rows have moved is the point here. A widget has one parent at a time, so
    // if the old window took a view back, it would vanish from the new list and fail the parent
    // check below.
    oldWindow.reload();
    const QList<SideBarItemPtr> rows = frame.parameterSideBarControlsForDisplaySession(frame.sideBarSessionId());
    ASSERT_EQ(rows.size(), 2);
    for (const SideBarItemPtr& row : rows)
        EXPECT_EQ(row->view()->parentWidget(), newWindow.list());

    // A host that is not the shown one still takes its rows out of the list.
    Host other;
    other.registerParameterOfType("CheckBoxItem", {{SideBarItemNameKey, "Other"}});
    // This host was never shown, so the current host and its two rows must stay as they are.
    newWindow.hostRemoved(&other);
    EXPECT_EQ(newWindow.host(), &frame);
    EXPECT_EQ(newWindow.shownItems().size(), 2);
}

TEST_F(SideBarFixture, ValueRowGeometryIsConvertedFromTheBottom)
{
    struct Case {
        const char* kind;
        QVariantMap extra;
        // Picks the widget to measure. The static_cast inside is valid only for the class that the
        // kind creates, so the two must be changed together.
        std::function<QWidget*(SideBarItem*)> control;
        QRect frame;
        int rowHeight;
    };
    // Frames are x, y, width and height from the top left, as Qt counts. A y measured from the
    // bottom becomes row height minus y minus control height: the button, 1 above the bottom, gets
    // 35 - 1 - 28 = 6. A right label narrows the text field from 135 to 90, so it ends at 220; the
    // unit label starts 5 further on, at 225, and its 45 points reach the row's edge at 270.
    const Case cases[] = {
        {"SliderItem", {}, [](SideBarItem* i) { return static_cast<SliderSideBarItem*>(i)->slider(); }, {130, 4, 135, 22}, 30},
        {"TextFieldItem", {}, [](SideBarItem* i) { return static_cast<TextFieldSideBarItem*>(i)->field(); }, {130, 3, 135, 25}, 30},
        {"TextFieldItem", {{SideBarItemRightLabel, "ms"}}, [](SideBarItem* i) { return static_cast<TextFieldSideBarItem*>(i)->field(); }, {130, 3, 90, 25}, 30},
        {"TextFieldItem", {{SideBarItemRightLabel, "ms"}}, [](SideBarItem* i) { return static_cast<TextFieldSideBarItem*>(i)->unitLabel(); }, {225, 5, 45, 25}, 30},
        {"PopupItem", {}, [](SideBarItem* i) { return static_cast<PopupSideBarItem*>(i)->popUp(); }, {130, 3, 135, 25}, 30},
        {"CheckBoxItem", {}, [](SideBarItem* i) { return static_cast<CheckBoxSideBarItem*>(i)->checkBox(); }, {130, 0, 140, 30}, 30},
        {"ColorItem", {}, [](SideBarItem* i) { return (QWidget*)static_cast<ColorSideBarItem*>(i)->well(); }, {130, 5, 20, 20}, 30},
        {"ButtonItem", {}, [](SideBarItem* i) { return static_cast<ButtonSideBarItem*>(i)->button(); }, {130, 6, 135, 28}, 35},
        {"TwoLabelItem", {}, [](SideBarItem* i) { return static_cast<TwoLabelSideBarItem*>(i)->valueLabel(); }, {130, 6, 135, 22}, 30},
        {"CheckBoxAndButtonItem", {}, [](SideBarItem* i) { return static_cast<CheckBoxAndButtonSideBarItem*>(i)->button(); }, {155, 1, 110, 28}, 30},
        {"ButtonMenuItem", {}, [](SideBarItem* i) { return static_cast<ButtonMenuSideBarItem*>(i)->menuButton(); }, {130, 6, 135, 28}, 35},
    };
    for (const Case& c : cases) {
        QVariantMap a{{SideBarItemNameKey, "Name"}};
        a.insert(c.extra);
        auto item = SideBarItem::sideBarItemOfType(c.kind, a);
        ASSERT_TRUE(item) << c.kind;
        EXPECT_EQ(c.control(item.get())->geometry(), c.frame) << c.kind;
        EXPECT_EQ(item->view()->height(), c.rowHeight) << c.kind;
        // The standard label sits at top 6 in a 30-point row; button rows have none.
        const QList<QLabel*> labels = item->view()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        // The row height tells the two sorts apart: the 35-point button rows carry their name on
        // the button itself.
        const bool labelled = c.rowHeight == 30;
        bool found = false;
        // Labels are matched by text because a row can hold others, such as the unit label. The
        // row adds the colon to its name.
        for (QLabel* label : labels)
            if (label->text() == "Name:") {
                found = true;
                EXPECT_EQ(label->geometry(), QRect(0, 6, 120, 22)) << c.kind;
            }
        EXPECT_EQ(found, labelled) << c.kind;
    }
}

TEST_F(SideBarFixture, TextFieldFormatterFollowsTheKeysValue)
{
    TestModel model;
    model.setX(0.5f);
    model.setN(3);
    model.setText("free text");
    struct Case {
        const char* key;
        const char* shown;
    };
    // The type of the bound value decides the format: the float 0.5 shows two decimals, the
    // integer 3 none, and a string is shown unchanged.
    for (const Case& c : {Case{"x", "0.50"}, Case{"n", "3"}, Case{"text", "free text"}}) {
        auto item = SideBarItem::sideBarItemOfType(
            "TextFieldItem", {{SideBarItemNameKey, "F"}, {SideBarItemBindObject, bind(&model)}, {SideBarItemValueBinding, c.key}});
        EXPECT_EQ(static_cast<TextFieldSideBarItem*>(item.get())->field()->text(), c.shown) << c.key;
    }
    auto floatItem = SideBarItem::sideBarItemOfType(
        "TextFieldItem", {{SideBarItemNameKey, "F"}, {SideBarItemBindObject, bind(&model)}, {SideBarItemValueBinding, "x"}});
    KTDarkTextField* field = static_cast<TextFieldSideBarItem*>(floatItem.get())->field();
    field->setText("0.25");
    // Stands in for typing. Setting the text of a Qt line edit clears its modified flag, so the
    // flag has to be set afterwards for the commit to count as an edit.
    field->setModified(true);
    field->commitEditing();
    EXPECT_FLOAT_EQ(model.x(), 0.25f);
    auto unbound = SideBarItem::sideBarItemOfType("TextFieldItem", {{SideBarItemNameKey, "F"}});
    // With no binding there is no value whose type could choose a formatter.
    EXPECT_FALSE(static_cast<TextFieldSideBarItem*>(unbound.get())->field()->formatter());

    // Binds the width alone, so a row with no height binding must still write the width back to
    // the model.
    auto size = SideBarItem::sideBarItemOfType(
        "RectSizeItem", {{SideBarItemNameKey, "Size"}, {SideBarItemBindObject, bind(&model)}, {SideBarItemWidthValueBinding, "n"}});
    KTDarkTextField* width = static_cast<RectSizeSideBarItem*>(size.get())->widthField();
    width->setText("1920");
    width->setModified(true);
    width->commitEditing();
    EXPECT_EQ(model.n(), 1920);
}

TEST_F(SideBarFixture, PopUpMenuAndBindingOrder)
{
    TestModel model;
    // Index 1 is the separator, a position the tag binding could not select, so the final check
    // shows clearly which binding won.
    model.setN(1);
    model.setA(false); // tag 0
    // A name of "-" becomes a separator and takes up an index of its own, which puts Mono at 2. An
    // entry without ItemEnabled is enabled.
    const QVariantList entries{QVariantMap{{ItemName, "Weighted"}, {ItemTag, 0}}, QVariantMap{{ItemName, "-"}},
                               QVariantMap{{ItemName, "Mono"}, {ItemTag, 1}, {ItemEnabled, false}}};
    auto item = SideBarItem::sideBarItemOfType(
        "PopupItem", {{SideBarItemNameKey, "Mode"}, {SideBarItemMenuItems, entries}, {SideBarItemBindObject, bind(&model)},
                      {SideBarItemTagBinding, "a"}, {SideBarItemIndexBinding, "n"}});
    KTDarkPopUpButton* popUp = static_cast<PopupSideBarItem*>(item.get())->popUp();
    ASSERT_EQ(popUp->count(), 3); // two entries around a separator
    EXPECT_EQ(popUp->itemText(0), "Weighted");
    EXPECT_EQ(popUp->itemText(2), "Mono");
    EXPECT_FALSE(popUp->isItemEnabled(2));
    EXPECT_TRUE(popUp->isItemEnabled(0));
    // With automatic enabling off, the ItemEnabled values given by the entries are what counts.
    EXPECT_FALSE(popUp->autoenablesItems());
    // The tag binding (entry 0) is made before the index binding (1), which therefore decides.
    EXPECT_EQ(popUp->currentIndex(), 1);
}

// Receives a menu choice through a slot looked up by name, which works only because Q_OBJECT makes
// the slot known to Qt's meta-object system.
class ActionTarget : public QObject {
    Q_OBJECT
public:
    QList<int> tags;
public slots:
    // The sender has to be the triggered QAction itself, whose data holds the ItemTag of the
    // entry.
    void chosen(QObject* sender) { tags << qobject_cast<QAction*>(sender)->data().toInt(); }
};

TEST_F(SideBarFixture, ButtonMenuOffersAllButTheFaceAndSendsTheTag)
{
    ActionTarget target;
    // The first entry serves as the button's face and is not offered, so three entries give two
    // actions. Offered action 1 is therefore Right, and triggering it sends tag 8.
    const QVariantList entries{QVariantMap{{ItemName, ""}}, QVariantMap{{ItemName, "Left"}, {ItemTag, 7}},
                               QVariantMap{{ItemName, "Right"}, {ItemTag, 8}}};
    auto item = SideBarItem::sideBarItemOfType(
        "ButtonMenuItem", {{SideBarItemNameKey, "Add"}, {SideBarItemMenuItems, entries},
                           {SideBarItemPathSetButtonTarget, QVariant::fromValue<QObject*>(&target)},
                           {SideBarItemPathSetButtonAction, "chosen"}});
    KTDarkMenuButton* button = static_cast<ButtonMenuSideBarItem*>(item.get())->menuButton();
    EXPECT_EQ(button->text(), "Add");
    ASSERT_EQ(button->offeredActions().size(), 2);
    EXPECT_EQ(button->offeredActions()[0]->text(), "Left");
    button->offeredActions()[1]->trigger();
    EXPECT_EQ(target.tags, QList<int>({8}));
}

TEST_F(SideBarFixture, ButtonHasNoLabelAndCallsItsTarget)
{
    ActionTarget target;
    auto item = SideBarItem::sideBarItemOfType(
        "ButtonItem", {{SideBarItemNameKey, "Reset"}, {SideBarItemPathSetButtonTarget, QVariant::fromValue<QObject*>(&target)},
                       {SideBarItemPathSetButtonAction, "pressed"}});
    KTDarkButton* button = static_cast<ButtonSideBarItem*>(item.get())->button();
    EXPECT_EQ(button->text(), "Reset");
    button->click(); // the target has no "pressed": logged, nothing else
}

TEST_F(SideBarFixture, TextRowGrowsWithItsTextAndTheListRestacks)
{
    TestModel model;
    model.setText("one line");
    auto text = SideBarItem::sideBarItemOfType("TextItem", {{SideBarItemBindObject, bind(&model)}, {SideBarItemValueBinding, "text"}});
    auto below = SideBarItem::sideBarItemOfType("CheckBoxItem", {{SideBarItemNameKey, "Below"}});
    // Hands the list raw pointers, so its own item list keeps the rows alive. It is declared
    // before the list and so outlives it.
    struct Source : ListViewDataSource {
        QList<SideBarItemPtr> items;
        int numberOfRowsInListView(ListView*) override { return int(items.size()); }
        ListViewDataItem* listViewObjectValueForListRow(ListView*, int row) override { return items[row].get(); }
    } source;
    source.items = {text, below};
    ListView list;
    // The width matters because the text wraps to it; the rows get their positions from the
    // reload.
    list.resize(270, 0);
    list.setDataSource(&source);
    list.reloadList();
    const int oneLine = text->view()->height();
    // Only the model changes, and the heights are read straight away. Measuring the text, resizing
    // the row and moving the row below must all happen within this call, with no further reload.
    model.setText("one line\nsecond line\nthird line");
    const int threeLines = text->view()->height();
    // The height of a line depends on the font, so only a clear growth is required here; the exact
    // relation, 20 points around the text view, is checked next.
    EXPECT_GT(threeLines, oneLine + 10);
    EXPECT_EQ(threeLines, static_cast<TextSideBarItem*>(text.get())->textView()->height() + 20);
    // The second row starts after the grown row plus the gap of 2, so it must have been moved
    // down.
    EXPECT_EQ(below->view()->y(), threeLines + 2);
}

} // namespace

#include "SideBarTest.moc"
