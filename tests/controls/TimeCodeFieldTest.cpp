/*
 * Checks the conversion between typed text and timecode values, first on the formatter alone and
 * then through a sidebar row bound to a model property. Values travel as a shared pointer inside a
 * QVariant, and the timecode already held, if there is one, decides the rate at which new text is
 * read. The field test needs the built-in kinds registered before it asks for a row by type name,
 * and then follows edits from field to model and changes from model to field.
 */
#include "TestModel.h"

#include "controls/KTDarkTextField.h"
#include "controls/SideBarKeys.h"
#include "controls/SideBarKinds.h"
#include "controls/TimeCodeFieldSideBarItem.h"

#include <gtest/gtest.h>

namespace {

using Ptr = KTMFTimeCodeDescription::Ptr;

QVariant holding(const Ptr& timecode) { return QVariant::fromValue(timecode); }

TEST(TimeCodeFormatter, ParsesFieldsFromTheRight)
{
    TimeCodeFormatter formatter;
    struct Case {
        const char* text;
        int h, m, s, f;
    };
    // Fields fill from the frames end and missing ones on the left are 0. With five fields the
    // leftmost is dropped: "1:2:3:4:5" gives 2, 3, 4, 5. Separators may be mixed.
    const Case cases[] = {
        {"10", 0, 0, 0, 10},        {"5:10", 0, 0, 5, 10},        {"1:2:3:4:5", 2, 3, 4, 5},
        {"00.01.00.00", 0, 1, 0, 0}, {"1,2;3:4", 1, 2, 3, 4},
    };
    for (const Case& c : cases) {
        QVariant out;
        ASSERT_TRUE(formatter.getObjectValue(&out, c.text, QVariant(), nullptr)) << c.text;
        const Ptr tc = out.value<Ptr>();
        ASSERT_TRUE(tc) << c.text;
        EXPECT_EQ(tc->hours(), c.h) << c.text;
        EXPECT_EQ(tc->minutes(), c.m) << c.text;
        EXPECT_EQ(tc->seconds(), c.s) << c.text;
        EXPECT_EQ(tc->frames(), c.f) << c.text;
        // With nothing held, text is read at 29.97 drop frame.
        EXPECT_EQ(tc->framerate(), 5) << c.text;
        EXPECT_TRUE(tc->dropframe()) << c.text;
    }
}

TEST(TimeCodeFormatter, RefusesTextWithoutDigitsAndKeepsTheHeldRate)
{
    TimeCodeFormatter formatter;
    for (const char* text : {"", "abc", "::;"}) {
        QVariant out;
        QString error;
        EXPECT_FALSE(formatter.getObjectValue(&out, text, QVariant(), &error)) << text;
        EXPECT_FALSE(error.isEmpty());
    }
    QVariant out;
    // Held at rate 4 without drop frame, so a result of 4 can only come from the held value; with
    // nothing held it would be 5.
    const Ptr held = KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 4);
    ASSERT_TRUE(formatter.getObjectValue(&out, "01:00:00:00", holding(held), nullptr));
    EXPECT_EQ(out.value<Ptr>()->framerate(), 4);
    EXPECT_FALSE(out.value<Ptr>()->dropframe());
    EXPECT_EQ(formatter.stringForObjectValue(out), "01:00:00:00");
}

TEST(TimeCodeFormatter, ShowsTimecodesOnly)
{
    TimeCodeFormatter formatter;
    EXPECT_EQ(formatter.stringForObjectValue(holding(KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 4))),
              "01:00:00:00");
    EXPECT_EQ(formatter.stringForObjectValue(holding(KTMFTimeCodeDescription::timecodeWithHours(0, 0, 1, 2, 5))),
              "00:00:01;02");
    EXPECT_EQ(formatter.stringForObjectValue(holding(nullptr)), "");
    EXPECT_EQ(formatter.stringForObjectValue(QVariant()), "");
    EXPECT_EQ(formatter.stringForObjectValue(QStringLiteral("01:00:00:00")), "");
}

TEST(TimeCodeField, EditsReachTheKeyAndRefusedTextReverts)
{
    registerBuiltinSideBarKinds();
    TestModel model;
    model.setTimecode(KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 4));
    auto item = SideBarItem::sideBarItemOfType(
        "TimeCodeFieldItem", {{SideBarItemNameKey, "Duration"}, {SideBarItemRightLabel, "hh:mm"},
                              {SideBarItemBindObject, QVariant::fromValue<QObject*>(&model)},
                              {SideBarItemValueBinding, "timecode"}});
    auto* row = static_cast<TimeCodeFieldSideBarItem*>(item.get());
    KTDarkTextField* field = row->field();
    EXPECT_EQ(field->text(), "01:00:00:00");
    EXPECT_EQ(field->geometry(), QRect(130, 3, 90, 25));
    EXPECT_TRUE(field->alignment() & Qt::AlignRight);
    ASSERT_TRUE(row->unitLabel());

    // Setting text from code leaves a Qt line edit unmodified, so the flag is raised by hand to
    // make the commit count as a user's edit.
    field->setText("2:00:00:00");
    field->setModified(true);
    field->commitEditing();
    ASSERT_TRUE(model.timecode());
    EXPECT_EQ(model.timecode()->hours(), 2);
    EXPECT_EQ(model.timecode()->framerate(), 4);
    EXPECT_EQ(field->text(), "02:00:00:00");

    // Compares pointers, not times: even an equal timecode written anew would show that the
    // refused text had reached the model.
    const Ptr before = model.timecode();
    field->setText("none");
    field->setModified(true);
    field->commitEditing();
    EXPECT_EQ(model.timecode(), before) << "refused text must not reach the key";
    EXPECT_EQ(field->text(), "02:00:00:00");

    model.setTimecode(nullptr);
    EXPECT_EQ(field->text(), "");
}

} // namespace
