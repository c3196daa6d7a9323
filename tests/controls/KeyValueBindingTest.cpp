/*
 * Covers reading, writing and observing object properties by key, and the bindings that tie a
 * control's property to a model's. A model change travels to the control through the observer; a
 * user's edit travels back through a two-way binding. The two directions must not feed each other,
 * so the tests reset the model's write counters and then check that a push from the model adds no
 * write beyond its own. They also cover refused keys, changes from another thread and a model that
 * dies first.
 */
#include "LogCapture.h"
#include "TestModel.h"

#include "controls/KTDarkButton.h"
#include "controls/KTDarkPopUpButton.h"
#include "controls/KTDarkSlider.h"
#include "controls/KTDarkTextField.h"
#include "controls/KeyBinding.h"
#include "controls/KeyValue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QVariantMap>

#include <thread>

namespace {

void processEvents()
{
    // Several passes, because handling one queued event may post another.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(KeyValue, GetsSetsAndObservesKnownKeys)
{
    TestModel model;
    EXPECT_TRUE(kv::set(&model, "x", 0.25));
    EXPECT_FLOAT_EQ(kv::get(&model, "x").toFloat(), 0.25f);
    int calls = 0;
    QObject context;
    ASSERT_TRUE(kv::observe(&model, "n", &context, [&] { ++calls; }));
    // The observer runs inside the setter: both calls are counted without an event loop.
    model.setN(3);
    model.setN(4);
    EXPECT_EQ(calls, 2);
}

TEST(KeyValue, WalksDottedPathsThroughObjects)
{
    TestModel outer, inner;
    outer.setChild(&inner);
    inner.setN(7);
    EXPECT_EQ(kv::get(&outer, "child.n").toInt(), 7);
    EXPECT_TRUE(kv::set(&outer, "child.n", 9));
    EXPECT_EQ(inner.n(), 9);
}

TEST(KeyValue, RefusesWhatItCannotDoWithALogLine)
{
    struct Case {
        const char* key;
        QVariant value;
        const char* logged;
    };
    // Each refusal returns false and logs its own reason: unknown key, no setter, a value that
    // does not convert (a rectangle for a colour), and a path broken by a null object.
    const Case cases[] = {
        {"nosuchkey", 1, "has no settable key \"nosuchkey\""},
        {"readOnly", 1, "is read-only"},
        {"color", QVariant::fromValue(QRectF(1, 2, 3, 4)), "cannot set key \"color\""},
        {"child.n", 1, "has no settable key \"child.n\""}, // child is null
    };
    for (const Case& c : cases) {
        // A fresh model and capture for each case, so that a line logged by an earlier one cannot
        // satisfy the check.
        TestModel model;
        LogCapture log;
        EXPECT_FALSE(kv::set(&model, c.key, c.value)) << c.key;
        EXPECT_TRUE(log.contains(c.logged)) << c.key << " logged: " << qPrintable(log.lines.join("|"));
        // No dynamic property sneaks in for an unknown name.
        EXPECT_TRUE(model.dynamicPropertyNames().isEmpty());
    }
    TestModel model;
    LogCapture log;
    EXPECT_FALSE(kv::get(&model, "nosuchkey").isValid());
    QObject context;
    // A property without a change signal can be read but not observed, and this is reported
    // instead of leaving a control that never updates.
    EXPECT_FALSE(kv::observe(&model, "noSignal", &context, [] {}));
    EXPECT_TRUE(log.contains("has no change signal"));
}

TEST(Binding, ShowsAtOnceFollowsTheModelAndWritesBackOnlyUserEdits)
{
    TestModel model;
    model.setX(0.5f);
    KTDarkSlider slider;
    slider.setMinValue(0);
    slider.setMaxValue(1);
    new KeyBinding(&slider, "value", &model, "x", KeyBinding::Direction::TwoWay);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.5);

    // The counter starts from zero here, so the one write expected below is setX itself.
    model.writes = 0;
    model.setX(0.75f);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.75);
    EXPECT_EQ(model.writes, 1) << "a push to the control must not write back";

    // The slider works in integer steps between its minimum and maximum. A quarter of the way on a
    // range of 0 to 1 must arrive in the model as 0.25.
    slider.setValue(slider.maximum() / 4); // what a user drag does
    EXPECT_FLOAT_EQ(model.x(), 0.25f);
}

TEST(Binding, CheckBoxWritesOnClickOnly)
{
    TestModel model;
    KTDarkCheckBox box;
    new KeyBinding(&box, "value", &model, "a", KeyBinding::Direction::TwoWay);
    model.writes = 0;
    model.setA(true);
    EXPECT_EQ(box.value(), 1);
    EXPECT_EQ(model.writes, 1);
    // The box was on after the push, so this click turns it off, and the model follows.
    box.click();
    EXPECT_FALSE(model.a());
    // Mixed shows as checked, and a click turns it on.
    box.setValue(-1);
    EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);
    box.click();
    EXPECT_EQ(box.value(), 1);
    EXPECT_TRUE(model.a());
}

TEST(Binding, RebuildingAPopUpWritesNothingBack)
{
    TestModel model;
    model.setN(1);
    KTDarkPopUpButton popUp;
    popUp.addMenuItem("A", 0);
    popUp.addMenuItem("B", 1);
    new KeyBinding(&popUp, "selectedIndex", &model, "n", KeyBinding::Direction::TwoWay);
    EXPECT_EQ(popUp.currentIndex(), 1);
    model.writes = 0;
    // Were this index of -1 taken for a choice, the model's 1 would be overwritten and the
    // selection could not be restored after the rebuild.
    popUp.clear(); // emits currentIndexChanged(-1)
    popUp.setContent({"C", "D", "E"});
    EXPECT_EQ(model.writes, 0);
    EXPECT_EQ(model.n(), 1);
    EXPECT_EQ(popUp.currentIndex(), 1) << "the selection is applied again after a rebuild";
    popUp.setCurrentIndex(2); // the user's choice
    // QComboBox emits activated only when the user picks an entry, not from setCurrentIndex, so
    // the test emits it by hand.
    emit popUp.activated(2);
    EXPECT_EQ(model.n(), 2);
}

TEST(Binding, TextFieldWritesAcceptedEditsAndRevertsRefusedOnes)
{
    TestModel model;
    model.setN(3);
    KTDarkTextField field;
    new KeyBinding(&field, "value", &model, "n", KeyBinding::Direction::TwoWay);
    field.setFormatter(std::make_unique<KTNumberFormatter>(KTNumberFormatter::Style::Integer));
    EXPECT_EQ(field.text(), "3");

    struct Case {
        const char* typed;
        int model;
        const char* shown;
    };
    // Fractions are cut towards zero, as -2.9 becoming -2 shows; rounding would give -3. Refused
    // text leaves the model at 3 and the field goes back to showing it.
    const Case cases[] = {{"1920", 1920, "1920"}, {"3.7", 3, "3"}, {"abc", 3, "3"}, {"-2.9", -2, "-2"}};
    for (const Case& c : cases) {
        model.setN(3);
        field.setText(c.typed);
        // setText clears QLineEdit's modified flag, and without the flag commitEditing writes
        // nothing. Setting it makes the text count as typed.
        field.setModified(true);
        field.commitEditing();
        EXPECT_EQ(model.n(), c.model) << c.typed;
        EXPECT_EQ(field.text(), c.shown) << c.typed;
    }
    // Ending an edit without typing writes nothing.
    model.nWrites = 0;
    field.commitEditing();
    EXPECT_EQ(model.nWrites, 0);
}

TEST(Binding, EnabledKeysAreAndedAndVisibleFollowsOneWay)
{
    TestModel model;
    QWidget control;
    new EnabledBinding(&control, &model, {"a", "b", "c"});
    EXPECT_FALSE(control.isEnabled());
    model.setA(true);
    model.setB(true);
    EXPECT_FALSE(control.isEnabled());
    model.setC(true);
    EXPECT_TRUE(control.isEnabled());
    // With all three on, turning off any single key must disable the control, and turning it back
    // on must enable it again.
    for (const char* key : {"a", "b", "c"}) {
        kv::set(&model, key, false);
        EXPECT_FALSE(control.isEnabled()) << key;
        kv::set(&model, key, true);
        EXPECT_TRUE(control.isEnabled()) << key;
    }
}

TEST(Binding, ModelChangedOnAnotherThreadReachesTheControlOnTheGuiThread)
{
    TestModel model;
    KTDarkCheckBox box;
    QThread* seenOn = nullptr;
    QObject::connect(&box, &QCheckBox::stateChanged, &box, [&] { seenOn = QThread::currentThread(); });
    new KeyBinding(&box, "value", &model, "a", KeyBinding::Direction::TwoWay);
    // The setter, and the change signal with it, runs on the worker. The binding has to pass the
    // change on through the event loop, so the box still shows 0 after the join and changes during
    // processEvents.
    std::thread worker([&model] { model.setA(true); });
    worker.join();
    EXPECT_EQ(box.value(), 0) << "nothing may touch the widget from the worker";
    processEvents();
    EXPECT_EQ(box.value(), 1);
    EXPECT_EQ(seenOn, QThread::currentThread());
}

TEST(Binding, AControlOutlivingItsModelIsHarmless)
{
    KTDarkCheckBox box;
    {
        TestModel model;
        new KeyBinding(&box, "value", &model, "a", KeyBinding::Direction::TwoWay);
        new EnabledBinding(&box, &model, {"a"});
    }
    // A disabled button ignores click(), and the enabled binding may have left the box disabled.
    // Enabling it makes sure the click reaches the write-back path.
    box.setEnabled(true);
    box.click(); // writes back to nothing
    SUCCEED();
}

} // namespace
