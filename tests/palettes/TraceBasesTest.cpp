// Trace and graticule bases: bit depth, brightness, envelope smoothing, colours from the defaults,
// label geometry.

#include "foundation/KTMFVideoDescription.h"
#include "palettes/OVPaletteGrats.h"
#include "palettes/OVPaletteTrace.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Packs four characters with the first in the top byte, so "v210" becomes 0x76323130. The array
// reference accepts exactly four characters and the terminator, and the uint8_t casts keep a
// negative char from spreading its sign over the higher bytes.
uint32_t fourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

} // namespace

TEST(TraceBase, BitDepthFollowsTheSourceFormat)
{
    KTMFVideoDescription description;
    description.setCodec(fourCC("v210"));
    // v210 carries 10 bits per sample, hence 2^10 levels; 2vuy carries 8, hence 256.
    EXPECT_EQ(OVPaletteTrace::optimumPaletteBitDepthForMetaData(description), 1024u);
    description.setCodec(fourCC("2vuy"));
    EXPECT_EQ(OVPaletteTrace::optimumPaletteBitDepthForMetaData(description), 256u);
}

TEST(TraceBase, BrightnessFactor)
{
    const float bOverN = 256.0f / 1080.0f;
    // The expected figures fit (1.1 * (i + 0.1))^4 * 256 / 1080. For i = 1 that is 1.21^4 = 2.1436
    // times 0.2370, or 0.5081; for i = 0 it is 0.11^4, small but not zero. The last argument
    // multiplies the result.
    EXPECT_NEAR(OVPaletteTrace::normalizedIntensity(1.0f, 1080, 256, 1), 0.5081f, 1e-4f);
    EXPECT_NEAR(OVPaletteTrace::normalizedIntensity(0.0f, 1080, 256, 1), 0.00014641f * bOverN, 1e-8f);
    EXPECT_NEAR(OVPaletteTrace::normalizedIntensity(0.5f, 1080, 256, 1), 0.18975f * bOverN, 1e-5f);
    EXPECT_NEAR(OVPaletteTrace::normalizedIntensity(1.0f, 1080, 256, 4), 4 * 0.5081f, 4e-4f);
    OVPaletteTrace trace;
    trace.setSamplingFactor(2);
    // The member version takes the factor from the trace's own sampling factor.
    EXPECT_NEAR(trace.computeNormalizedIntensityForIntensity(1.0f, 1080, 256), 2 * 0.5081f, 2e-4f);
}

TEST(TraceBase, EnvelopeSmoothing)
{
    uint32_t d = 100, p = 100, k = 200;
    // A higher value is taken over at once, for the envelope and for the peak.
    OVPaletteTrace::processMaxEnvelopesFromKernelOutput(&k, 1, &d, &p);
    EXPECT_EQ(d, 200u);
    k = 100;
    OVPaletteTrace::processMaxEnvelopesFromKernelOutput(&k, 1, &d, &p);
    // A lower value pulls the envelope down by a quarter of the distance: (3 * 200 + 100) / 4 =
    // 175, then (3 * 175 + 100) / 4 = 156 in whole numbers.
    EXPECT_EQ(d, 175u);
    OVPaletteTrace::processMaxEnvelopesFromKernelOutput(&k, 1, &d, &p);
    EXPECT_EQ(d, 156u);
    EXPECT_EQ(p, 200u) << "the peak holds";

    // The minimum's peak starts at the reset value, which is so high that the first real sample
    // replaces it.
    d = 100, p = OVPaletteTrace::kMinEnvelopeReset, k = 40;
    OVPaletteTrace::processMinEnvelopesFromKernelOutput(&k, 1, &d, &p);
    EXPECT_EQ(d, 40u);
    k = 100;
    OVPaletteTrace::processMinEnvelopesFromKernelOutput(&k, 1, &d, &p);
    // The mirror of the maximum: it falls at once and rises slowly, (3 * 40 + 100) / 4 = 55.
    EXPECT_EQ(d, 55u);
    EXPECT_EQ(p, 40u);

    // An empty column stays off-scale: 3 x 2147483647 wraps in uint32.
    d = p = k = OVPaletteTrace::kMinEnvelopeReset;
    OVPaletteTrace::processMinEnvelopesFromKernelOutput(&k, 1, &d, &p);
    // The wrapped product is 2147483645; adding 2147483647 gives 4294967292, and a quarter of that
    // is 1073741823.
    EXPECT_EQ(d, 1073741823u);

    std::vector<uint32_t> dest{1, 2}, peak{3, 4}, kernel{9, 9};
    // With a count of 0 nothing is touched, although 9 would raise every entry.
    OVPaletteTrace::processMaxEnvelopesFromKernelOutput(kernel.data(), 0, dest.data(), peak.data());
    EXPECT_EQ(dest, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(peak, (std::vector<uint32_t>{3, 4}));
}

class GratColors : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The defaults are shared by the process, so the colours set by a test are removed before
        // the next one runs.
        for (const char* key : {"GratColor", "LabelColor", "PeakColor", "EnvelopeColor"})
            defaults().removeObject(key);
    }
    static orvane::UserDefaults& defaults() { return orvane::UserDefaults::standardUserDefaults(); }
};

TEST_F(GratColors, DefaultIntensityFollowsTheColourAndAUserIntensitySurvives)
{
    defaults().setColor(QColor::fromRgbF(0.8f, 0.8f, 0.6f, 0.4f), "GratColor");
    defaults().setColor(QColor::fromRgbF(0.8f, 0.8f, 0.6f, 0.4f), "LabelColor");
    OVPaletteGrats followsDefaults, userSet;
    // The intensity is the default colour's alpha.
    EXPECT_NEAR(followsDefaults.gratIntensity(), 0.4f, 1e-4f);
    EXPECT_FALSE(followsDefaults.hasUserSetGratIntensity());
    userSet.setGratIntensity(0.7f);
    EXPECT_TRUE(userSet.hasUserSetGratIntensity());
    EXPECT_NEAR(userSet.labelColor().alphaF(), 0.7f, 1e-3f) << "labels move with the intensity";

    // The change comes after both objects exist: one without a user intensity picks it up, while
    // the other keeps the red of 0.8 and the alpha of 0.7 it had.
    defaults().setColor(QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.6f), "GratColor");
    EXPECT_NEAR(followsDefaults.gratIntensity(), 0.6f, 1e-4f);
    EXPECT_EQ(followsDefaults.gratColor().red(), 255);
    EXPECT_NEAR(userSet.gratIntensity(), 0.7f, 1e-6f);
    EXPECT_NEAR(userSet.gratColor().redF(), 0.8f, 1e-3f) << "a user-set graticule keeps its colour";
    EXPECT_NEAR(userSet.gratColor().alphaF(), 0.7f, 1e-3f);
}

TEST_F(GratColors, TraceColoursFollowTheDefaults)
{
    defaults().setColor(QColor::fromRgbF(1.0f, 0.5f, 0.5f, 0.5f), "PeakColor");
    OVPaletteTrace trace;
    EXPECT_NEAR(trace.peakGreenComponent(), 0.5f, 1e-3f);
    // This colour changes after the trace was made, the one above before it; both must show.
    defaults().setColor(QColor::fromRgbF(0.2f, 0.3f, 0.4f, 1.0f), "EnvelopeColor");
    EXPECT_NEAR(trace.envelopeBlueComponent(), 0.4f, 1e-3f);
}

TEST(GratGeometry, LabelBoxesStayInside)
{
    // A box is shifted, never shrunk: -5 moves to 0, and 95 moves to 100 - 20 = 80. The third box
    // is wider than the area, so its x stays at -5 while its y still moves to 90.
    EXPECT_EQ(OVPaletteGrats::makeRectFitInSize(QRectF(-5, 3, 20, 10), QSizeF(100, 100)), QRectF(0, 3, 20, 10));
    EXPECT_EQ(OVPaletteGrats::makeRectFitInSize(QRectF(95, 3, 20, 10), QSizeF(100, 100)), QRectF(80, 3, 20, 10));
    EXPECT_EQ(OVPaletteGrats::makeRectFitInSize(QRectF(-5, 95, 120, 10), QSizeF(100, 100)), QRectF(-5, 90, 120, 10));
    OVPaletteGrats grats;
    grats.setBoundsRect(QRectF(0, 0, 100, 200));
    // The value is scaled to the height: halfway from 0 to 100 is 100 of 200.
    EXPECT_FLOAT_EQ(grats.locationForValue(50, 0, 100), 100.0f);
    // Angles are in degrees: 10 * cos 60 and 10 * sin 30 both give 5.
    EXPECT_NEAR(OVPaletteGrats::computeXforDegrees(60, 10), 5.0f, 1e-4f);
    EXPECT_NEAR(OVPaletteGrats::computeYforDegrees(30, 10), 5.0f, 1e-4f);
}
