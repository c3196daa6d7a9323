// Data sources: alternation, the bounded pool, the shim, and uploads of rows of every layout read
// back through a draw.
#include "GLTestSupport.h"

#include "engine/gl/KTOpenGLDoubleBufferDataSource.h"
#include "engine/gl/KTOpenGLDoubleBufferPBODataSource.h"
#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/KTOpenGLShimDataSource.h"
#include "engine/gl/KTOpenGLStaticDataSource.h"
#include "engine/gl/KTOpenGLTexturePoolDataSource.h"
#include "engine/gl/KTTextureUpload.h"
#include "engine/gl/OpenGLTexture.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

#include <gtest/gtest.h>

#include <vector>

using orvane::test::baseContext;
using orvane::test::FunctionRenderer;
using orvane::test::near;
using orvane::test::pixelAt;

namespace {

// Sets everything a 4-byte BGRA upload needs: image format, texel format, row stride, size and the
// region to draw. With GL_UNSIGNED_INT_8_8_8_8_REV a pixel is written as one 0xAARRGGBB integer,
// so 0xffff0000 is opaque red on either byte order. rowBytes may exceed width * 4 when rows are
// padded; the coordinates are in texels, not 0 to 1.
void setBgra(OpenGLTexture& texture, int width, int height, int rowBytes)
{
    texture.setImageFormat(GL_BGRA);
    texture.setTextureFormat(GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4);
    texture.setRowBytes(rowBytes);
    texture.setTextureSize(QSizeF(width, height));
    texture.setTextureCoordinates(QRectF(0, 0, width, height));
}

// The data source must already be attached, and bytes must hold rowBytes * height bytes: 64 for
// the 4 by 4 textures here, which is 16 packed pixels.
void upload(OpenGLTexture& texture, const void* bytes)
{
    texture.beginLoading();
    texture.textureSource()->updateTexture(bytes);
    texture.endLoading();
}

// Draws the texture one texel to one pixel at the origin of a surface of at least 16 by 16, so a 4
// by 4 texture covers only a corner and callers must sample inside it. The lambda may capture by
// reference because render() runs before this function returns. A null image comes back when no
// renderer could be made.
QImage drawTexture(OpenGLTexture& texture, int width, int height)
{
    auto renderer = FunctionRenderer::create(std::max(width, 16), std::max(height, 16), [&] {
        KTOpenGLDrawing::drawTexture(&texture, 1.0f, QRectF(0, 0, width, height), nullptr);
    });
    return renderer ? renderer->render() : QImage();
}

// Gives the texture a new data source of the kind and answers it.
template <typename Source, typename... Extra>
Source* attach(OpenGLTexture& texture, Extra... extra)
{
    // The source is built with a pointer to the texture that will own it. The raw pointer handed
    // back is borrowed: it is good only while the texture lives and keeps this source.
    auto owned = std::make_unique<Source>(baseContext(), &texture, extra...);
    Source* source = owned.get();
    texture.setTextureSource(std::move(owned));
    return source;
}

} // namespace

TEST(KTOpenGLDoubleBufferDataSource, DisplayAlternatesStartingWithTheFirstName)
{
    OpenGLTexture texture(baseContext());
    auto* source = attach<KTOpenGLDoubleBufferDataSource>(texture);
    setBgra(texture, 4, 4, 16);
    EXPECT_FALSE(source->isValidTexture());
    std::vector<uint32_t> pixels(16, 0xff00ff00u);
    std::vector<uint32_t> shown;
    for (int i = 0; i < 3; ++i) {
        upload(texture, pixels.data());
        shown.push_back(source->IDofDisplayTexture());
    }
    // Three uploads must show the names first, second, first: each load goes to the texture not on
    // display and then becomes the displayed one.
    EXPECT_EQ(shown, (std::vector<uint32_t>{source->textureID(), source->textureID2(), source->textureID()}));
    EXPECT_TRUE(source->isValidTexture());
    // Invalidated through the source but asked through the texture, so the texture's answer has to
    // come from its source.
    source->invalidateTexture();
    EXPECT_FALSE(texture.isValidTexture());
}

TEST(KTOpenGLTexturePoolDataSource, ReturningBuffersReuseTheirTexture)
{
    // The pool recognises a buffer by its base address. Loading a, b, a must make two entries, the
    // third load finding the texture that a was given the first time.
    OpenGLTexture texture(baseContext());
    auto* pool = attach<KTOpenGLTexturePoolDataSource>(texture);
    setBgra(texture, 4, 4, 16);
    std::vector<uint32_t> a(16, 0xffff0000u), b(16, 0xff0000ffu);
    EXPECT_FALSE(pool->isValidTexture());
    upload(texture, a.data());
    const uint32_t nameA = pool->IDofDisplayTexture();
    upload(texture, b.data());
    EXPECT_NE(pool->IDofDisplayTexture(), nameA);
    upload(texture, a.data());
    EXPECT_EQ(pool->entryCount(), 2);
    EXPECT_EQ(pool->IDofDisplayTexture(), nameA);
    EXPECT_TRUE(near(pixelAt(drawTexture(texture, 4, 4), 1, 1), QColor(255, 0, 0)));

    // The last upload was a, so looking up b shows that the mark also reaches entries that are not
    // on display.
    texture.setTextureAttributesChanged(false);
    KTOpenGLTexturePoolDataItem item;
    ASSERT_TRUE(pool->itemForBaseAddress(b.data(), &item));
    EXPECT_TRUE(item.attributesChanged) << "every entry is marked, whatever the argument";
}

TEST(KTOpenGLTexturePoolDataSource, FreshBuffersEveryFrameStayWithinTheBound)
{
    OpenGLTexture texture(baseContext());
    // The extra constructor argument is the bound: at most 4 entries.
    auto* pool = attach<KTOpenGLTexturePoolDataSource>(texture, 4);
    setBgra(texture, 4, 4, 16);
    // All ten buffers stay allocated until the end. Were each freed after its upload, the
    // allocator could hand out the same address again and the pool would take a fresh frame for a
    // returning one.
    std::vector<std::vector<uint32_t>> frames;
    // Frame i is opaque with red 20 i, so the last one, i = 9, has red 180.
    for (int i = 0; i < 10; ++i)
        frames.emplace_back(16, 0xff000000u | uint32_t(i * 20) << 16);
    for (auto& frame : frames)
        upload(texture, frame.data());
    EXPECT_EQ(pool->entryCount(), 4);
    EXPECT_TRUE(near(pixelAt(drawTexture(texture, 4, 4), 2, 2), QColor(180, 0, 0)))
        << "the newest frame is on display";
    // A null item asks only whether the address is known.
    EXPECT_TRUE(pool->itemForBaseAddress(frames[9].data(), nullptr));
    EXPECT_FALSE(pool->itemForBaseAddress(frames[0].data(), nullptr)) << "the oldest gave its texture away";
}

TEST(KTTextureUpload, AnUnchangedTextureTakesNewContentsAndAMissingOneIsMade)
{
    // A returning buffer with new contents and the same attributes: its texture is written in place.
    OpenGLTexture pooled(baseContext());
    attach<KTOpenGLTexturePoolDataSource>(pooled);
    setBgra(pooled, 4, 4, 16);
    std::vector<uint32_t> frame(16, 0xffff0000u);
    upload(pooled, frame.data());
    EXPECT_TRUE(near(pixelAt(drawTexture(pooled, 4, 4), 1, 1), QColor(255, 0, 0)));
    // Assigning the same number of elements reuses the vector's storage, so data() keeps its
    // address and the pool sees a returning buffer rather than a new one.
    frame.assign(16, 0xff0000ffu);
    upload(pooled, frame.data());
    EXPECT_TRUE(near(pixelAt(drawTexture(pooled, 4, 4), 1, 1), QColor(0, 0, 255)));

    // Attributes marked unchanged before anything was loaded: the texture has no storage to write
    // into, so it is made.
    OpenGLTexture doubled(baseContext());
    attach<KTOpenGLDoubleBufferDataSource>(doubled);
    setBgra(doubled, 4, 4, 16);
    // The mark alone would suggest writing into existing storage, which is not there yet; the
    // upload also has to know whether the texture was ever specified.
    doubled.setTextureAttributesChanged(false);
    const std::vector<uint32_t> green(16, 0xff00ff00u);
    upload(doubled, green.data());
    EXPECT_TRUE(near(pixelAt(drawTexture(doubled, 4, 4), 1, 1), QColor(0, 255, 0)));
}

TEST(KTOpenGLShimDataSource, WrapsANameItNeverTouchesOrDeletes)
{
    GLuint name = 0;
    {
        GLContextLock lock(baseContext());
        glGenTextures(1, &name);
        // A generated name becomes a texture object only when first bound; without this,
        // glIsTexture would answer false whatever the shim did.
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    {
        // The inner scope ends the texture and its shim before the name is looked at again.
        OpenGLTexture texture(baseContext());
        texture.setupFromExistingTextureID(name, QRectF(0, 0, 8, 8), QSizeF(8, 8));
        EXPECT_EQ(texture.IDofDisplayTexture(), name);
        EXPECT_TRUE(texture.isValidTexture());
        EXPECT_TRUE(texture.staticTexture());
        texture.textureSource()->updateTexture(nullptr);
    }
    GLContextLock lock(baseContext());
    EXPECT_TRUE(glIsTexture(name));
    // The test generated the name, so the test deletes it, with the context still locked.
    glDeleteTextures(1, &name);
}

TEST(KTTextureUpload, RowLayoutsDescribeTheRowsExactly)
{
    struct Case {
        int rowBytes, pixelSize, rowLength, alignment;
    };
    const Case cases[] = {
        {64, 4, 16, 4},   // packed 4-byte texels
        {80, 4, 20, 4},   // padded BGRA: the padding becomes texels nobody draws
        {300, 3, 100, 1}, // packed RGB
        {304, 3, 101, 8}, // 101 RGB pixels padded to 4 bytes
        {24, 2, 12, 1},
    };
    for (const Case& c : cases) {
        // GL steps from row to row by rowLength * pixelSize rounded up to the alignment, and that
        // must equal rowBytes. For 304 bytes of RGB, 101 * 3 = 303 rounds up to 304; for 80 bytes
        // of BGRA, 20 * 4 is already 80.
        const auto layout = KTTextureUpload::unpackLayoutFor(c.rowBytes, c.pixelSize);
        EXPECT_EQ(layout.rowLength, c.rowLength) << c.rowBytes;
        EXPECT_EQ(layout.alignment, c.alignment) << c.rowBytes;
        EXPECT_TRUE(layout.exact) << c.rowBytes;
    }
}

TEST(KTOpenGLStaticDataSource, PaddedRowsAndOddWidthsReadBackUnsheared)
{
    // 5 BGRA pixels per row in rows of 32 bytes; row r is grey level 40 r.
    OpenGLTexture bgra(baseContext());
    bgra.setTextureSource(std::make_unique<KTOpenGLStaticDataSource>(baseContext(), &bgra));
    setBgra(bgra, 5, 6, 32);
    // The three padding texels of each 8-texel row stay blue, a colour no real row has, so a wrong
    // stride shows.
    std::vector<uint32_t> rows(8 * 6, 0xff0000ffu);
    // Multiplying by 0x010101 copies the level into all three colour channels: row 5 has level 200
    // and becomes 0xffc8c8c8.
    for (int r = 0; r < 6; ++r)
        for (int x = 0; x < 5; ++x)
            rows[size_t(r * 8 + x)] = 0xff000000u | uint32_t(40 * r) * 0x010101u;
    upload(bgra, rows.data());
    bgra.setTextureCoordinates(QRectF(0, 0, 5, 6));
    const QImage picture = drawTexture(bgra, 5, 6);
    // Column 4 is the last real pixel before the padding. If rows were read as 5 texels long, row
    // 2 would take texel 2 * 5 + 4 = 14, which is blue padding of row 1.
    for (int r = 0; r < 6; ++r)
        EXPECT_TRUE(near(pixelAt(picture, 4, r), QColor(40 * r, 40 * r, 40 * r))) << "row " << r;
}

TEST(KTOpenGLStaticDataSource, FirstUploadMakesTheNameAndClampsAtTheEdges)
{
    OpenGLTexture texture(baseContext());
    auto* source = attach<KTOpenGLStaticDataSource>(texture);
    setBgra(texture, 4, 4, 16);
    // The name is made by the first upload, not by the constructor.
    EXPECT_EQ(source->IDofDisplayTexture(), 0u);
    std::vector<uint32_t> pixels(16, 0xff00ff00u);
    upload(texture, pixels.data());
    EXPECT_NE(source->IDofDisplayTexture(), 0u);
    // Drawing a region twice the texture's size samples outside it: clamped to the edge texels.
    texture.setTextureCoordinates(QRectF(-4, -4, 12, 12));
    // The 12-texel region covers 12 pixels, so pixel (0, 0) samples about (-3.5, -3.5), well
    // outside the texture, and must still be green.
    const QImage picture = drawTexture(texture, 12, 12);
    EXPECT_TRUE(near(pixelAt(picture, 0, 0), QColor(0, 255, 0)));
}

TEST(KTOpenGLDoubleBufferPBODataSource, UploadsReachTheTextureAtTheNextDraw)
{
    OpenGLTexture texture(baseContext());
    auto* source = attach<KTOpenGLDoubleBufferPBODataSource>(texture);
    setBgra(texture, 4, 4, 16);
    std::vector<uint32_t> first(16, 0xffff0000u), second(16, 0xff00ff00u);
    upload(texture, first.data()); // specifies the texture directly
    // Noted after the first upload, so that the second can be seen to change the load buffer.
    const uint32_t firstPBO = source->IDofLoadPBO();
    upload(texture, second.data()); // through the load buffer, then swapped
    EXPECT_NE(source->IDofLoadPBO(), firstPBO);
    EXPECT_FALSE(texture.isValidTexture()) << "this kind never reports a valid picture";
    texture.beginDrawing(); // copies the displayed buffer into the texture
    texture.endDrawing();
    // Green is the second upload; red here would mean the texture still held the first.
    EXPECT_TRUE(near(pixelAt(drawTexture(texture, 4, 4), 1, 1), QColor(0, 255, 0)));
}
