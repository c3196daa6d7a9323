// The 3-D preview drawn in a view and read back: the composite rectangle, each anaglyph mode and
// the interlaced lines from two sources' pictures, a mode set before the first drawing, an unset
// eye (nothing read, black), and the eyes saved by source index.

#include "PaletteGLSupport.h"

#include "engine/gl/OpenGLShader.h"
#include "scopes/ThreeDeePaletteContent.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

using namespace orvane::test;

// Two sources: the bound one is the right eye (black), a second the left (colour bars).
class ThreeDeeGL : public BoundPaletteGLTest<ThreeDeePaletteContent> {
protected:
    void SetUp() override
    {
        BoundPaletteGLTest::SetUp();
        left = std::make_shared<VideoSource>();
        auto fake = std::make_unique<sourcetest::FakeDevice>();
        leftDevice = fake.get();
        left->setVideoDevice(std::move(fake));
        controller.registerNewSource(left);
        // A second palette on the left source, so that it keeps its picture uploaded.
        helper = std::make_shared<ThreeDeePaletteContent>();
        helper->setBoundsRect(QRectF(0, 0, 1, 1));
        view->addPalette(helper);
        controller.setSourceForPalette(helper.get(), left.get());
    }
    void TearDown() override
    {
        helper->closePalette();
        BoundPaletteGLTest::TearDown();
    }
    void deliverBoth()
    {
        leftDevice->deliver(bars());
        auto black = bars();
        QByteArray bytes(int(black.info->rowBytes()) * 180, '\0');
        for (int i = 0; i < bytes.size(); i += 2) {
            bytes[i] = char(128);
            bytes[i + 1] = char(16);
        }
        black.sample = KTMFVideoSampleData::initWithNSData(bytes);
        device->deliver(black);
    }

    std::shared_ptr<VideoSource> left;
    sourcetest::FakeDevice* leftDevice = nullptr;
    std::shared_ptr<ThreeDeePaletteContent> helper;
};

bool near12(const QColor& a, const QColor& b)
{
    return near(a, b, 12);
}

} // namespace

TEST(ThreeDeeRectangle, FitsAtThreeToTwoAndSnapsToThePicture)
{
    const struct {
        QRectF bounds;
        QSizeF picture;
        QRectF expected;
    } cases[] = {
        {{0, 0, 720, 480}, {720, 480}, {0, 0, 720, 480}},
        {{0, 0, 719, 481}, {720, 480}, {0, 0, 720, 480}},   // within 2 points: pixel for pixel
        {{0, 0, 1920, 1080}, {1920, 1080}, {150, 0, 1620, 1080}}, // 16:9 still fitted at 3:2
        {{10, 20, 300, 400}, {1920, 1080}, {10, 120, 300, 200}},
        {{0, 0, 301, 201}, {}, {0, 0, 301, 200}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThreeDeePaletteContent::compositeRect(c.bounds, {}, c.picture), c.expected) << c.bounds.width();
    EXPECT_EQ(ThreeDeePaletteContent::compositeRect({0, 0, 300, 200}, {5, 7}, {}), QRectF(5, 7, 300, 200));
}

TEST_F(ThreeDeeGL, AnaglyphsAndInterlacedLinesFromTheTwoEyes)
{
    palette->setFormatType(ThreeDeePaletteContent::BlueGold); // before the shader exists
    palette->setLeftEyeSource(left);
    palette->setRightEyeSource(source);
    deliverBoth();
    ASSERT_TRUE(left->getOpenGLTextureforTime());
    ASSERT_TRUE(source->getOpenGLTextureforTime());

    // 320 x 180 is wider than 3:2: the composite is 270 x 180 from x = 25; the white bar of the left
    // eye covers its first eighth.
    const struct {
        int32_t mode;
        QColor white;
    } modes[] = {{ThreeDeePaletteContent::BlueGold, QColor(255, 255, 0)},
                 {ThreeDeePaletteContent::RedCyan, QColor(255, 0, 0)},
                 {ThreeDeePaletteContent::GreenMagenta, QColor(0, 255, 0)}};
    for (const auto& m : modes) {
        palette->setFormatType(m.mode);
        const QImage picture = view->renderToImage();
        EXPECT_TRUE(near12(pixelAt(picture, 40, 90), m.white)) << m.mode << ": " << pixelAt(picture, 40, 90).name().toStdString();
        EXPECT_EQ(pixelAt(picture, 10, 90), QColor(0, 0, 0)) << "outside the composite";
    }
    palette->setFormatType(ThreeDeePaletteContent::Interlaced);
    const QImage lines = view->renderToImage();
    const QColor even = pixelAt(lines, 40, 90), odd = pixelAt(lines, 40, 91);
    EXPECT_TRUE(near12(even, Qt::white)) << even.name().toStdString();
    EXPECT_TRUE(near12(odd, Qt::black)) << odd.name().toStdString();

    // An unset eye is not read: the left alone shows red, the right's channels black.
    palette->setFormatType(ThreeDeePaletteContent::RedCyan);
    palette->setRightEyeSource(nullptr);
    EXPECT_TRUE(near12(pixelAt(view->renderToImage(), 40, 90), QColor(255, 0, 0)));
    palette->setLeftEyeSource(nullptr);
    EXPECT_EQ(pixelAt(view->renderToImage(), 40, 90), QColor(0, 0, 0)) << "no eye, nothing drawn";
}

TEST_F(ThreeDeeGL, EyesSavedBySourceIndex)
{
    palette->setLeftEyeSource(left);
    palette->setRightEyeSource(source);
    palette->setFormatType(2);
    const QVariantMap state = palette->getStateAsDict();
    EXPECT_EQ(state.value("leftEyeSource").toInt(), controller.indexOfSource(left.get()));
    EXPECT_EQ(state.value("rightEyeSource").toInt(), controller.indexOfSource(source.get()));
    ThreeDeePaletteContent restored;
    restored.setStateFromDict(state);
    EXPECT_EQ(restored.leftEyeSource(), left);
    EXPECT_EQ(restored.rightEyeSource(), source);
    EXPECT_EQ(restored.formatType(), 2);
    restored.setStateFromDict({{"leftEyeSource", 99}, {"rightEyeSource", std::nan("")}, {"formatType", 9}});
    EXPECT_EQ(restored.leftEyeSource(), nullptr) << "an index no source holds";
    EXPECT_EQ(restored.rightEyeSource(), source);
    EXPECT_EQ(restored.formatType(), 3);
}
