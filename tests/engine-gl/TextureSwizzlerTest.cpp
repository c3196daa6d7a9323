// The texture swizzler: every pixel format to RGBA with both matrices, lookup tables, and the
// shader choice with its messages, read back from the framebuffer.
#include "FrameFixtures.h"
#include "GLTestSupport.h"

#include "engine/gl/KTLutObjectInterface.h"
#include "engine/gl/KTMFFBOTextureSwizzler.h"
#include "engine/gl/KTOpenGLTexturePoolDataSource.h"
#include "engine/gl/OpenGLTextureKTMFSampleData.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/gl/GLHeaders.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>

using namespace orvane::test;

namespace {

// A floating table whose entries come from a function of the index (1-D) or of the three indices
// (3-D), on the domain 0 to 1.
class FunctionLut : public KTLutObjectInterface {
public:
    // type is 1 for a 1-D table and 3 for a cube; depth is the number of entries per axis and must
    // be at least 1, since the lookups subtract one from it.
    FunctionLut(uint32_t type, uint32_t depth, std::function<RGB(uint32_t, uint32_t, uint32_t)> entry)
        : type_(type), depth_(depth), entry_(std::move(entry))
    {
    }
    uint32_t LUTType() const override { return type_; }
    uint32_t LUTDepth() const override { return depth_; }
    RGB minFloat() const override { return {0, 0, 0}; }
    RGB maxFloat() const override { return {1, 1, 1}; }
    // The index goes to the function unclamped, so callers must stay below the depth. A cube
    // answers a default colour here, as a 1-D table does in getLUTAtR.
    RGB getLUTatValue(uint32_t index) const override { return type_ == 1 ? entry_(index, 0, 0) : RGB{}; }
    RGB getLUTAtR(uint32_t r, uint32_t g, uint32_t b) const override
    {
        // Indices past the end are clamped, so the last entry on each axis repeats outwards. The
        // test of the power-of-two cube relies on that.
        const uint32_t last = depth_ - 1;
        return type_ == 3 ? entry_(std::min(r, last), std::min(g, last), std::min(b, last)) : RGB{};
    }
    // Blue runs fastest and red slowest: with 17 points, one step in blue moves by 1 and one step
    // in red by 289. The swizzler's own cube is laid out the other way round, red fastest.
    uint32_t positionIn3dArrayAtR(uint32_t r, uint32_t g, uint32_t b) const override
    {
        const uint32_t n = depth_;
        return std::min(r, n - 1) * n * n + std::min(g, n - 1) * n + std::min(b, n - 1);
    }
    // Maps 0 to 1 onto the whole code range, rounding halves away from zero: for 8 bits, 1.0 gives
    // 255 and 0.5 gives 127.5, hence 128. bits must stay below 31, or the shift overflows.
    int32_t scaleValue(float value, int32_t bits) const override
    {
        return int32_t(std::lround(double((1 << bits) - 1) * value));
    }

private:
    uint32_t type_, depth_;
    std::function<RGB(uint32_t, uint32_t, uint32_t)> entry_;
};

// The two stages a frame passes: frameTexture takes the uploaded bytes and swizzler draws it as
// RGBA into its own destination. The swizzler is null when create fails, so tests assert it before
// feeding.
struct Pipeline {
    std::shared_ptr<OpenGLTextureKTMFSampleData> frameTexture;
    std::unique_ptr<KTMFFBOTextureSwizzler> swizzler;
};

// The row bytes come from the same format and width as the frame, so a description fits the bytes
// makeFrame produces for that size. Colour space 0 means untagged and 2 means Rec. 709.
std::shared_ptr<KTMFVideoDescription> describe(uint32_t format, int width, int height, int colorSpace)
{
    auto description = std::make_shared<KTMFVideoDescription>();
    description->setCodec(format);
    description->setWidth(width);
    description->setHeight(height);
    description->setRowBytes(rowBytesFor(format, width));
    description->setColorSpace(colorSpace);
    return description;
}

// Without a lookup table the swizzler only converts. Its size is fixed here from the description,
// so the frames fed later should have that size too.
Pipeline makePipeline(const KTMFVideoDescription& description, std::shared_ptr<const KTLutObjectInterface> lut = {})
{
    Pipeline pipeline;
    pipeline.frameTexture = std::make_shared<OpenGLTextureKTMFSampleData>(baseContext());
    // The pool source points back at the texture that owns it, which is why the texture has to
    // exist first.
    pipeline.frameTexture->setTextureSource(
        std::make_unique<KTOpenGLTexturePoolDataSource>(baseContext(), pipeline.frameTexture.get()));
    pipeline.swizzler = KTMFFBOTextureSwizzler::create(GL_TEXTURE_RECTANGLE, uint32_t(description.width()),
                                                       uint32_t(description.height()), baseContext(), std::move(lut),
                                                       description);
    return pipeline;
}

// Runs one frame through the pipeline. The upload attributes follow the codec and must be set
// before loadSample, which uploads with them; swizzling comes after endLoading because it draws
// from the texture just loaded.
void feed(Pipeline& pipeline, const QByteArray& bytes, std::shared_ptr<KTMFVideoDescription> description)
{
    auto sample = KTMFVideoSampleData::initWithNSData(bytes);
    pipeline.frameTexture->beginLoading();
    setFrameUploadAttributes(*pipeline.frameTexture, description->codec());
    pipeline.frameTexture->loadSample(sample, *description);
    pipeline.frameTexture->endLoading();
    pipeline.swizzler->swizzleSource(pipeline.frameTexture, description);
}

// The largest channel difference between the picture and the expected colours.
int worstDifference(const QImage& picture, const SyntheticFrame& frame, const std::function<QColor(QColor)>& through)
{
    // Missing opacity counts as an error like any colour channel, so a transparent pixel scores
    // 255 even if its colour is right. The function passed in turns the source colour into the one
    // a lookup table should give, letting the table tests share this loop.
    int worst = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const QColor want = through(frame.expected[size_t(y * frame.width + x)]);
            const QColor got = picture.pixelColor(x, y);
            worst = std::max({worst, std::abs(want.red() - got.red()), std::abs(want.green() - got.green()),
                              std::abs(want.blue() - got.blue()), 255 - got.alpha()});
        }
    }
    return worst;
}

// For tests without a lookup table, where the picture should equal the frame.
const QColor unchanged(QColor c)
{
    return c;
}

} // namespace

TEST(KTMFFBOTextureSwizzler, EveryPixelFormatConvertsWithinTwoCodeValues)
{
    // 32 is a plain number used as a codec next to the four-character codes. The frame width of 48
    // is a multiple of the 6 pixels that v210 packs together.
    const uint32_t formats[] = {32, FourCC("BGRA"), FourCC("RGBA"), FourCC("R10k"), FourCC("r210"),
                                FourCC("2vuy"), FourCC("yuvs"), FourCC("v408"), FourCC("v210")};
    for (uint32_t format : formats) {
        for (int colorSpace : {KTMFVideoDescription::ColorSpaceRec601, KTMFVideoDescription::ColorSpaceRec709}) {
            // The flag picks the matrix used to encode the synthetic frame. It has to agree with
            // the description's colour space, or the YCbCr formats would come back with shifted
            // colours.
            const SyntheticFrame frame = makeFrame(format, 48, 16, colorSpace == 2);
            auto description = describe(format, frame.width, frame.height, colorSpace);
            // A new pipeline for each combination, so no shader or texture is carried over from
            // the one before.
            Pipeline pipeline = makePipeline(*description);
            ASSERT_TRUE(pipeline.swizzler);
            feed(pipeline, frame.bytes, description);
            const QImage picture = pipeline.swizzler->renderToNSImage();
            EXPECT_LE(worstDifference(picture, frame, unchanged), 2)
                << KTMFVideoDescription::codecNameAsStringForFourCC(format).toStdString() << " in colour space "
                << colorSpace;
        }
    }
}

TEST(KTMFFBOTextureSwizzler, OneDimensionalTablesSampleTheirEntriesAcrossTheCodeRange)
{
    // 1024 inverting entries for an 8-bit frame: entry i comes from table index 4 i.
    auto lut = std::make_shared<FunctionLut>(1, 1024, [](uint32_t i, uint32_t, uint32_t) {
        // Inverts: index 0 gives 1.0 and index 1023 gives 0.0.
        const float v = 1.0f - float(i) / 1023.0f;
        return KTLutObjectInterface::RGB{v, v, v};
    });
    const SyntheticFrame frame = makeFrame(FourCC("BGRA"), 24, 16, false);
    auto description = describe(FourCC("BGRA"), 24, 16, 1);
    Pipeline pipeline = makePipeline(*description, lut);
    ASSERT_TRUE(pipeline.swizzler);
    EXPECT_EQ(pipeline.swizzler->lutFormat(), 1);
    // An 8-bit frame has 256 codes, so the 1024 entries are thinned by 1024 / 256 = 4.
    EXPECT_EQ(pipeline.swizzler->lutDepth(), 256);
    const std::vector<uint8_t>& table = pipeline.swizzler->lut1DTable();
    ASSERT_EQ(table.size(), 256u * 4);
    // 255 * (1 - 4 / 1023) is 254.003, stored as 254.
    EXPECT_EQ(table[1 * 4 + 2], uint8_t(std::lround(255.0 * (1.0 - 4.0 / 1023.0)))) << "entry 1 is index 4";
    // Code 255 reads index 1020, not 1023, so the stored value is 255 * 3 / 1023 = 0.75, rounded
    // to 1 rather than 0. The tolerance of 2 below absorbs this.
    EXPECT_EQ(table[255 * 4 + 2], uint8_t(std::lround(255.0 * (1.0 - 1020.0 / 1023.0))));
    EXPECT_EQ(table[3], 255);
    feed(pipeline, frame.bytes, description);
    const QImage picture = pipeline.swizzler->renderToNSImage();
    EXPECT_LE(worstDifference(picture, frame,
                              [](QColor c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()); }),
              2);
}

TEST(KTMFFBOTextureSwizzler, ThreeDimensionalTablesFillAPowerOfTwoCube)
{
    // 17 points per axis that swap red and blue.
    auto lut = std::make_shared<FunctionLut>(3, 17, [](uint32_t r, uint32_t g, uint32_t b) {
        // 17 points span 16 steps, so index 16 maps to exactly 1.0.
        return KTLutObjectInterface::RGB{b / 16.0f, g / 16.0f, r / 16.0f};
    });
    const SyntheticFrame frame = makeFrame(FourCC("2vuy"), 24, 16, true);
    auto description = describe(FourCC("2vuy"), 24, 16, 2);
    Pipeline pipeline = makePipeline(*description, lut);
    ASSERT_TRUE(pipeline.swizzler);
    EXPECT_EQ(pipeline.swizzler->lutFormat(), 3);
    const std::vector<uint8_t>& cube = pipeline.swizzler->lut3DTable();
    // 17 points are stored in a cube of 32 per axis, 4 bytes an entry: 131072 bytes.
    ASSERT_EQ(cube.size(), 32u * 32 * 32 * 4);
    // x is the red index, y the green and z the blue. The lambda refers to the table inside the
    // swizzler, so the pipeline must outlive its use.
    auto entry = [&](uint32_t x, uint32_t y, uint32_t z) { return &cube[((size_t(z) * 32 + y) * 32 + x) * 4]; };
    // Red index 16 gives blue 1.0 in the swapped table, and it is found in byte 0: entries are
    // stored blue first.
    EXPECT_EQ(entry(16, 0, 0)[0], 255) << "red fastest; entry (16, 0, 0) holds blue = red index";
    // Indices 31 and 20 both clamp to 16, the last point, while 5 is inside the table and stays.
    EXPECT_EQ(std::memcmp(entry(31, 5, 20), entry(16, 5, 16), 4), 0) << "entries past the table repeat its edge";
    feed(pipeline, frame.bytes, description);
    const QImage picture = pipeline.swizzler->renderToNSImage();
    EXPECT_LE(worstDifference(picture, frame, [](QColor c) { return QColor(c.blue(), c.green(), c.red()); }), 2);
}

TEST(KTMFFBOTextureSwizzler, ScalingDefinesArePrintedInTheCLocale)
{
    // setlocale changes nothing if the locale is missing; the checks then run with a decimal point
    // anyway.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // decimal comma, where the locale is installed
    // The scale is the table's depth over the stored axis size: 17 / 32 = 0.53125, 33 / 64 =
    // 0.515625, and 64 / 64 = 1 because 64 is already a power of two.
    EXPECT_EQ(KTMFFBOTextureSwizzler::lutScalingDefine(17), "#define LUT_3D_CHANNEL_SIZE_SCALING 0.531250");
    EXPECT_EQ(KTMFFBOTextureSwizzler::lutScalingDefine(33), "#define LUT_3D_CHANNEL_SIZE_SCALING 0.515625");
    EXPECT_EQ(KTMFFBOTextureSwizzler::lutScalingDefine(64), "#define LUT_3D_CHANNEL_SIZE_SCALING 1.000000");
    // The locale belongs to the whole process, so it is put back before later tests format or
    // parse numbers.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(KTMFFBOTextureSwizzler::lutAxisSizeFor(64), 64u);
    // 16 is the smallest axis, however few points the table has.
    EXPECT_EQ(KTMFFBOTextureSwizzler::lutAxisSizeFor(2), 16u);
}

TEST(KTMFFBOTextureSwizzler, ShaderIsChosenOncePerPixelFormatAndLoggedWithItsName)
{
    LogLines log;
    const SyntheticFrame frame = makeFrame(FourCC("2vuy"), 24, 16, true);
    auto description = describe(FourCC("2vuy"), 24, 16, 2);
    Pipeline pipeline = makePipeline(*description);
    ASSERT_TRUE(pipeline.swizzler);
    EXPECT_EQ(pipeline.swizzler->destinationTexture()->isValidTexture(), true);
    // The destination can be read before any frame has been swizzled.
    EXPECT_EQ(pipeline.swizzler->renderToNSImage().pixelColor(5, 5).alpha(), 0) << "transparent before a frame";
    feed(pipeline, frame.bytes, description);
    // The same format and matrix again: the shader is kept, so the message must be logged once,
    // not twice.
    feed(pipeline, frame.bytes, description);
    EXPECT_EQ(log.count("building fbo swizzler = swizzle2vuy709"), 1);

    // An untagged frame takes the matrix of its height, and a new matrix rebuilds the shader.
    auto untagged = describe(FourCC("v210"), 24, 16, 0);
    Pipeline v210 = makePipeline(*untagged);
    feed(v210, makeFrame(FourCC("v210"), 24, 16, false).bytes, untagged);
    EXPECT_EQ(log.count("colorspace 0 untagged: Rec. 601 for 16 rows"), 1);
    EXPECT_EQ(log.count("building fbo swizzler = swizzlev210601"), 1);
    auto tagged = describe(FourCC("v210"), 24, 16, 2);
    // Same pipeline and codec as the untagged frame; only the colour space differs, so the matrix
    // alone must trigger the rebuild.
    feed(v210, makeFrame(FourCC("v210"), 24, 16, true).bytes, tagged);
    EXPECT_EQ(log.count("building fbo swizzler = swizzlev210709"), 1);
    EXPECT_EQ(KTMFFBOTextureSwizzler::shaderResourceNameFor(FourCC("yuvs"), YCbCrMatrix::Rec709), "swizzleyuvs709");
    // The values follow from the Rec. 601 luma weights 0.299, 0.587 and 0.114: 2 * (1 - 0.299) =
    // 1.402, 2 * (1 - 0.114) = 1.772, and for green 0.114 * 1.772 / 0.587 = 0.344136.
    EXPECT_EQ(KTMFFBOTextureSwizzler::ycbcrCoefficientDefines(YCbCrMatrix::Rec601).join(' '),
              "#define YCBCR_CR_TO_R 1.402000 #define YCBCR_CB_TO_G 0.344136 #define YCBCR_CR_TO_G 0.714136 "
              "#define YCBCR_CB_TO_B 1.772000");
}

TEST(KTMFFBOTextureSwizzler, UnsupportedFormatsKeepThePreviousPicture)
{
    LogLines log;
    const SyntheticFrame frame = makeFrame(FourCC("BGRA"), 24, 16, false);
    auto bgra = describe(FourCC("BGRA"), 24, 16, 1);
    Pipeline pipeline = makePipeline(*bgra);
    ASSERT_TRUE(pipeline.swizzler);
    // A good frame goes first, so there is a picture to keep.
    feed(pipeline, frame.bytes, bgra);
    auto abgr = describe(FourCC("ABGR"), 24, 16, 1);
    feed(pipeline, frame.bytes, abgr);
    feed(pipeline, frame.bytes, abgr);
    // A failed choice is reported for every frame, whereas a successful one is logged only when
    // the shader is built.
    EXPECT_EQ(log.count("err finding swizzler"), 2);
    EXPECT_EQ(pipeline.swizzler->swizzlerShader(), nullptr);
    // The destination still holds the BGRA picture: draw it through a renderer to look.
    const auto destination = pipeline.swizzler->destinationTexture();
    auto renderer = FunctionRenderer::create(24, 16, [&] {
        destination->beginDrawing();
        glEnable(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, destination->IDofDisplayTexture());
        // White leaves the texel colours unchanged if the texture is modulated by the current
        // colour.
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        // Rectangle textures take coordinates in texels, so the 24 by 16 quad shows each texel on
        // one pixel.
        glTexCoord2i(0, 0), glVertex2i(0, 0);
        glTexCoord2i(24, 0), glVertex2i(24, 0);
        glTexCoord2i(24, 16), glVertex2i(24, 16);
        glTexCoord2i(0, 16), glVertex2i(0, 16);
        glEnd();
        glDisable(GL_TEXTURE_RECTANGLE);
        destination->endDrawing();
    });
    const QImage picture = renderer->render();
    EXPECT_LE(worstDifference(picture, frame, unchanged), 2);
}

TEST(OpenGLTextureKTMFSampleData, FramesStayLockedWhileShownAndShortFramesAreRefused)
{
    LogLines log;
    auto description = describe(FourCC("BGRA"), 16, 16, 1);
    auto texture = std::make_shared<OpenGLTextureKTMFSampleData>(baseContext());
    texture->setTextureSource(std::make_unique<KTOpenGLTexturePoolDataSource>(baseContext(), texture.get()));
    setFrameUploadAttributes(*texture, FourCC("BGRA"));
    // 16 rows of 64 bytes, exactly what the 16 by 16 BGRA description calls for.
    auto first = KTMFVideoSampleData::initWithNSData(QByteArray(16 * 64, char(0x40)));
    auto second = KTMFVideoSampleData::initWithNSData(QByteArray(16 * 64, char(0x80)));
    texture->loadSample(first, *description);
    EXPECT_EQ(texture->cachedSample(), first);
    texture->loadSample(KTMFVideoSampleData::initNilSample(), *description);
    EXPECT_EQ(texture->cachedSample(), first) << "a nil sample loads nothing";
    texture->loadSample(second, *description);
    EXPECT_EQ(texture->cachedSample(), second);
    // Only the test's own reference is left. While a frame is cached the texture holds another,
    // which keeps its bytes alive until a newer frame replaces it.
    EXPECT_EQ(first.use_count(), 1) << "the replaced frame is released";
    // 100 bytes cannot fill 1024, so the sample is refused and the second frame stays cached.
    texture->loadSample(KTMFVideoSampleData::initWithNSData(QByteArray(100, 0)), *description);
    EXPECT_EQ(texture->cachedSample(), second);
    // Only the short frame is reported; the nil sample is skipped without this message.
    EXPECT_EQ(log.count("is shorter than"), 1);
}
