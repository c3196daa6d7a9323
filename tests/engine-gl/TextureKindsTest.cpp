// Texture kinds: kernel output through two cache buffers, and images in their byte orders.
#include "GLTestSupport.h"

#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/OpenGLTextureNSBitmapImageRep.h"
#include "engine/gl/OpenGLTextureNSMutableData.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLHeaders.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

using orvane::test::baseContext;
using orvane::test::FunctionRenderer;
using orvane::test::near;
using orvane::test::pixelAt;

namespace {

// Draws one texel to one pixel at the origin. The surface is never smaller than 16 either way, so
// a 101 by 8 image lands on a 101 by 16 surface and only its first 8 rows are covered.
QImage drawAt(OpenGLTexture& texture, int width, int height)
{
    auto renderer = FunctionRenderer::create(std::max(width, 16), std::max(height, 16), [&] {
        KTOpenGLDrawing::drawTexture(&texture, 1.0f, QRectF(0, 0, width, height), nullptr);
    });
    return renderer ? renderer->render() : QImage();
}

// Sets only the formats; width, height and row bytes come with each cacheAndLoadData call.
void setupKernelOutput(OpenGLTextureNSMutableData& texture)
{
    texture.setImageFormat(GL_BGRA);
    texture.setTextureFormat(GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4);
}

} // namespace

TEST(OpenGLTextureNSMutableData, ConsecutiveLoadsFillTheTwoCacheBuffersInTurn)
{
    OpenGLTextureNSMutableData texture(baseContext());
    setupKernelOutput(texture);
    // 1024 bytes for each of the two buffers, exactly one 16 by 16 picture of 4-byte pixels, so
    // the loads below fit with nothing to spare.
    texture.generateInternalBuffersOfSize(16 * 16 * 4);
    std::vector<uint32_t> first(256, 0xffff0000u), second(256, 0xff0000ffu);
    texture.beginLoading();
    texture.cacheAndLoadData(first.data(), 1024, 16, 16, 64);
    texture.endLoading();
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(texture.dataPtr1()->data())[5], 0xffff0000u);
    texture.beginLoading();
    texture.cacheAndLoadData(second.data(), 1024, 16, 16, 64);
    texture.endLoading();
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(texture.dataPtr2()->data())[5], 0xff0000ffu);
    // Blue shows that the displayed picture follows the latest load, not the first buffer.
    EXPECT_TRUE(near(pixelAt(drawAt(texture, 16, 16), 3, 3), QColor(0, 0, 255)));
}

TEST(OpenGLTextureNSMutableData, LoadsThatDoNotFitTheCacheAreRefused)
{
    // Declared before the loads so that it catches their messages.
    orvane::test::LogLines log;
    OpenGLTextureNSMutableData texture(baseContext());
    setupKernelOutput(texture);
    std::vector<uint8_t> big(4096, 0xff);
    // Refused because generateInternalBuffersOfSize has not run yet.
    texture.cacheAndLoadData(big.data(), big.size(), 16, 16, 64);
    EXPECT_TRUE(log.has("no backing cache initialized"));
    texture.generateInternalBuffersOfSize(1024);
    // 4096 bytes against a cache of 1024.
    texture.cacheAndLoadData(big.data(), big.size(), 16, 16, 64);
    EXPECT_TRUE(log.has("caching ptr larger than prealloced cache size!"));
    // The length of 1024 fits, but 32 rows of 64 bytes span 2048, so checking the length alone
    // would let this one through.
    texture.cacheAndLoadData(big.data(), 1024, 16, 32, 64);
    // The newest line must occur twice: once for the oversized length and once for the excess
    // rows.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), log.lines.last()), 2)
        << "rows past the cache are refused too";
    EXPECT_FALSE(texture.isValidTexture());
}

TEST(OpenGLTextureNSBitmapImageRep, RgbImagesOfOddWidthKeepTheirColoursAndRows)
{
    // 101 pixels of 3 bytes: rows padded to 304 bytes. Top half red, bottom half blue, column 100 green.
    QImage image(101, 8, QImage::Format_RGB888);
    image.fill(QColor(255, 0, 0));
    // The order of painting matters: red everywhere, blue over columns 0 to 99 of the lower half,
    // then green down the last column, over both.
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixelColor(x, y, QColor(0, 0, 255));
    for (int y = 0; y < 8; ++y)
        image.setPixelColor(100, y, QColor(0, 255, 0));
    OpenGLTextureNSBitmapImageRep texture(baseContext());
    texture.loadNSBitmapImageRep(image);
    EXPECT_FALSE(texture.blend());
    EXPECT_TRUE(texture.isFlipped());
    // Image rows count from the top and the sampled y from the bottom, so y = 6 is image row 1, in
    // the red half, and y = 1 is image row 6, in the blue half.
    const QImage picture = drawAt(texture, 101, 8);
    EXPECT_TRUE(near(pixelAt(picture, 10, 6), QColor(255, 0, 0))) << "red stays red, at the top";
    EXPECT_TRUE(near(pixelAt(picture, 10, 1), QColor(0, 0, 255))) << "blue at the bottom";
    // The green column is one pixel wide and borders the padding byte, so a stride of 303 instead
    // of 304 would move it or spoil its colour.
    for (int y = 0; y < 8; ++y)
        EXPECT_TRUE(near(pixelAt(picture, 100, y), QColor(0, 255, 0))) << "no shear in row " << y;
}

TEST(OpenGLTextureNSBitmapImageRep, AlphaImagesBlendAndOtherDepthsUploadNothing)
{
    OpenGLTextureNSBitmapImageRep texture(baseContext());
    QImage rgba(20, 20, QImage::Format_RGBA8888);
    // Fully opaque, so blending leaves the colour as it is and the read-back can be compared
    // directly.
    rgba.fill(QColor(10, 200, 30, 255));
    texture.loadNSBitmapImageRep(rgba);
    EXPECT_TRUE(texture.blend());
    EXPECT_EQ(texture.textureFormat(), uint32_t(GL_RGBA));
    EXPECT_TRUE(near(pixelAt(drawAt(texture, 20, 20), 5, 5), QColor(10, 200, 30)));

    OpenGLTextureNSBitmapImageRep grey(baseContext());
    QImage sixteen(30, 10, QImage::Format_Grayscale16);
    // Size and row bytes are still recorded for a depth that is not uploaded; only the picture
    // stays invalid. The image is never filled because its contents do not matter.
    grey.loadNSBitmapImageRep(sixteen);
    EXPECT_EQ(grey.textureSize(), QSizeF(30, 10));
    EXPECT_EQ(grey.rowBytes(), sixteen.bytesPerLine());
    EXPECT_FALSE(grey.isValidTexture());
}

TEST(OpenGLTextureNSBitmapImageRep, ImagesAreDrawnIntoBitmapsOfTruncatedSize)
{
    OpenGLTextureNSBitmapImageRep texture(baseContext());
    QImage image(100, 50, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    // The width tells truncation from rounding: 100.7 would round to 101, while 50.2 gives 50
    // either way.
    texture.loadNSImage(image, QSizeF(100.7, 50.2));
    EXPECT_EQ(texture.textureSize(), QSizeF(100, 50));
    EXPECT_TRUE(texture.isValidTexture());
}
