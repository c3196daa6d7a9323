// The scopes and the picture of one frame use one Y'CbCr matrix: the R'G'B' the engine hands its
// kernels and the swizzled display picture of bars, ramps and noise agree within one code value,
// for untagged standard- and high-definition frames and for frames tagged with either matrix.
#include "EnginePictureSupport.h"

#include "foundation/FourCC.h"
#include "sources/TestPatternFrameBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

using namespace enginepicture;

namespace {

// Bars, RGBRamp and LumaRamp each pick one TestPatternFrameBuilder call in makeFrame, while Noise
// fills the frame's bytes directly.
enum class Pattern { Bars, RGBRamp, LumaRamp, Noise };

const char* nameOf(Pattern p)
{
    switch (p) {
    case Pattern::Bars:
        return "bars";
    case Pattern::RGBRamp:
        return "RGB ramp";
    case Pattern::LumaRamp:
        return "luma ramp";
    case Pattern::Noise:
        return "noise";
    }
    return "";
}

QByteArray makeFrame(Pattern pattern, uint32_t format, int width, int height, uint32_t rowBytes)
{
    QByteArray bytes(int(rowBytes) * height, '\0');
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    switch (pattern) {
    case Pattern::Bars:
        TestPatternFrameBuilder::buildColorBars(data, uint32_t(height), uint32_t(width), rowBytes, format);
        break;
    case Pattern::RGBRamp:
        TestPatternFrameBuilder::buildRGBSweep(data, uint32_t(height), uint32_t(width), rowBytes, format);
        break;
    case Pattern::LumaRamp:
        TestPatternFrameBuilder::buildLumaSweep(data, uint32_t(height), uint32_t(width), rowBytes, format);
        break;
    case Pattern::Noise: {
        // The seed comes from the frame size alone, 720 x 486 giving 5526, so a failing noise
        // picture can be reproduced on the next run. The loop below writes the whole buffer, row
        // padding included, so codes outside the nominal video range turn up as well.
        std::mt19937 random(uint32_t(width * 7 + height));
        for (char& b : bytes)
            b = char(random());
        break;
    }
    }
    return bytes;
}

// The largest channel difference between the engine's R'G'B' (scaled to 8 bits) and the picture.
int worstDifference(const EngineRecorder& engine, const QImage& picture, int width, int height, int bits,
                    QString* where)
{
    // Brings the engine's full scale down to 255. With 10 bits the factor is 255/1023, so 1023
    // becomes 255 and 512 becomes 127.6, rounded to 128; with 8 bits it is 1.
    const double scale = 255.0 / double((1 << bits) - 1);
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t* rgb = engine.rgb(x, y, width);
            const QColor got = picture.pixelColor(x, y);
            const int channels[3] = {got.red(), got.green(), got.blue()};
            for (int c = 0; c < 3; ++c) {
                const int scaled = int(std::lround(double(rgb[c]) * scale));
                const int difference = std::abs(scaled - channels[c]);
                // The strict comparison keeps the first pixel that shows the largest difference.
                // When the two pictures are equal, `where` stays as the caller passed it.
                if (difference > worst) {
                    worst = difference;
                    *where = QStringLiteral("(%1, %2) channel %3: engine %4, picture %5")
                                 .arg(x)
                                 .arg(y)
                                 .arg(c)
                                 .arg(scaled)
                                 .arg(channels[c]);
                }
            }
        }
    }
    return worst;
}

} // namespace

TEST(ColourAgreement, EngineAndPictureUseTheSameMatrix)
{
    ASSERT_NE(orvane::test::baseContext(), nullptr);
    struct Size {
        int width, height, colorSpace;
    };
    // Untagged at both sizes, then each tag at the size whose untagged matrix is the other one.
    const Size sizes[] = {{720, 486, 0}, {1920, 1080, 0}, {1920, 1080, 1}, {720, 486, 2}};
    for (uint32_t format : {FourCC("2vuy"), FourCC("v210")}) {
        for (const Size& size : sizes) {
            const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(format, uint32_t(size.width));
            auto description = std::make_shared<KTMFVideoDescription>();
            description->setCodec(format);
            description->setWidth(size.width);
            description->setHeight(size.height);
            description->setRowBytes(int32_t(rowBytes));
            description->setColorSpace(size.colorSpace);
            // The recorder and the display pipeline are built for one format, size and colour
            // space, then reused for the four patterns; run() clears the recorded words before
            // each frame.
            EngineRecorder engine(size.width, size.height);
            PicturePipeline display(*description);
            ASSERT_TRUE(display.isValid());

            for (Pattern pattern : {Pattern::Bars, Pattern::RGBRamp, Pattern::LumaRamp, Pattern::Noise}) {
                SCOPED_TRACE(testing::Message() << KTMFVideoDescription::codecNameAsStringForFourCC(format).toStdString()
                                                << " " << size.width << " x " << size.height << " colour space "
                                                << size.colorSpace << ", " << nameOf(pattern));
                const auto sample =
                    KTMFVideoSampleData::initWithNSData(makeFrame(pattern, format, size.width, size.height, rowBytes));
                // Eight words per pixel, so 720 x 486 needs 2,799,360. run() gives an empty vector
                // when the engine ran nothing, and this check stops the test before rgb() would
                // index into it.
                ASSERT_EQ(engine.run(*sample, *description).size(), size_t(size.width) * size_t(size.height) * 8);
                const QImage picture = display.render(sample, description);
                ASSERT_EQ(picture.size(), QSize(size.width, size.height));
                QString where;
                const int bits = description->getBitDepthOfSinglePixelChannel();
                // The two paths round on their own, so the same colour may land one code value
                // apart; a wrong matrix moves saturated colours much further than that.
                EXPECT_LE(worstDifference(engine, picture, size.width, size.height, bits, &where), 1)
                    << where.toStdString();
            }
        }
    }
}
