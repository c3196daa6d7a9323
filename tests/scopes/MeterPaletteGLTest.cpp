// The meter palettes drawn in a view and read back: bar and peak heights on the square-root scale,
// meter places, the scale's ticks, the surround wedges towards their speakers and the LFE bar; and
// the drawing pass allocating nothing once warm.
//
// This program counts every operator new and every malloc that the drawing thread makes while it
// draws, outside the GL driver's own calls.
#include "MeterPaletteTestSupport.h"
#include "PaletteGLSupport.h"

#include "engine/gl/VideoView.h"
#include "platform/gl/GLContext.h"
#include "scopes/AudioMeterPaletteContent.h"
#include "scopes/SurroundMeterPaletteContent.h"
#include "scopes/SurroundMeterPaletteGrats.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

namespace {
thread_local bool t_drawing = false;
bool drawnOutsideTheDriver(const void* caller)
{
    return t_drawing && !orvane::test::isInGLDriver(caller);
}
} // namespace

namespace {

using namespace orvane::test;
using namespace metertest;

const QColor kGreen(0, 255, 0), kRed(255, 0, 0), kBlack(0, 0, 0);

template <typename Palette>
std::shared_ptr<Palette> meterIn(VideoView& view, OfflineOutputs& outputs, const QRectF& bounds)
{
    auto palette = std::make_shared<Palette>(outputs.opener());
    palette->setOpacity(1.0f);
    palette->setBoundsRect(bounds);
    view.addPalette(palette);
    return palette;
}

TEST(AudioMeterPaletteGL, MinusTwentyFiveDbFillsHalfTheBarWithThePeakLineAbove)
{
    auto view = makeGLView(320, 180);
    ASSERT_TRUE(view);
    OfflineOutputs outputs;
    auto meters = meterIn<AudioMeterPaletteContent>(*view, outputs, QRectF(0, 0, 320, 180));
    meterSquareWaves(*meters, outputs, {-25.0, -25.0});
    QImage picture = view->renderToImage();
    // Height 180: floor(180 × 0.5) + 0.5 gives 90 rows: lines on rows 0, 2, ... 88, the peak on 90.
    // Two meters 155 wide, the second at 157.
    for (int x : {50, 200}) {
        EXPECT_EQ(pixelAt(picture, x, 0), kGreen) << x;
        EXPECT_EQ(pixelAt(picture, x, 1), kBlack) << "every second row";
        EXPECT_EQ(pixelAt(picture, x, 88), kGreen) << "below u = 0.5 the ramp is still green";
        EXPECT_EQ(pixelAt(picture, x, 89), kBlack);
        EXPECT_EQ(pixelAt(picture, x, 90), kRed) << "the peak line";
        EXPECT_EQ(pixelAt(picture, x, 92), kBlack);
    }
    EXPECT_EQ(pixelAt(picture, 156, 0), kBlack) << "the 2-point gap without the scale";

    // Eight places for two channels: meters 35 wide, the third place stays empty.
    meters->setChannelCount(8);
    picture = view->renderToImage();
    EXPECT_EQ(pixelAt(picture, 10, 0), kGreen);
    EXPECT_EQ(pixelAt(picture, 50, 0), kGreen);
    EXPECT_EQ(pixelAt(picture, 90, 0), kBlack);

    // Full scale (32767, a hair under 0 dB): the peak line takes the top row; the bar runs green,
    // through yellow, to red.
    meterSquareWaves(*meters, outputs, {0.0, 0.0});
    meters->setChannelCount(2);
    picture = view->renderToImage();
    EXPECT_EQ(pixelAt(picture, 50, 179), kRed);
    EXPECT_TRUE(near(pixelAt(picture, 50, 178), QColor(255, 19, 0), 2)) << "u = 0.989";
    const QColor yellow = pixelAt(picture, 50, 134); // u = 0.744
    EXPECT_GT(yellow.red(), 240);
    EXPECT_EQ(yellow.green(), 255);
    view->removePalette(meters);
    meters->closePalette();
}

TEST(AudioMeterPaletteGL, ScaleSitsBetweenTheMetersOfEachPair)
{
    auto view = makeGLView(320, 180);
    ASSERT_TRUE(view);
    OfflineOutputs outputs;
    auto meters = meterIn<AudioMeterPaletteContent>(*view, outputs, QRectF(0, 0, 320, 180));
    meters->setShowGrats(true);
    meterSquareWaves(*meters, outputs, {-25.0, -25.0});
    const QImage picture = view->renderToImage();
    // With the scale: meters 142 wide and 170 high, the second at 176; -25 dB fills 85 rows.
    EXPECT_EQ(pixelAt(picture, 50, 84), kGreen);
    EXPECT_EQ(pixelAt(picture, 50, 85), kRed);
    EXPECT_EQ(pixelAt(picture, 200, 84), kGreen);
    // The -6 dB mark at floor(170 × (1 − √6/10)) + 0.5 = 128.5: ticks at 142..145 and 173..176.
    auto brightest = [&](int x) {
        return std::max(pixelAt(picture, x, 128).lightness(), pixelAt(picture, x, 129).lightness());
    };
    EXPECT_GT(brightest(143), 128);
    EXPECT_GT(brightest(174), 128);
    EXPECT_LT(brightest(140), 128) << "nothing over the meter";
    int labelPixels = 0;
    for (int x = 146; x < 172; ++x)
        for (int y = 124; y < 138; ++y)
            labelPixels += pixelAt(picture, x, y).lightness() > 128;
    EXPECT_GT(labelPixels, 10) << "the \"-6.0\" label between the ticks";
    view->removePalette(meters);
    meters->closePalette();
}

// The lit colour furthest from the centre along a direction, sampled every half point out to `to`.
struct RaySample {
    double lastGreen = -1, lastRed = -1;
};
RaySample sampleRay(const QImage& picture, QPointF centre, int degrees, double to)
{
    RaySample s;
    const double a = degrees * std::numbers::pi / 180;
    for (double d = 0; d <= to; d += 0.5) {
        const QColor c = pixelAt(picture, int(centre.x() + d * std::cos(a)), int(centre.y() + d * std::sin(a)));
        if (c.green() > 200 && c.red() < 60)
            s.lastGreen = d;
        if (c.red() > 200 && c.green() < 60)
            s.lastRed = d;
    }
    return s;
}

TEST(SurroundMeterPaletteGL, WedgesPointAtTheirSpeakersAndTheLfeBarStandsRightOfTheCircle)
{
    auto view = makeGLView(400, 300);
    ASSERT_TRUE(view);
    OfflineOutputs outputs;
    auto meter = meterIn<SurroundMeterPaletteContent>(*view, outputs, QRectF(0, 0, 400, 300));
    meter->grats()->setOpacity(0.0f); // the rings would cross the wedges
    meter->setChannelMapping(4);     // "L R C LFE Ls Rs"
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (meter->lfeTransitionAnimation() < 1.0f && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(meter->lfeTransitionAnimation(), 1.0f);
    meterSquareWaves(*meter, outputs, {-25.0, -25.0, -25.0, -25.0, -25.0, -25.0});
    const QImage picture = view->renderToImage();

    // The circle (35, 15, 270, 270): radius 135 about (170, 150); -25 dB reaches 67, the peak arc too.
    const QPointF centre(170, 150);
    for (int angle : {116, 64, 90, 180, 0}) {
        const RaySample s = sampleRay(picture, centre, angle, 130);
        EXPECT_NEAR(s.lastGreen, 66, 2) << angle;
        EXPECT_NEAR(s.lastRed, 67, 1.5) << angle;
    }
    for (int angle : {232, 308, 136, 44}) // not speakers of this order
        EXPECT_EQ(sampleRay(picture, centre, angle, 130).lastGreen, -1) << angle;

    // The LFE bar: x 35 + 270 + 56 = 361, 17 wide, from y 10, 280 high: 140 rows lit, the peak on 140.
    EXPECT_EQ(pixelAt(picture, 368, 10), kGreen);
    EXPECT_EQ(pixelAt(picture, 368, 10 + 138), kGreen);
    EXPECT_EQ(pixelAt(picture, 368, 10 + 139), kBlack);
    EXPECT_EQ(pixelAt(picture, 368, 10 + 140), kRed);

    // A stereo track in order 0: only L and R; no LFE bar once it has slid out.
    meter->setChannelMapping(0);
    while (meter->lfeEnabled() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    meterSquareWaves(*meter, outputs, {-25.0, -25.0});
    const QImage stereo = view->renderToImage();
    const QPointF middle(200, 150); // (65, 15, 270, 270)
    EXPECT_NEAR(sampleRay(stereo, middle, 116, 130).lastGreen, 66, 2);
    EXPECT_NEAR(sampleRay(stereo, middle, 64, 130).lastGreen, 66, 2);
    EXPECT_EQ(sampleRay(stereo, middle, 90, 130).lastGreen, -1);
    EXPECT_EQ(pixelAt(stereo, 368, 10), kBlack);
    view->removePalette(meter);
    meter->closePalette();
}

TEST(MeterPalettesGL, DrawingAllocatesNothingOnceWarm)
{
    auto view = makeGLView(400, 300);
    ASSERT_TRUE(view);
    OfflineOutputs outputs;
    auto bars = meterIn<AudioMeterPaletteContent>(*view, outputs, QRectF(0, 0, 400, 300));
    auto surround = meterIn<SurroundMeterPaletteContent>(*view, outputs, QRectF(0, 0, 400, 300));
    bars->setShowGrats(true);
    bars->setPeakHold(true);
    surround->setChannelMapping(10);
    const std::vector<double> eight(8, -12.0);
    meterSquareWaves(*bars, outputs, eight);
    meterSquareWaves(*surround, outputs, eight);
    GLContextLock lock(view->CGLContext());
    bars->drawContents(*view, QPointF());
    surround->drawContents(*view, QPointF());
    orvane::test::startAllocationCounting(drawnOutsideTheDriver);
    t_drawing = true;
    for (int i = 0; i < 100; ++i) {
        bars->drawContents(*view, QPointF(1, 1));
        surround->drawContents(*view, QPointF(1, 1));
    }
    t_drawing = false;
    orvane::test::stopAllocationCounting();
    EXPECT_EQ(orvane::test::allocationCount(), 0);
    view->removePalette(bars);
    view->removePalette(surround);
    bars->closePalette();
    surround->closePalette();
}

} // namespace
