// The preview through GL: the four shaders at probe pixels, and the layering in a view fed by a
// source (picture, error band, spinner).

#include "PaletteGLSupport.h"

#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLTexture.h"
#include "foundation/FourCC.h"
#include "palettes/PreviewGeometry.h"
#include "platform/gl/GLHeaders.h"
#include "palettes/PreviewPaletteContent.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace orvane::test;

namespace {

// Checks the preview's shaders and its layers by the pixels they leave. The shader tests set the
// uniforms by hand and draw a small picture through drawThrough, after baseContext has been
// called, since shaders need a context. The view tests feed the fixture's fake device: a frame is
// delivered, the source is marked as initialised, refreshSourceState lets the palette read that,
// and the view is rendered. Settings may come before the layers exist, and must then be applied
// when the layers are built.
uint32_t grey(int code)
{
    // Opaque, with the code repeated in red, green and blue: 224 gives 0xFFE0E0E0. The code must
    // stay within 0 to 255, or its bits would spill into the next channel.
    return 0xFF000000u | uint32_t(code) << 16 | uint32_t(code) << 8 | uint32_t(code);
}

// Draws a 16 x 16 picture of one colour through a shader and reads back a pixel near the middle;
// the stripes of the zebras run diagonally, so the whole picture is scanned for them.
QImage drawThrough(const std::shared_ptr<OpenGLShader>& shader, const std::vector<uint32_t>& pixels, int w, int h)
{
    auto texture = makeBgraTexture(w, h, pixels.data());
    texture->setShader(shader);
    texture->setBlend(true);
    // With source-alpha blending, pixels that a shader puts out with alpha 0 leave the target as
    // it was, so only marked pixels show.
    texture->setBlendModeSrc(GL_SRC_ALPHA);
    texture->setBlendModeDest(GL_ONE_MINUS_SRC_ALPHA);
    // The target has the size of the picture, so one texel falls on one pixel and a column in the
    // data is the same column in the result.
    auto renderer = FunctionRenderer::create(w, h, [&] {
        KTOpenGLDrawing::drawTexture(texture.get(), 1.0f, QRectF(0, 0, w, h), nullptr);
    });
    // A null image has no width or height, so countColoured returns 0 for it.
    return renderer ? renderer->render() : QImage();
}

int countColoured(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += near(image.pixelColor(x, y), colour, 2);
    return n;
}

QImage flat(const std::shared_ptr<OpenGLShader>& shader, uint32_t pixel)
{
    // The 256 pixels made here are the total behind the fractions of 256 used in the zebra tests.
    return drawThrough(shader, std::vector<uint32_t>(16 * 16, pixel), 16, 16);
}

} // namespace

TEST(PreviewShadersGL, LumaZebrasEitherSideOfTheCutoff)
{
    baseContext();
    auto shader = PreviewPaletteContent::CreateLumaZebraShader();
    ASSERT_TRUE(shader);
    shader->setUniform1f("lumamax", PreviewGeometry::lumaMaxForIRE(90)); // code 213.1 = grey 0.9
    shader->setUniform3f("barcolor", QColor(Qt::red));
    shader->setUniform1f("barwidth", 5.0f);
    shader->setUniform1f("animatestate", 0.0f);
    // The levels sit on either side of the 0.9 cutoff: 0.88 * 255 is cut to 224, which is 0.878,
    // and 0.93 * 255 to 237, which is 0.929.
    EXPECT_EQ(countColoured(flat(shader, grey(int(0.88 * 255))), Qt::red), 0);
    const int striped = countColoured(flat(shader, grey(int(0.93 * 255))), Qt::red);
    // Integer division gives the limits 85 and 170, so the stripes must cover roughly a third to
    // two thirds of the 256 pixels.
    EXPECT_GT(striped, 256 / 3);
    EXPECT_LT(striped, 256 * 2 / 3) << "stripes, not a fill";
}

TEST(PreviewShadersGL, ChromaZebrasAtSeventyFourAndSeventySixPercent)
{
    baseContext();
    auto shader = PreviewPaletteContent::CreateChromaZebraShader();
    ASSERT_TRUE(shader);
    shader->setUniform1f("chromamax", PreviewGeometry::chromaMaxForPercent(75));
    shader->setUniform3f("barcolor", QColor(Qt::yellow));
    shader->setUniform1f("barwidth", 5.0f);
    // A step other than 0 shows that the stripes are also there partway through the animation.
    shader->setUniform1f("animatestate", 2.0f);
    // Adding 0.5 rounds to the nearest code: 0.74 gives 189 and 0.76 gives 194, that is 0.741 and
    // 0.761, on either side of the 0.75 limit.
    auto red = [](double level) { return 0xFF000000u | uint32_t(level * 255 + 0.5) << 16; };
    EXPECT_EQ(countColoured(flat(shader, red(0.74)), Qt::yellow), 0);
    EXPECT_GT(countColoured(flat(shader, red(0.76)), Qt::yellow), 256 / 3);
}

TEST(PreviewShadersGL, CalibrationIdentityBlueGunAndFocusAssist)
{
    baseContext();
    auto calibration = PreviewPaletteContent::CreateMonitorCalibrationShader();
    ASSERT_TRUE(calibration);
    calibration->setUniform3f("values", 1, 1, 1);
    calibration->setUniform1f("bluegun", 0);
    calibration->setUniform1f("deinterlace", 0);
    const uint32_t colour = 0xFF30A0E0u; // R 0x30, G 0xA0, B 0xE0
    EXPECT_TRUE(near(pixelAt(flat(calibration, colour), 8, 8), QColor(0x30, 0xA0, 0xE0)));
    // The blue value 0xE0 is copied to all three channels, so the picture turns grey at that
    // level.
    calibration->setUniform1f("bluegun", 1);
    EXPECT_TRUE(near(pixelAt(flat(calibration, colour), 8, 8), QColor(0xE0, 0xE0, 0xE0)));
    calibration->setUniform1f("bluegun", 0);
    calibration->setUniform3f("values", 1, 1, 0);
    const QColor desaturated = pixelAt(flat(calibration, colour), 8, 8);
    // Comparing the pixel with its own red value checks that it is neutral without fixing how
    // bright the grey is.
    EXPECT_TRUE(near(desaturated, QColor(desaturated.red(), desaturated.red(), desaturated.red())))
        << "saturation 0 is grey";

    auto focus = PreviewPaletteContent::CreateFocusAssistShader();
    ASSERT_TRUE(focus);
    focus->setUniform3f("peakColor", QColor(Qt::green));
    std::vector<uint32_t> edge(16 * 16);
    // Columns 0 to 7 are black and 8 to 15 white. The probe at x 8 touches the step, while the one
    // at x 2 is well inside the black half.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            edge[size_t(y * 16 + x)] = x < 8 ? grey(0) : grey(255);
    const QImage marked = drawThrough(focus, edge, 16, 16);
    EXPECT_TRUE(near(pixelAt(marked, 8, 8), Qt::green, 2)) << "the edge is marked";
    EXPECT_LT(pixelAt(marked, 2, 8).green(), 3) << "flat areas stay clear";
}

using PreviewInViewGL = BoundPaletteGLTest<PreviewPaletteContent>;

TEST_F(PreviewInViewGL, SpinnerUntilStartedThenPictureAndErrorBandInstead)
{
    // This render comes before refreshSourceState on purpose: drawing has to work while nothing is
    // known about the source.
    view->renderToImage();
    EXPECT_TRUE(palette->hasSpinner()) << "a draw before the source was first read keeps the spinner";
    palette->refreshSourceState();
    EXPECT_TRUE(palette->hasSpinner());
    QImage picture = view->renderToImage();
    EXPECT_EQ(pixelAt(picture, 10, 10), QColor(0, 0, 0)) << "no picture before a frame";

    auto frame = bars();
    frame.info->setDisplayAspectRatio(2);
    device->deliver(frame);
    // The frame and the finished flag have to be in place before the refresh, which is when the
    // palette reads the source's state.
    source->setFinishedInit(true);
    palette->refreshSourceState();
    ASSERT_TRUE(palette->previewTexture());
    EXPECT_EQ(palette->aspectType(), 2) << "aspect code 2 is 16:9";
    picture = view->renderToImage();
    EXPECT_GT(pixelAt(picture, 10, 90).red(), 180) << "the white bar at the left";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !palette->hasSpinner(); }, 10000)) << "gone once started";

    // Holding the shared pointer keeps the old texture alive, so a rebuilt one could not turn up
    // at the same address and pass as equal.
    const auto texture = palette->previewTexture();
    device->deliver(frame);
    EXPECT_EQ(palette->previewTexture(), texture) << "the same source, texture and format rebuild nothing";

    source->setErrorDescription("No signal");
    palette->refreshSourceState();
    picture = view->renderToImage();
    // y 90 is the middle of the 180-high view, where the band lies. The probe at y 10 is outside
    // the band, and its black shows that the picture is not drawn there either.
    const QColor band = pixelAt(picture, 5, 90);
    EXPECT_GT(band.red(), 200);
    EXPECT_LT(band.green(), 40) << "the red band replaces the picture";
    EXPECT_EQ(pixelAt(picture, 5, 10), QColor(0, 0, 0));
    source->setErrorDescription(QString());
}

TEST_F(PreviewInViewGL, OverlaysAndMaskDrawOverThePicture)
{
    auto frame = bars();
    frame.info->setDisplayAspectRatio(2);
    device->deliver(frame);
    source->setFinishedInit(true);
    palette->refreshSourceState();
    // A 320-wide picture at 7:3 leaves an open height of 320 * 3 / 7, about 137, so each bar is
    // about 21 high. The probe at y 2 is inside a bar and the one at y 90 is in the open area.
    palette->setMaskAspect(7.0f / 3.0f); // 21:9 bars on the 16:9 picture
    palette->setCenterOpacity(1.0f);
    const QImage picture = view->renderToImage();
    const QColor bar = pixelAt(picture, 10, 2);
    EXPECT_LT(bar.red(), 200) << "the white bar under a translucent blue mask bar";
    EXPECT_GT(bar.blue(), 200);
    EXPECT_GT(pixelAt(picture, 10, 90).red(), 200) << "no mask in the open area";
    int crossRows = 0;
    // The centre is (160, 90). Going 5 to the right avoids the upright stroke, and scanning seven
    // rows allows for the exact row of the level one.
    for (int y = 87; y <= 93; ++y) {
        const QColor c = pixelAt(picture, 165, y);
        crossRows += c.blue() > 200 && c.red() < 100;
    }
    EXPECT_GE(crossRows, 1) << "the centre cross";
}

TEST_F(PreviewInViewGL, SettingsReachTheLayersShaders)
{
    // These values are set before the first frame has built any layer, so the palette has to
    // remember them until delivery.
    palette->setLumaZebrasCutoff(100);
    palette->setChromaZebrasCutoff(75);
    palette->setBrightness(150);
    device->deliver(bars());
    ASSERT_TRUE(palette->lumaZebraTexture());
    OpenGLUniform uniform;
    ASSERT_TRUE(palette->lumaZebraTexture()->shader()->uniformNamed("lumamax", &uniform));
    EXPECT_FLOAT_EQ(uniform.floatValues[0], 235.0f / 255.0f) << "applied again to the rebuilt layer";
    ASSERT_TRUE(palette->chromaZebraTexture()->shader()->uniformNamed("chromamax", &uniform));
    EXPECT_FLOAT_EQ(uniform.floatValues[0], 0.75f);
    ASSERT_TRUE(palette->previewTexture()->shader()->uniformNamed("values", &uniform));
    EXPECT_FLOAT_EQ(uniform.floatValues[0], 1.5f);
    // This time the layer exists, and the change arrives without another frame. The scale runs
    // from code 16 at 0 to 235 at 100, both divided by 255.
    palette->setLumaZebrasCutoff(0);
    palette->lumaZebraTexture()->shader()->uniformNamed("lumamax", &uniform);
    EXPECT_FLOAT_EQ(uniform.floatValues[0], 16.0f / 255.0f);

    EXPECT_TRUE(palette->previewTexture()->isFlipped()) << "the display texture is stored top down";
    // The user's flip cancels the one needed for top-down storage, so the layers end up unflipped
    // together and stay aligned.
    palette->setIsFlipped(true);
    for (const auto& layer : {palette->previewTexture(), palette->lumaZebraTexture(), palette->chromaZebraTexture(),
                              palette->focusAssistTexture()})
        EXPECT_FALSE(layer->isFlipped());
    palette->setIsFlopped(true);
    EXPECT_TRUE(palette->focusAssistTexture()->isFlopped());
}
