/*
 * Checks the conversion of rectangles, points and sizes to brace-nested text and back. The tests
 * cover the exact text written, how incomplete or malformed text is read, and that neither
 * direction follows the process's numeric locale. The locale test changes process-wide state and
 * puts it back at its end.
 */
#include "platform/RectText.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace orvane;

TEST(RectText, WritesNestedBracesAndReadsBack)
{
    EXPECT_EQ(stringFromRect(QRectF(0, 0, 1920, 1080)), "{{0, 0}, {1920, 1080}}");
    EXPECT_EQ(stringFromRect(QRectF(-10.5, 20.25, 0.1, 3)), "{{-10.5, 20.25}, {0.1, 3}}");
    const QRectF odd(1234567.125, -0.000123, 1e-9, 98765.4321);
    EXPECT_EQ(rectFromString(stringFromRect(odd)), odd);
    EXPECT_EQ(stringFromPoint(QPointF(3, -4)), "{3, -4}");
    EXPECT_EQ(pointFromString("{3, -4}"), QPointF(3, -4));
    EXPECT_EQ(sizeFromString(stringFromSize(QSizeF(640, 480))), QSizeF(640, 480));
}

TEST(RectText, LenientReading)
{
    struct Case {
        const char* text;
        QRectF expected;
    };
    const Case cases[] = {
        {"", QRectF()},
        {"{{1, 2}, {3, 4}}", QRectF(1, 2, 3, 4)},
        {"1 2 3 4", QRectF(1, 2, 3, 4)},
        {"{{1,2},{3", QRectF(1, 2, 3, 0)},
        {"{{+1e2, .5}, {-0, 4.}}", QRectF(100, 0.5, 0, 4)},
        {"garbage", QRectF()},
        {"{{a-, b}, {1, 2}}", QRectF(1, 2, 0, 0)},
    };
    // Numbers that are missing at the end read as zero: "{{1,2},{3" gives width 3 and height 0.
    for (const Case& c : cases)
        EXPECT_EQ(rectFromString(c.text), c.expected) << c.text;
}

TEST(RectText, IgnoresProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the storage that its
    // result points to.
    const std::string saved = previous ? previous : "C";
    // A decimal-comma locale; scripts/bootstrap.sh generates it.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing";
    EXPECT_EQ(rectFromString("{{1.5, 2}, {3, 4}}"), QRectF(1.5, 2, 3, 4));
    EXPECT_EQ(stringFromRect(QRectF(1.5, 0, 0, 0)), "{{1.5, 0}, {0, 0}}");
    std::setlocale(LC_NUMERIC, saved.c_str());
}
