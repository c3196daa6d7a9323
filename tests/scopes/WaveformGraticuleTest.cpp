// The waveform graticule's scales and line positions for every unit and range.

#include "palettes/PaletteDrawing.h"
#include "scopes/RGBParadePaletteGrats.h"
#include "scopes/WaveFormPaletteGrats.h"

#include <gtest/gtest.h>

TEST(WaveformGraticule, ScalesAndLinePositions)
{
    struct Case {
        int32_t unit, range;
        double lo, hi;
        const char *first, *second, *last;
        double firstY, lastY; // at 256 points high, worked out by hand from the line rule
    };
    const Case cases[] = {
        {0, 0, -7.5, 110, "0", "7.5", "100", 15.5, 235.5},
        {0, 1, -50, 130, "-40", "-20", "120", 13.5, 242.5},
        {1, 0, 0, 256, "0", "64", "255", -0.5, 256.5},
        {2, 1, -372.3, 1204.5, "0", "256", "1023", 60.5, 227.5},
        {3, 0, -52.5, 770, "0", "175", "700", 15.5, 235.5},
        {3, 1, -350, 910, "-140", "-0", "840", 42.5, 242.5},
        {9, -3, -7.5, 110, "0", "7.5", "100", 15.5, 235.5}, // hostile values read as the first ones
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " range " << c.range);
        const auto s = WaveFormPaletteGrats::scaleFor(c.unit, c.range);
        EXPECT_DOUBLE_EQ(s.lo, c.lo);
        EXPECT_DOUBLE_EQ(s.hi, c.hi);
        const auto lines = WaveFormPaletteGrats::lines(c.unit, c.range, 400, 256);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0].label, c.first);
        EXPECT_EQ(lines[1].label, c.second);
        EXPECT_EQ(lines.back().label, c.last);
        EXPECT_DOUBLE_EQ(lines.front().y, c.firstY);
        EXPECT_DOUBLE_EQ(lines.back().y, c.lastY);
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_LT(lines[i - 1].y, lines[i].y);
        for (const auto& line : lines) {
            EXPECT_GE(line.labelBox.top(), 0) << "label boxes stay inside the palette";
            EXPECT_LE(line.labelBox.bottom(), 256);
        }
    }
}

// Scale labels that would print over each other are dropped, the earlier kept; touching is fine.
TEST(ScaleLabels, OverlappingLabelsAreDroppedInOrder)
{
    const std::vector<QRectF> boxes{{0, 0, 30, 10}, {0, 5, 30, 10}, {0, 10, 30, 10}, {0, 12, 30, 10}, {40, 0, 0, 10}};
    EXPECT_EQ(PaletteDrawing::labelsThatFit(boxes), (std::vector<size_t>{0, 2}));
}

// The RGB parade's 8-bit scale in a 300 x 200 palette (content 170 high) and a 1200 x 800 one: no two
// labels drawn overlap ("255" over "235" was the fault), and the large palette keeps them all.
TEST(ScaleLabels, ParadeLabelsNeverOverlapAtEitherSize)
{
    const KTTextAttributes attributes = KTGratsTextRightAlignedAttributes();
    for (const double height : {170.0, 770.0}) {
        SCOPED_TRACE(height);
        std::vector<QRectF> bounds;
        for (const auto& line : RGBParadePaletteGrats::lines(RGBParadePaletteGrats::EightBit, 4 * height / 3, height))
            bounds.push_back(textBounds(PaletteDrawing::toPainterRect(line.labelBox, height), line.label, attributes));
        ASSERT_EQ(bounds.size(), 7u);
        const std::vector<size_t> kept = PaletteDrawing::labelsThatFit(bounds);
        for (size_t a = 0; a < kept.size(); ++a)
            for (size_t b = a + 1; b < kept.size(); ++b)
                EXPECT_FALSE(bounds[kept[a]].intersects(bounds[kept[b]])) << kept[a] << " and " << kept[b];
        if (height > 500)
            EXPECT_EQ(kept.size(), 7u);
        else
            EXPECT_LT(kept.size(), 7u) << "at this height some labels of the fixed scale must collide";
        EXPECT_EQ(kept.front(), 0u) << "the bottom label stays";
    }
}
