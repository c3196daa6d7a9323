/*
 * Checks the conversion between frame counts and hour:minute:second:frame labels for the rate
 * codes 0 to 9. Codes 2 and 5 number frames in drop-frame style, skipping labels so that the
 * display keeps pace with the clock, and the expected values at minute and hour boundaries pin
 * that rule. Arithmetic and comparison go through the frame count, while parsing, copying and
 * archiving work on the label fields and work out the drop flag from the code again. Film rate
 * labels are also compared with libavutil.
 */
#include "foundation/KTMFTimeCodeDescription.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <vector>

namespace {

using TC = KTMFTimeCodeDescription;

// Ties a rate code and a frame count to the label they must produce, read in both directions by
// the test below.
struct CountCase {
    int32_t code;
    int32_t count;
    const char* text;
};

TEST(TimeCode, CountsBecomeTheExpectedLabelsAndBack)
{
    const CountCase cases[] = {
        // 29.97 drop frame: two labels skipped each minute except every tenth.
        {5, 1799, "00:00:59;29"},
        {5, 1800, "00:01:00;02"},
        {5, 17982, "00:10:00;00"},
        {5, 107892, "01:00:00;00"},
        // 59.94 drop frame skips four labels (00 to 03), so an hour is 215784 frames.
        {2, 3599, "00:00:59;59"},
        {2, 3600, "00:01:00;04"},
        {2, 35964, "00:10:00;00"},
        {2, 215784, "01:00:00;00"},
        // 23.976 has no drop-frame numbering: it counts like 24.
        {8, 1440, "00:01:00:00"},
        {8, 86400, "01:00:00:00"},
        // Non-drop codes convert plainly; unknown codes count at 30.
        {4, 1800, "00:01:00:00"},
        {1, 3600, "00:01:00:00"},
        {3, 3000, "00:01:00:00"},
        {6, 90000, "01:00:00:00"},
        {7, 1441, "00:01:00:01"},
        {0, 1800, "00:01:00:00"},
        {9, 1800, "00:01:00:00"},
    };
    for (const CountCase& c : cases) {
        const auto tc = TC::timecodeWithFrames(c.count, c.code);
        // The separator is part of the check: a semicolon before the frames marks labels counted
        // with drop-frame, a colon plain ones.
        EXPECT_EQ(tc->timecodeString(), QString::fromLatin1(c.text)) << "code " << c.code << " count " << c.count;
        EXPECT_EQ(tc->frameCount(), c.count) << "code " << c.code;
        EXPECT_EQ(tc->dropframe(), c.code == 2 || c.code == 5) << "code " << c.code;
    }
}

TEST(TimeCode, HourAtCodeFiveIs107892Frames)
{
    // Plain counting gives 3600 * 30 = 108000. Of the 60 minutes, 54 are not divisible by ten and
    // skip two labels each, so 108 are taken off, leaving 107892.
    const auto tc = TC::timecodeWithHours(1, 0, 0, 0, 5);
    EXPECT_TRUE(tc->dropframe());
    EXPECT_EQ(tc->frameCount(), 107892);
}

std::vector<int32_t> roundTripCounts()
{
    std::vector<int32_t> counts;
    // The dense part runs past two full ten-minute blocks at code 5 (17982 frames each) and one at
    // code 2 (35964), so each kind of minute boundary is met at every neighbouring count.
    for (int32_t c = 0; c <= 40000; ++c)
        counts.push_back(c);
    // The step of 97 shares no factor with the frame rates, so the samples fall on varying frame
    // positions within the second.
    for (int32_t c = 40001; c <= 2000000; c += 97)
        counts.push_back(c);
    // Exact minute, ten-minute, hour and day boundaries, where an error of one frame would show;
    // the two day counts lie beyond the stepped range.
    for (int32_t c : {1799, 1800, 3599, 3600, 17982, 35964, 107892, 215784, 24 * 107892, 24 * 215784})
        counts.push_back(c);
    return counts;
}

// Every count survives count -> label -> count, with the conversion forced on at every code and
// with the conversion the code chooses.
TEST(TimeCode, RoundTripOverAllCodesAndManyCounts)
{
    const std::vector<int32_t> counts = roundTripCounts();
    for (int32_t code = 0; code <= 9; ++code) {
        for (int32_t count : counts) {
            // The third argument turns the drop flag on whatever the code is, so the way back has
            // to apply the same rule as the way out, also for codes that would not drop by
            // themselves.
            const auto forced = TC::timecodeWithFrames(count, code, true);
            ASSERT_EQ(forced->frameCount(), count) << "code " << code << " " << forced->timecodeString().toStdString();
            const auto chosen = TC::timecodeWithFrames(count, code);
            ASSERT_EQ(chosen->frameCount(), count) << "code " << code;
        }
    }
}

// Consecutive frames give consecutive labels, except that at the start of each minute not
// divisible by ten exactly the skipped labels are missing. This pins the number skipped per code.
TEST(TimeCode, DropFrameLabelsSkipExactlyTheDroppedLabels)
{
    for (int32_t code : {2, 5}) {
        const int32_t perSecond = TC::framesPerSecondForCode(code);
        const int32_t skip = code == 2 ? 4 : 2;
        auto previous = TC::timecodeWithFrames(0, code);
        // Twelve minutes are enough to cross nine minutes that skip, the tenth that does not, and
        // the first that skips after it. Hours stay at zero, which is why the label numbers below
        // leave them out.
        for (int32_t count = 1; count < 12 * 60 * perSecond; ++count) {
            const auto tc = TC::timecodeWithFrames(count, code);
            const int64_t previousLabel = int64_t(previous->minutes()) * 60 * perSecond +
                                          int64_t(previous->seconds()) * perSecond + previous->frames();
            const int64_t label =
                int64_t(tc->minutes()) * 60 * perSecond + int64_t(tc->seconds()) * perSecond + tc->frames();
            // The first label of a skipping minute has frames equal to skip, while the next frame
            // is already above it, so the condition picks out one frame per minute. At code 5,
            // count 1800 moves the label number from 1799 to 1802, a step of 3 = 1 + 2. At minute
            // ten the step has to be 1.
            const bool minuteStart = tc->seconds() == 0 && tc->frames() <= skip;
            const bool skips = minuteStart && tc->minutes() % 10 != 0;
            ASSERT_EQ(label - previousLabel, skips ? 1 + skip : 1)
                << "code " << code << " at " << tc->timecodeString().toStdString();
            previous = tc;
        }
    }
}

// 23.976 labels are libavutil's for 24000/1001 without the drop flag, both ways, whatever drop
// flag the timecode was given: no 24-frame count skips labels.
TEST(TimeCode, FilmRateLabelsMatchLibavutilWithoutDropFrame)
{
    AVTimecode reference;
    // Flags 0 and start 0 make the reference count plainly from zero. The largest count below,
    // 2073599, is the last frame before 24 hours at 24 frames a second, so the hours never pass
    // 23.
    ASSERT_EQ(av_timecode_init(&reference, AVRational{24000, 1001}, 0, 0, nullptr), 0);
    for (int32_t count : {0, 1, 23, 24, 1439, 1440, 1441, 14382, 14400, 17982, 86399, 86400, 172800, 2073599}) {
        char text[AV_TIMECODE_STR_SIZE];
        const QString expected = QString::fromLatin1(av_timecode_make_string(&reference, text, count));
        // The flag must make no difference at code 8. Since the reference prints a colon, a
        // flagged timecode must print one too: the separator depends on whether labels are
        // skipped, not on the flag alone.
        for (bool flagged : {false, true}) {
            const auto tc = flagged ? TC::timecodeWithFrames(count, 8, true) : TC::timecodeWithFrames(count, 8);
            EXPECT_EQ(tc->timecodeString(), expected) << count << (flagged ? " flagged" : "");
            const auto parsed = TC::timecodeWithString(expected, 8);
            // Set after parsing, because the string form works out the flag from the code.
            parsed->setDropframe(flagged);
            EXPECT_EQ(parsed->frameCount(), count) << expected.toStdString();
        }
    }
    EXPECT_FALSE(TC::timecodeWithHours(1, 0, 0, 0, 8)->skipsLabels());
    EXPECT_EQ(TC::droppedLabelsPerMinute(8), 0);
}

// Lists the fields a string must yield at a given code, together with the drop flag that the code
// alone implies.
struct ParseCase {
    const char* text;
    int32_t code;
    int32_t hours, minutes, seconds, frames;
    bool drop;
};

TEST(TimeCode, ParsesTheLabelsTakingFieldsFromTheRight)
{
    // Fields are assigned from the right: "5:06" is 5 seconds and 6 frames, and the leading 1 of
    // "1:2:3:4:5" is left out. Colon, point, comma and semicolon all separate. An empty or
    // unreadable field such as x3 counts as 0, a minus sign is kept, and a number too large for 32
    // bits stops at 2147483647.
    const ParseCase cases[] = {
        {"1.2.3.4", 6, 1, 2, 3, 4, false},
        {"5:06", 6, 0, 0, 5, 6, false},
        {"1:2:3:4:5", 4, 2, 3, 4, 5, false},
        {"10:00:00;00", 4, 10, 0, 0, 0, false}, // the separator does not make it drop frame
        {"10:00:00:00", 5, 10, 0, 0, 0, true},  // the code does
        {":7", 4, 0, 0, 0, 7, false},
        {"", 4, 0, 0, 0, 0, false},
        {" 12,x3, -4;9", 4, 12, 0, -4, 9, false},
        {"99999999999:1:2:3", 4, 2147483647, 1, 2, 3, false},
    };
    for (const ParseCase& c : cases) {
        const auto tc = TC::timecodeWithString(QString::fromLatin1(c.text), c.code);
        EXPECT_EQ(tc->hours(), c.hours) << c.text;
        EXPECT_EQ(tc->minutes(), c.minutes) << c.text;
        EXPECT_EQ(tc->seconds(), c.seconds) << c.text;
        EXPECT_EQ(tc->frames(), c.frames) << c.text;
        EXPECT_EQ(tc->dropframe(), c.drop) << c.text;
        // A parsed timecode has an empty source name, which is different from having none: an
        // optional without a value would not compare equal.
        EXPECT_EQ(tc->sourceName(), QString()) << c.text;
    }
}

TEST(TimeCode, DropFlagFollowsTheCodeUnlessTheCodeIsUnchanged)
{
    TC tc;
    EXPECT_EQ(tc.framerate(), 0);
    EXPECT_FALSE(tc.dropframe());
    tc.setFramerate(5);
    EXPECT_TRUE(tc.dropframe());
    tc.setDropframe(false);
    tc.setFramerate(5); // same code: the manual flag stays
    EXPECT_FALSE(tc.dropframe());
    tc.setFramerate(4);
    // Set by hand at code 4, then lost when the code changes to 9. That code is unknown and falls
    // back to 30 frames a second without dropping.
    tc.setDropframe(true);
    tc.setFramerate(9); // different code: the flag follows it
    EXPECT_FALSE(tc.dropframe());
    EXPECT_EQ(tc.framesPerSecond(), 30);
}

TEST(TimeCode, CopyDropsTheSourceNameAndRederivesTheFlag)
{
    // A default timecode has no source name, whereas one made from fields has an empty one.
    EXPECT_FALSE(TC().sourceName().has_value());
    auto tc = TC::timecodeWithHours(1, 2, 3, 4, 5);
    EXPECT_EQ(tc->sourceName(), QString(""));
    tc->setSourceName(QStringLiteral("Reel 7"));
    tc->setDropframe(false);

    // The copy takes the fields and the code but neither the name nor the cleared flag. Code 5
    // turns dropping on again, hence the semicolon in the copied label.
    const auto copied = tc->copy();
    EXPECT_FALSE(copied->sourceName().has_value());
    EXPECT_EQ(copied->timecodeString(), QStringLiteral("01:02:03;04"));
    EXPECT_EQ(copied->framerate(), 5);

    auto rateless = std::make_shared<TC>();
    rateless->setDropframe(true);
    EXPECT_TRUE(rateless->copy()->dropframe()); // code 0 does not decide the flag
}

TEST(TimeCode, ArithmeticWorksOnFrameCounts)
{
    // Across a dropped minute boundary.
    const auto before = TC::timecodeWithHours(0, 0, 59, 29, 5);
    const auto one = TC::timecodeWithHours(0, 0, 0, 1, 5);
    // 1799 + 1 = 1800, and labels ;00 and ;01 do not exist in that minute, so the sum lands on
    // ;02. Subtracting one frame from there has to step back over the same gap.
    EXPECT_EQ(before->timecodePlus(*one)->timecodeString(), QStringLiteral("00:01:00;02"));
    EXPECT_EQ(before->timecodeOffset(1)->timecodeString(), QStringLiteral("00:01:00;02"));
    const auto after = TC::timecodeWithHours(0, 1, 0, 2, 5);
    EXPECT_EQ(after->timecodeMinus(*one)->timecodeString(), QStringLiteral("00:00:59;29"));

    // A negative difference at a non-drop code gives negative fields.
    const auto a = TC::timecodeWithHours(0, 0, 1, 0, 6);
    const auto b = TC::timecodeWithHours(0, 0, 2, 5, 6);
    // At 25 frames a second this is 25 - 55 = -30, split into -1 second and -5 frames. Each field
    // carries the sign, so adding them up gives -30 again.
    const auto negative = a->timecodeMinus(*b);
    EXPECT_EQ(negative->seconds(), -1);
    EXPECT_EQ(negative->frames(), -5);
    EXPECT_EQ(negative->frameCount(), -30);

    // At a drop code: the fields of the magnitude, negated, and the count comes back.
    const auto zero = TC::timecodeWithHours(0, 0, 0, 0, 5);
    // The label of 1800 frames is 00:01:00;02, so its negative has -1 minute and -2 frames.
    // Converting back must apply the drop rule to the magnitude first; a rule applied to the
    // negative fields directly could miss -1800.
    const auto minusMinute = zero->timecodeMinus(*TC::timecodeWithFrames(1800, 5));
    EXPECT_EQ(minusMinute->minutes(), -1);
    EXPECT_EQ(minusMinute->frames(), -2);
    EXPECT_EQ(minusMinute->frameCount(), -1800);

    // The plus form keeps a manually cleared drop flag and counts without dropping.
    auto plain = TC::timecodeWithHours(0, 0, 59, 29, 5);
    plain->setDropframe(false);
    // The left operand settles how the result is counted: 59 * 30 + 29 + 1 = 1800 without dropping
    // is exactly one minute.
    const auto plainSum = plain->timecodePlus(*TC::timecodeWithHours(0, 0, 0, 1, 4));
    EXPECT_EQ(plainSum->timecodeString(), QStringLiteral("00:01:00:00"));
}

TEST(TimeCode, CompareUsesFrameCounts)
{
    const auto second = TC::timecodeWithHours(0, 0, 1, 0, 6);
    // The frames field may exceed the rate: 25 frames at 25 a second equal one second, so
    // comparing field by field would give the wrong order.
    const auto overflowing = TC::timecodeWithHours(0, 0, 0, 25, 6);
    EXPECT_EQ(second->compare(*overflowing), 0);
    EXPECT_EQ(second->compare(*TC::timecodeWithHours(0, 0, 1, 1, 6)), -1);
    EXPECT_EQ(second->compare(*TC::timecodeWithHours(0, 0, 0, 24, 6)), 1);
}

TEST(TimeCode, SecondsAndRateChange)
{
    EXPECT_FLOAT_EQ(TC::timecodeWithHours(0, 0, 1, 15, 4)->totalSeconds(), 1.5f);

    auto tc = TC::timecodeWithHours(1, 2, 3, 29, 4);
    tc->setDropframe(true);
    // Only the frames field is rescaled; hours, minutes and seconds stay. Unlike setFramerate,
    // this change of code keeps the manually set drop flag.
    tc->alterTimecodeToNewFPS(7);
    EXPECT_EQ(tc->frames(), 23); // 29 / (30 / 24) = 23.2
    EXPECT_EQ(tc->framerate(), 7);
    EXPECT_TRUE(tc->dropframe());
    EXPECT_EQ(tc->hours(), 1);
    // Already at the requested code, so the frames must not be scaled a second time.
    tc->alterTimecodeToNewFPS(7);
    EXPECT_EQ(tc->frames(), 23);
}

TEST(TimeCode, KeyedArchiveUsesTheFixedKeysAndRederivesTheDropFlag)
{
    auto tc = TC::timecodeWithHours(1, 2, 3, 4, 5);
    tc->setSourceName(QStringLiteral("Tape 1"));
    tc->setDropframe(false);
    const QVariantMap map = tc->toVariantMap();
    // QVariantMap returns its keys sorted, so the list can be compared directly. The drop flag is
    // not among them, and therefore the one cleared above comes back on when code 5 is decoded.
    EXPECT_EQ(map.keys(), (QStringList{"framerate", "frames", "hours", "minutes", "seconds", "sourceName"}));
    EXPECT_EQ(map.value("minutes").toInt(), 2);

    const auto decoded = TC::fromVariantMap(map);
    EXPECT_EQ(decoded->timecodeString(), QStringLiteral("01:02:03;04"));
    EXPECT_TRUE(decoded->dropframe());
    EXPECT_EQ(decoded->sourceName(), QStringLiteral("Tape 1"));

    const auto unnamed = TC::fromVariantMap(TC().toVariantMap());
    // Having no name survives the archive as such and does not turn into an empty name; an empty
    // map decodes to a timecode of zero frames.
    EXPECT_FALSE(unnamed->sourceName().has_value());
    EXPECT_EQ(TC::fromVariantMap({})->frameCount(), 0);
}

TEST(TimeCode, ArchivedBytesRoundTripAndRefuseOtherClasses)
{
    auto tc = TC::timecodeWithHours(10, 20, 30, 12, 2);
    tc->setSourceName(QStringLiteral("A001"));
    const QByteArray bytes = tc->archivedData();
    const auto decoded = TC::unarchive(bytes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->timecodeString(), QStringLiteral("10:20:30;12"));
    EXPECT_EQ(decoded->framerate(), 2);
    EXPECT_EQ(decoded->sourceName(), QStringLiteral("A001"));

    orvane::ArchivedObject other(QStringLiteral("SomethingElse"));
    other.encode(QStringLiteral("hours"), 1);
    // A well-formed archive of another class gives null even though it has a key that a timecode
    // uses, and so do bytes that are no archive.
    EXPECT_EQ(TC::unarchive(orvane::KeyedArchive::archive(other)), nullptr);
    EXPECT_EQ(TC::unarchive(QByteArray("not an archive")), nullptr);

    // Out-of-range integers from a damaged file are clamped, not wrapped.
    orvane::ArchivedObject huge(TC::archiveClassName());
    // Two to the power of 40 has only zeros in its low 32 bits, so plain narrowing would give 0
    // hours; clamping gives 2147483647 instead.
    huge.encode(QStringLiteral("hours"), qint64(1) << 40);
    huge.encode(QStringLiteral("framerate"), 5);
    const auto clamped = TC::initWithCoder(huge);
    EXPECT_EQ(clamped->hours(), 2147483647);
    EXPECT_TRUE(clamped->dropframe());
}

} // namespace
