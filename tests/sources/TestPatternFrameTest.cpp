/*
 * Checks the pattern builders and the colour converters against exact bytes and words, with no
 * device or display involved. A picture test allocates a buffer for one pixel format, lets a
 * builder fill it and reads chosen pixels back at the row stride the library itself reports. The
 * bars are compared with fixed table values, while the converters are checked on their own because
 * their rounding differs from that table.
 */
#include "foundation/FourCC.h"
#include "sources/KTColorConverters.h"
#include "sources/TestPatternFrameBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace TestPatternFrameBuilder;

struct Frame {
    uint32_t width, height, format, rowBytes;
    std::vector<uint8_t> bytes;
    // Members are initialised in the order they are declared, so bytes has to stay behind
    // rowBytes, which gives its size. An unknown format has 0 bytes a row and would leave the
    // buffer empty.
    Frame(uint32_t w, uint32_t h, uint32_t f) : width(w), height(h), format(f), rowBytes(rowBytesForPixelFormat(f, w)),
        bytes(size_t(rowBytes) * h, 0) {}
    // The offset counts bytes, not pixels.
    const uint8_t* at(uint32_t row, uint32_t offset) const { return bytes.data() + size_t(row) * rowBytes + offset; }
    // For formats with one big-endian 32-bit word a pixel, so x counts pixels here.
    uint32_t bigWord(uint32_t row, uint32_t x) const
    {
        const uint8_t* p = at(row, x * 4);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    // For v210, whose words are little-endian and do not match single pixels, so the place in the
    // row is given in bytes.
    uint32_t littleWord(uint32_t row, uint32_t offset) const
    {
        const uint8_t* p = at(row, offset);
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

TEST(TestPatternFrame, RowBytes)
{
    // v210 rows grow in steps of 48 pixels or 128 bytes: 1280 pixels need 27 steps, which is 3456
    // bytes, and 1920 need exactly 40, which is 5120.
    EXPECT_EQ(rowBytesForPixelFormat(FourCC("v210"), 1280), 3456u);
    EXPECT_EQ(rowBytesForPixelFormat(FourCC("v210"), 1920), 5120u);
    EXPECT_EQ(rowBytesForPixelFormat(FourCC("2vuy"), 720), 1440u);
    EXPECT_EQ(rowBytesForPixelFormat(FourCC("R10k"), 720), 2880u);
    // 720 is rounded up to 768 pixels of 4 bytes, while R10k above stays at 720.
    EXPECT_EQ(rowBytesForPixelFormat(FourCC("r210"), 720), 3072u) << "rows padded to 64 pixels";
    EXPECT_EQ(rowBytesForPixelFormat(FourCC("xxxx"), 720), 0u);
}

TEST(TestPatternFrame, ColourBarsFollowTheTableAndTheHeight)
{
    // Yellow bar (the second), both standards, in each 8-bit YCbCr layout.
    struct Case {
        uint32_t format, height;
        std::array<uint8_t, 4> firstBytes;
    };
    const Case cases[] = {
        {FourCC("2vuy"), 1080, {44, 168, 136, 168}}, {FourCC("2vuy"), 486, {44, 162, 142, 162}},
        {FourCC("yuvs"), 1080, {168, 44, 168, 136}}, {FourCC("v408"), 1080, {44, 168, 136, 255}},
        {FourCC("RGBA"), 486, {191, 191, 0, 255}},   {FourCC("ARGB"), 1080, {255, 191, 191, 0}},
        {FourCC("BGRA"), 1080, {0, 191, 191, 255}},
    };
    // The width is 720 in every case, so the height alone selects the standard: 486 lines give the
    // Rec. 601 values and 1080 the Rec. 709 ones.
    for (const Case& c : cases) {
        Frame f(720, c.height, c.format);
        buildColorBars(f.bytes.data(), f.height, f.width, f.rowBytes, f.format);
        // The division is exact because none of the formats in the table pads a row of 720 pixels.
        const uint32_t bytesPerPixel = f.rowBytes / f.width;
        // The last row is read here and the first one below, so bars that stop short of the full
        // height would fail.
        const uint8_t* p = f.at(c.height - 1, 90 * bytesPerPixel); // the second bar starts at x 90
        EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), c.firstBytes) << std::hex << c.format;
        // Pixel 89 is the last of the white bar. In the 4:2:2 formats it is the second half of a
        // pair, so the four bytes reach over the border, and only a difference is asked for.
        const uint8_t* before = f.at(0, 89 * bytesPerPixel);
        EXPECT_NE((std::array<uint8_t, 4>{before[0], before[1], before[2], before[3]}), c.firstBytes);
    }
}

TEST(TestPatternFrame, TenBitBarsAndPacking)
{
    Frame v210(1920, 1080, FourCC("v210"));
    buildColorBars(v210.bytes.data(), v210.height, v210.width, v210.rowBytes, v210.format);
    // White block: Cb 512 | Y 940 << 10 | Cr 512 << 20.
    EXPECT_EQ(v210.littleWord(0, 0), 512u | 940u << 10 | 512u << 20);
    // The second word of a block goes on with Y, Cb, Y.
    EXPECT_EQ(v210.littleWord(0, 4), 940u | 512u << 10 | 940u << 20);
    // Blue bar (x 1440..1679) as 709 values x 4: Y 112, Cb 848, Cr 480.
    const uint32_t blueBlock = 1440 / 6 * 16;
    // 1440 is a multiple of 6, so this block starts exactly on the bar's edge and holds no pixel
    // of the bar before it.
    EXPECT_EQ(v210.littleWord(0, blueBlock), 848u | 112u << 10 | 480u << 20);

    Frame r210(64, 2, FourCC("r210"));
    buildColorBars(r210.bytes.data(), r210.height, r210.width, r210.rowBytes, r210.format);
    // The three 10-bit fields fill 30 bits. White sets the two spare bits as well, whereas yellow
    // below leaves them clear.
    EXPECT_EQ(r210.bigWord(0, 0), 0xffffffffu) << "white sets every bit";
    // Bars are 8 pixels wide here, and 75% of 1023 is 767. Red sits at bit 20, green at bit 10 and
    // blue at bit 0.
    EXPECT_EQ(r210.bigWord(1, 8), 767u << 20 | 767u << 10) << "yellow";
    Frame r10k(64, 2, FourCC("R10k"));
    buildColorBars(r10k.bytes.data(), r10k.height, r10k.width, r10k.rowBytes, r10k.format);
    EXPECT_EQ(r10k.bigWord(0, 0), 0xffffffffu);
    // R10k keeps its spare bits at the bottom, so each field sits two bits higher than in r210.
    EXPECT_EQ(r10k.bigWord(0, 16), 767u << 12 | 767u << 2) << "cyan";
    EXPECT_EQ(r10k.bigWord(0, 63), 0u) << "black";
}

TEST(TestPatternFrame, RgbSweepEndsAndMiddle)
{
    Frame f(1920, 3, FourCC("RGBA"));
    // Three rows give each of the three bands a single row. The sweep runs over 1728 pixels from x
    // 96, so x 95 lies before it and x 1825 after it.
    buildRGBSweep(f.bytes.data(), f.height, f.width, f.rowBytes, f.format);
    EXPECT_EQ(f.at(0, 95 * 4)[0], 0);
    EXPECT_EQ(f.at(0, 1825 * 4)[0], 255);
    EXPECT_EQ(f.at(0, 960 * 4)[0], 128) << "round(864 / 1728 x 255)";
    EXPECT_EQ(f.at(1, 960 * 4)[1], 128) << "second band sweeps green";
    EXPECT_EQ(f.at(2, 960 * 4)[2], 128) << "third band sweeps blue";
    EXPECT_EQ(f.at(2, 960 * 4)[3], 0) << "sweeps carry alpha 0";
}

TEST(TestPatternFrame, LumaSweepV210HasNeutralChromaAndOneLumaPerBlock)
{
    Frame f(1920, 2, FourCC("v210"));
    buildLumaSweep(f.bytes.data(), f.height, f.width, f.rowBytes, f.format);
    // The first, a middle and the last of the 320 blocks in a row, read in the second row so that
    // the stride counts too.
    for (uint32_t block : {0u, 160u, 319u}) {
        const uint32_t w0 = f.littleWord(1, block * 16), w1 = f.littleWord(1, block * 16 + 4);
        EXPECT_EQ(w0 & 0x3ff, 512u);
        EXPECT_EQ(w0 >> 20 & 0x3ff, 512u);
        EXPECT_EQ(w0 >> 10 & 0x3ff, w1 & 0x3ff) << "one Y per block";
    }
    // The sweep spans the video range, from black at 64 to white at 940.
    EXPECT_EQ(f.littleWord(0, 0) >> 10 & 0x3ff, 64u);
    EXPECT_EQ(f.littleWord(0, 319 * 16) >> 10 & 0x3ff, 940u);
}

TEST(TestPatternFrame, ConvertersUseTheirOwnIntegerCoefficients)
{
    // The bars come from their own table; the converters (used by the sweeps) round differently
    // and are not clamped, so full-scale 10-bit white lands a little above 940.
    int32_t y, cb, cr;
    // The bar table holds 162, 44, 142 for this same yellow, one step away in Y and in Cr.
    ConvertRGBToYCbCr8(191, 191, 0, 0, 1, &y, &cb, &cr);
    EXPECT_EQ((std::array<int32_t, 3>{y, cb, cr}), (std::array<int32_t, 3>{161, 44, 141}));
    ConvertRGBToYCbCr10(1023, 1023, 1023, 0, 2, &y, &cb, &cr);
    EXPECT_EQ((std::array<int32_t, 3>{y, cb, cr}), (std::array<int32_t, 3>{943, 512, 512}));
    int32_t r, g, b;
    // The ends of the video range have to land exactly on the ends of the RGB range: 235 on 255
    // here, and 64 on 0 in the 10-bit call below.
    ConvertYCbCrToRGB8(235, 128, 128, 2, 0, &r, &g, &b);
    EXPECT_EQ((std::array<int32_t, 3>{r, g, b}), (std::array<int32_t, 3>{255, 255, 255}));
    ConvertYCbCrToRGB10(64, 512, 512, 1, 0, &r, &g, &b);
    EXPECT_EQ((std::array<int32_t, 3>{r, g, b}), (std::array<int32_t, 3>{0, 0, 0}));
}

TEST(TestPatternFrame, UnknownFormatLeavesBufferAlone)
{
    // The size and the 32 bytes a row are given by hand, since Frame would be empty for this
    // format. The filler is not zero, so clearing the buffer would be noticed as well.
    std::vector<uint8_t> buffer(64, 0xab);
    buildColorBars(buffer.data(), 2, 8, 32, FourCC("xxxx"));
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xab));
}

} // namespace
