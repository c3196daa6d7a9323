// Framebuffer renderers: sizes, first pictures, read-back orientation and the palette still
// renderer as a drawing target.
#include "FakePalette.h"
#include "GLTestSupport.h"

#include "engine/gl/KTMFFBOContextQuartzRenderer.h"
#include "engine/gl/KTMFFBOPaletteStillRenderer.h"
#include "engine/gl/KTOpenGLStaticDataSource.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/OrvanePaletteInterface.h"
#include "platform/gl/GLHeaders.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using orvane::test::baseContext;
using orvane::test::FunctionRenderer;
using orvane::test::near;
using orvane::test::pixelAt;

namespace {

// Red lower-left quarter, and a white line at height 60 from x = 0.9 to 200.6.
std::shared_ptr<orvane::test::FakePalette> shapePalette(QRectF bounds)
{
    auto palette = std::make_shared<orvane::test::FakePalette>(bounds);
    palette->drawing = [](KTOpenGLDrawableProtocol& target, const QRectF& own) {
        // Coordinates are y-up, so the rectangle's own origin is its lower-left corner. The line
        // is drawn after the fill and therefore shows on top of the red.
        target.fillRect(QRectF(own.x(), own.y(), own.width() / 2, own.height() / 2), Qt::red);
        target.drawLineFromPoint(QPointF(own.x() + 0.9, own.y() + 60.9), QPointF(own.x() + 200.6, own.y() + 60.9),
                                 1.0f, Qt::white);
    };
    return palette;
}

} // namespace

TEST(KTMFFBOContext, SizesUnderSixteenAndOtherTargetsAreRefused)
{
    // Each refusal breaks one condition alone: a width one short of the minimum, then the wrong
    // target at a good size, then no context to share with. The 16 by 16 case shows that the limit
    // itself is accepted.
    EXPECT_FALSE(KTMFFBOContext::create(GL_TEXTURE_RECTANGLE, 15, 100, baseContext()));
    EXPECT_FALSE(KTMFFBOContext::create(GL_TEXTURE_2D, 64, 64, baseContext()));
    EXPECT_FALSE(KTMFFBOContext::create(GL_TEXTURE_RECTANGLE, 64, 64, nullptr));
    EXPECT_TRUE(KTMFFBOContext::create(GL_TEXTURE_RECTANGLE, 16, 16, baseContext()));
    auto context = KTMFFBOContext::create(GL_TEXTURE_RECTANGLE, 720, 486, baseContext());
    ASSERT_TRUE(context);
    // Rectangle textures are addressed in pixels, so the coordinates span the full size and not 0
    // to 1.
    EXPECT_EQ(context->textureCoordsRect(), QRectF(0, 0, 720, 486));
    EXPECT_TRUE(context->isTextureUpdated());
}

TEST(KTMFFBOContext, BaseDrawsOpaqueBlackAndTheStillRendererTransparent)
{
    auto base = KTMFFBOContext::create(GL_TEXTURE_RECTANGLE, 16, 16, baseContext());
    ASSERT_TRUE(base);
    EXPECT_EQ(base->renderToNSImage().pixelColor(3, 3), QColor(0, 0, 0, 255));
    auto still = KTMFFBOPaletteStillRenderer::create(nullptr, baseContext());
    EXPECT_FALSE(still) << "no palette, no size";
    auto palette = shapePalette(QRectF(0, 0, 32, 32));
    still = KTMFFBOPaletteStillRenderer::create(palette, baseContext());
    ASSERT_TRUE(still);
    // Taking the palette away after creation keeps the size it gave, and rendering must then show
    // just the transparent clear.
    still->setPalette(nullptr);
    EXPECT_EQ(still->renderToNSImage().pixelColor(3, 3).alpha(), 0);
}

// A picture whose top half is red must read back with red in the image's first rows.
TEST(KTMFFBOContext, ReadBackKeepsThePictureUpright)
{
    // OpenGL reads rows from the bottom up while a QImage starts at the top, so the read-back has
    // to turn the rows over. The image is probed directly, without pixelAt, because its row order
    // is what is being tested: row 2 is height 29, inside the red, and row 29 is height 2, below
    // it.
    auto renderer = FunctionRenderer::create(32, 32, [] {
        glColor4f(1, 0, 0, 1);
        glRecti(0, 16, 32, 32); // y-up: the top half
    });
    ASSERT_TRUE(renderer);
    const QImage picture = renderer->render();
    EXPECT_EQ(picture.pixelColor(5, 2), QColor(255, 0, 0));
    EXPECT_EQ(picture.pixelColor(5, 29).alpha(), 0);
}

TEST(KTMFFBOPaletteStillRenderer, RendersThePaletteWithItsCornerAtTheImageCorner)
{
    // The offset of (100, 50) shows that the renderer moves the palette's corner to the image
    // corner, and the fractions show that the size is cut down to 320 by 240, not rounded up to
    // 321.
    auto palette = shapePalette(QRectF(100, 50, 320.9, 240.2));
    auto still = KTMFFBOPaletteStillRenderer::create(palette, baseContext());
    ASSERT_TRUE(still);
    const QImage picture = still->renderToNSImage();
    EXPECT_EQ(picture.size(), QSize(320, 240));
    EXPECT_TRUE(near(pixelAt(picture, 0, 0), QColor(255, 0, 0)));
    // Half of 320.9 by 240.2 is 160.45 by 120.1, so pixel (159, 119) is well inside the red and
    // (161, 121) well outside. The pixel between them is left out because its coverage hangs on
    // edge rounding.
    EXPECT_TRUE(near(pixelAt(picture, 159, 119), QColor(255, 0, 0)));
    EXPECT_EQ(pixelAt(picture, 161, 121).alpha(), 0);
    // The line's ends are truncated: it starts at x = 0 and ends at 200.
    bool lineAtStart = false, lineAtEnd = false, pastEnd = false;
    // Three rows are searched because the row a one-pixel line lights is up to rasterisation.
    // Column 170 lies to the right of the red quarter, and 199 and 201 lie on either side of the
    // truncated end.
    for (int y = 59; y <= 61; ++y) {
        lineAtStart |= pixelAt(picture, 170, y) == QColor(255, 255, 255);
        lineAtEnd |= pixelAt(picture, 199, y) == QColor(255, 255, 255);
        pastEnd |= pixelAt(picture, 201, y).alpha() != 0;
    }
    EXPECT_TRUE(lineAtStart);
    EXPECT_TRUE(lineAtEnd);
    EXPECT_FALSE(pastEnd);
}

// A composition is a fragment shader file whose uniforms are its inputs.
TEST(KTMFFBOContextQuartzRenderer, RendersACompositionWithItsInputsByKey)
{
    // The directory is deleted with this object, so it has to outlive the uses of the path below.
    QTemporaryDir folder;
    const QString path = folder.filePath("tinted.frag");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#extension GL_ARB_texture_rectangle : enable\n"
               "uniform float level;\nuniform vec3 tint;\nuniform sampler2DRect picture;\n"
               "void main() { gl_FragColor = vec4(texture2DRect(picture, gl_TexCoord[0].st).rgb * tint, level); }\n");
    // Closing flushes the buffered text to disk before the renderer opens the same path.
    file.close();
    auto renderer = KTMFFBOContextQuartzRenderer::create(path, GL_TEXTURE_RECTANGLE, 32, 32, baseContext());
    ASSERT_TRUE(renderer);
    // The shader writes level as its alpha, and GL starts uniforms at zero.
    EXPECT_EQ(renderer->renderToNSImage().pixelColor(3, 3).alpha(), 0) << "transparent before its inputs";

    std::vector<uint32_t> pixels(32 * 32, 0xffffffffu);
    auto white = orvane::test::makeBgraTexture(32, 32, pixels.data());
    renderer->setValue(0.5, "level");
    renderer->setValue(QColor::fromRgbF(1.0f, 0.5f, 0.0f), "tint");
    renderer->setTexture(white, "picture");
    // White times the tint gives (255, 128, 0) and level 0.5 gives alpha 128. Red stays at 255, so
    // the colour is not expected to be multiplied by the alpha.
    EXPECT_TRUE(near(renderer->renderToNSImage().pixelColor(10, 10), QColor(255, 128, 0, 128), 2));

    // A missing file must show up at creation as a null pointer, not later as an empty picture.
    EXPECT_FALSE(KTMFFBOContextQuartzRenderer::create(folder.filePath("missing.frag"), GL_TEXTURE_RECTANGLE, 32, 32,
                                                      baseContext()));
}
