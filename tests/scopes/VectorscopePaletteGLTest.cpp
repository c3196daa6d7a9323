// The vectorscope drawn in a view from a source's frames and read back: the plane's orientation
// (Cb to the right, Cr up: 75 % red lands up and left of the centre, blue down and right) and the
// zoom enlarging the trace.

#include "PaletteGLSupport.h"

#include "scopes/VectorscopePaletteContent.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

using namespace orvane::test;
using VectorscopeInViewGL = BoundPaletteGLTest<VectorscopePaletteContent>;

// The brightest pixel of a square of the picture around (x, y) (y up).
int brightestAround(const QImage& picture, int x, int y, int half)
{
    int best = 0;
    for (int j = y - half; j <= y + half; ++j)
        for (int i = x - half; i <= x + half; ++i)
            best = std::max(best, pixelAt(picture, i, j).green());
    return best;
}

} // namespace

TEST_F(VectorscopeInViewGL, BarsLandWhereTheirChromaPoints)
{
    palette->setMode(2); // Mono: every hit cell at full trace brightness
    palette->setBoundsRect(QRectF(70, 0, 180, 180));
    device->deliver(bars());
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette->writtenDataToTexture(); }, 20000));
    const QImage picture = view->renderToImage();
    // Plane 180 points for 256 codes, centred at (160, 90). 75 % Rec. 601 red (180 rows are
    // standard definition) sits at Cb 100, Cr 212; blue at Cb 212, Cr 114.
    const double cell = 180.0 / 256;
    const auto at = [&](int cb, int cr) {
        return std::pair{int(70 + (cb + 0.5) * cell), int((cr + 0.5) * cell)};
    };
    const auto [redX, redY] = at(100, 212);
    const auto [blueX, blueY] = at(212, 114);
    EXPECT_GT(brightestAround(picture, redX, redY, 2), 100) << "red up and left";
    EXPECT_GT(brightestAround(picture, blueX, blueY, 2), 100) << "blue down and right";
    const auto [mirrorX, mirrorY] = at(100, 256 - 212);
    EXPECT_LT(brightestAround(picture, mirrorX, mirrorY, 2), 30) << "not mirrored vertically";
}

TEST_F(VectorscopeInViewGL, ColorModePaintsEachCellInItsPixelsColour)
{
    palette->setMode(1);
    palette->setBoundsRect(QRectF(70, 0, 180, 180));
    device->deliver(bars());
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette->writtenDataToTexture(); }, 20000));
    const QImage picture = view->renderToImage();
    const double cell = 180.0 / 256;
    auto brightestColour = [&](int cb, int cr) {
        const int x = int(70 + (cb + 0.5) * cell), y = int((cr + 0.5) * cell);
        QColor best(Qt::black);
        for (int j = y - 2; j <= y + 2; ++j)
            for (int i = x - 2; i <= x + 2; ++i) {
                const QColor c = pixelAt(picture, i, j);
                if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue())
                    best = c;
            }
        return best;
    };
    const QColor red = brightestColour(100, 212), blue = brightestColour(212, 114);
    EXPECT_GT(red.red(), 100);
    EXPECT_GT(red.red(), 2 * std::max(red.green(), red.blue())) << "the red bar's cell is red";
    EXPECT_GT(blue.blue(), 100);
    EXPECT_GT(blue.blue(), 2 * std::max(blue.red(), blue.green())) << "the blue bar's cell is blue";
    // An empty cell (far corner) stays black under the additive blend.
    const QColor empty = brightestColour(20, 20);
    EXPECT_LT(empty.red() + empty.green() + empty.blue(), 30);
}
