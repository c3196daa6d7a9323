// The texture's attributes and lock, and the common drawing procedure read back from a framebuffer.
#include "GLTestSupport.h"

#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/KTOpenGLStaticDataSource.h"
#include "engine/gl/OpenGLTexture.h"
#include "platform/gl/GLHeaders.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using orvane::test::baseContext;
using orvane::test::FunctionRenderer;
using orvane::test::near;
using orvane::test::pixelAt;

namespace {

// Counts what the texture forwards to its data source.
class CountingDataSource : public KTOpenGLTextureDataSource {
public:
    using KTOpenGLTextureDataSource::KTOpenGLTextureDataSource;
    uint32_t IDofDisplayTexture() const override { return 7; }
    void loadTexture(const void*) override {}
    void updateTexture(const void*) override {}
    // Only marks are counted; a call that clears the flag leaves the count alone.
    void setTextureAttributesChanged(bool changed) override { changes += changed ? 1 : 0; }
    bool staticTexture() const override { return true; }
    bool texture1isDisplaying() const override { return false; }
    bool isValidTexture() const override { return true; }
    void invalidateTexture() override {}
    int changes = 0;
};

// A 4 by 4 texture whose texel (i, j) is (10 + 60i, 10 + 60j, 200), opaque.
std::shared_ptr<OpenGLTexture> makeTexelGrid()
{
    // Rows go into memory with j = 0 first, and the steps of 60 keep neighbouring texels far apart
    // against a tolerance of 1. The largest channel value is 10 + 60 * 3 = 190, so the shifts do
    // not spill into one another.
    uint32_t texels[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            texels[j * 4 + i] = 0xff000000u | uint32_t(10 + 60 * i) << 16 | uint32_t(10 + 60 * j) << 8 | 200u;
    return orvane::test::makeBgraTexture(4, 4, texels);
}

QColor texel(int i, int j)
{
    return QColor(10 + 60 * i, 10 + 60 * j, 200);
}

// The destination is in the pixels of a 16 by 16 y-up framebuffer, and anything outside the drawn
// area stays transparent. A null image comes back if the renderer cannot be created.
QImage drawOnce(const std::shared_ptr<OpenGLTexture>& texture, float opacity, const QRectF& destination)
{
    auto renderer = FunctionRenderer::create(16, 16, [&] {
        KTOpenGLDrawing::drawTexture(texture.get(), opacity, destination, nullptr);
    });
    return renderer ? renderer->render() : QImage();
}

} // namespace

TEST(OpenGLTexture, OnlyRealUploadAttributeChangesMarkTheTexture)
{
    OpenGLTexture texture(nullptr);
    auto source = std::make_unique<CountingDataSource>(nullptr, &texture);
    // The raw pointer is taken before the move. The texture owns the source from then on, so the
    // pointer is good as long as the texture keeps it.
    CountingDataSource* counter = source.get();
    texture.setTextureSource(std::move(source));
    texture.setRowBytes(64);
    // Setting an equal value must not mark the texture, so the four calls up to the check count as
    // two: one for the row bytes and one for the size.
    texture.setRowBytes(64);
    texture.setTextureSize(QSizeF(16, 4));
    texture.setTextureSize(QSizeF(16, 4));
    EXPECT_EQ(counter->changes, 2);
    texture.setTextureFormat(GL_RGBA, GL_UNSIGNED_BYTE, 4);
    // Three fields change in one call, which takes the count from 2 to 5.
    EXPECT_EQ(counter->changes, 5) << "one mark per changed field";
    texture.setTextureCoordinates(QRectF(0, 0, 16, 4));
    texture.setIsFlipped(true);
    texture.setModColor(QColor(128, 128, 128));
    EXPECT_EQ(counter->changes, 5) << "drawing attributes mark nothing";
}

TEST(OpenGLTexture, WithoutDataSourceItAnswersNothingAndOnlyLocks)
{
    OpenGLTexture texture(nullptr);
    EXPECT_EQ(texture.IDofDisplayTexture(), 0u);
    EXPECT_FALSE(texture.isValidTexture());
    EXPECT_FALSE(texture.staticTexture());
    texture.beginLoading();
    // Drawing begins while the same thread is still loading, so the texture's lock must be
    // recursive or this would hang.
    texture.beginDrawing();
    texture.endDrawing();
    texture.endLoading();
    EXPECT_EQ(texture.textureType(), GL_TEXTURE_RECTANGLE);
}

TEST(OpenGLTexture, ModulationColourIsKeptAsRgb)
{
    OpenGLTexture texture(nullptr);
    // The colour is given as HSV grey on purpose, so that the check sees a conversion and not an
    // RGB value passed through.
    texture.setModColor(QColor::fromHsvF(0.0, 0.0, 0.5));
    EXPECT_EQ(texture.modColor().spec(), QColor::Rgb);
    EXPECT_NEAR(texture.modColor().redF(), 0.5, 0.01);
    EXPECT_NEAR(texture.modColor().blueF(), 0.5, 0.01);
}

TEST(OpenGLTextureDrawing, SizeSnapsOnlyWhenBothSidesAreWithinTwoPoints)
{
    const QRectF region(0, 0, 640, 480);
    // Both sides are 1 off, so the size becomes the region's while the origin (5, 6) stays as
    // asked.
    EXPECT_EQ(KTOpenGLDrawing::snappedDestination(QRectF(5, 6, 641, 479), region), QRectF(5, 6, 640, 480));
    EXPECT_EQ(KTOpenGLDrawing::snappedDestination(QRectF(0, 0, 640, 479), region), QRectF(0, 0, 640, 480));
    // A difference of exactly 2 no longer snaps, so the limit is strict. In the last case the
    // height matches, but the width is 3 off, and that alone is enough to keep the size.
    EXPECT_EQ(KTOpenGLDrawing::snappedDestination(QRectF(0, 0, 638, 480), region), QRectF(0, 0, 638, 480));
    EXPECT_EQ(KTOpenGLDrawing::snappedDestination(QRectF(0, 0, 643, 480), region), QRectF(0, 0, 643, 480));
}

TEST(OpenGLTextureDrawing, BlendsWhenAskedTranslucentOrTintedTranslucent)
{
    // The arguments are the caller's request, the opacity and the modulation colour. The first
    // case has no reason to blend, and the others add one reason at a time, so any one of them is
    // enough.
    EXPECT_FALSE(KTOpenGLDrawing::drawBlends(false, 1.0f, Qt::white));
    EXPECT_TRUE(KTOpenGLDrawing::drawBlends(false, 0.5f, Qt::white));
    EXPECT_TRUE(KTOpenGLDrawing::drawBlends(true, 1.0f, Qt::white));
    EXPECT_TRUE(KTOpenGLDrawing::drawBlends(false, 1.0f, QColor(255, 255, 255, 128)));
}

// Where texel (0, 0) lands, as a table over the texture-matrix attributes.
TEST(OpenGLTextureDrawing, RotationFlipAndFlopTurnAboutTheRegionCentre)
{
    struct Case {
        const char* name;
        int rotation;
        bool flipped, flopped;
        int texelI, texelJ; // the texel shown at pixel (0, 0)
    };
    // The "rotated 90 then flipped" case fixes the order of the two. Seen from the centre, the
    // lower-left pixel (-, -) is first flipped to (-, +) and then turned to (-, -), which is texel
    // (0, 0). The other order would show texel (3, 3).
    const Case cases[] = {
        {"plain", 0, false, false, 0, 0},   {"flipped", 0, true, false, 0, 3},
        {"flopped", 0, false, true, 3, 0},  {"rotated 90", 90, false, false, 3, 0},
        {"rotated 90 then flipped", 90, true, false, 0, 0}, {"rotated 180", 180, false, false, 3, 3},
    };
    auto texture = makeTexelGrid();
    for (const Case& c : cases) {
        // The cases share one texture, so all three attributes are set each time and nothing
        // carries over from the case before.
        texture->setRotation(c.rotation);
        texture->setIsFlipped(c.flipped);
        texture->setIsFlopped(c.flopped);
        const QImage picture = drawOnce(texture, 1.0f, QRectF(0, 0, 4, 4));
        EXPECT_TRUE(near(pixelAt(picture, 0, 0), texel(c.texelI, c.texelJ), 1)) << c.name;
    }
}

TEST(OpenGLTextureDrawing, NearSizesDrawOneToOneAndOthersStretch)
{
    auto texture = makeTexelGrid();
    // A 5 by 3 destination is 1 off the 4 by 4 region on both sides, so it is drawn 4 by 4. Pixel
    // (3, 3) is therefore covered although it lies above the height asked for.
    const QImage snapped = drawOnce(texture, 1.0f, QRectF(0, 0, 5, 3));
    EXPECT_TRUE(near(pixelAt(snapped, 3, 3), texel(3, 3)));
    EXPECT_EQ(pixelAt(snapped, 4, 0).alpha(), 0) << "drawn 4 wide, not 5";
    // The width is 3 off, so the texture is stretched, and column 6 is covered.
    const QImage stretched = drawOnce(texture, 1.0f, QRectF(0, 0, 7, 4));
    EXPECT_EQ(pixelAt(stretched, 6, 0).alpha(), 255);
}

TEST(OpenGLTextureDrawing, TranslucentDrawsAddAlphaOneToOne)
{
    auto texture = makeTexelGrid();
    const QImage opaque = drawOnce(texture, 1.0f, QRectF(0, 0, 4, 4));
    EXPECT_TRUE(near(pixelAt(opaque, 1, 1), texel(1, 1)));
    const QImage half = drawOnce(texture, 0.5f, QRectF(0, 0, 4, 4));
    const QColor blended = pixelAt(half, 1, 1);
    // With factors one and one the alpha is 0.5 + 0, about 128; scaling it by itself would leave
    // 0.25, or 64. The red of texel (1, 1) is 70, and half of it over black is 35.
    EXPECT_NEAR(blended.alpha(), 128, 2) << "alpha factors one, one over transparent black";
    EXPECT_NEAR(blended.red(), 35, 2);
}

TEST(OpenGLTextureClone, DrawingACloneWaitsForTheClonedTexturesLoad)
{
    auto texture = makeTexelGrid();
    auto clone = texture->newClone();
    EXPECT_EQ(clone->IDofDisplayTexture(), texture->IDofDisplayTexture());
    EXPECT_EQ(clone->textureCoordinates(), QRectF(0, 0, 4, 4));
    EXPECT_FALSE(clone->staticTexture());
    std::atomic<bool> loading{true};
    std::atomic<bool> drewDuringLoad{false};
    std::atomic<pid_t> drawerId{0};
    // The load has to begin before the drawer starts, or the drawer could get through before there
    // is anything to wait for.
    texture->beginLoading();
    std::thread drawer([&] {
        // The thread id is published before the call that should block, so that the main thread
        // knows which thread to watch.
        drawerId = orvane::test::currentThreadId();
        clone->beginDrawing();
        if (loading)
            drewDuringLoad = true;
        clone->endDrawing();
    });
    // The load ends only once the drawer is seen blocked, so a drawer that starts late cannot pass
    // by drawing after the load.
    EXPECT_TRUE(orvane::test::waitUntil([&] { return drawerId.load() != 0; }));
    // An ASSERT would return here with the load still open and the thread not joined, and
    // destroying a joinable std::thread ends the process. With EXPECT the test goes on to release
    // and join it.
    EXPECT_TRUE(orvane::test::waitUntilAsleep(drawerId)) << "the drawer waits for the load";
    // The flag is cleared before the lock is released. In the other order the drawer could wake up
    // and still read true, which would report a draw during a load that had already ended.
    loading = false;
    texture->endLoading();
    drawer.join();
    EXPECT_FALSE(drewDuringLoad);
}
