#include "app/PalettePlacement.h"

#include <gtest/gtest.h>

using namespace PalettePlacement;

TEST(PalettePlacement, StandardPresetRects)
{
    const auto rects = presetRects(QRectF(0, 0, 1010, 610), false);
    EXPECT_EQ(rects[0], QRectF(5, 10, 490, 590));
    EXPECT_EQ(rects[1], QRectF(510, 310, 490, 290));
    EXPECT_EQ(rects[2], QRectF(510, 10, 490, 290));
    // An odd width: the standard preset floors the left half, the greenscreen preset does not.
    EXPECT_EQ(presetRects(QRectF(0, 0, 1011, 610), false)[0].width(), 490);
    EXPECT_EQ(presetRects(QRectF(0, 0, 1011, 610), true)[0].width(), 490.5);
}

TEST(PalettePlacement, FitShrinksToTheAreaAndCentresWhatLiesOutside)
{
    const QRectF area(0, 0, 600, 600);
    struct Case {
        QRectF in, out;
    } cases[] = {
        {{0, 0, 1000, 500}, {0, 150, 600, 300}},      // too wide: area's width, centred
        {{0, 0, 500, 1000}, {150, 0, 300, 600}},      // too tall
        {{0, 0, 700, 700}, {0, 0, 600, 600}},         // same aspect: the area's size
        {{-300, -200, 300, 200}, {150, 200, 300, 200}}, // just outside the lower left: centred
        {{100, 100, 300, 200}, {100, 100, 300, 200}}, // fits and meets the area: kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitRect(c.in, area, area), c.out) << c.in.x() << "," << c.in.y();
}

TEST(PalettePlacement, CocoaRectangleRules)
{
    // A negative size meets nothing (QRectF would normalise it).
    EXPECT_FALSE(interiorsOverlap(QRectF(10, 10, -5, -5), QRectF(0, 0, 100, 100)));
    EXPECT_FALSE(interiorsOverlap(QRectF(100, 0, 10, 10), QRectF(0, 0, 100, 100))); // touching edges
    EXPECT_TRUE(interiorsOverlap(QRectF(99, 0, 10, 10), QRectF(0, 0, 100, 100)));
}
