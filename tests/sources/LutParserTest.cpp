/*
 * Feeds small text tables to the ".cube" and ".3dl" parsers and checks the table object that comes
 * back: its type, depth, entry order, value range and scaling to integer codes. The tables are
 * built so that an entry's numbers give away which data line it came from, which lets a wrong axis
 * order show up as a wrong value. Most tests hand a string straight to a parser object. The
 * registry and file tests first call registerLutParsers and then look a parser up by extension.
 * Text that cannot give a table is expected to return null.
 */
#include "sources/lut/KTLutParser.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Data line i holds i, i + 1 and i + 2, so the first component of an entry names its line: size 2
// gives 8 lines, the last being 7 8 9. extraHeader goes in unchanged before the size line and must
// end in its own newline.
std::string cube3d(int size, const std::string& extraHeader = {})
{
    std::string text = "TITLE \"test\"\n" + extraHeader + "LUT_3D_SIZE " + std::to_string(size) + "\n";
    const int n = size * size * size;
    for (int i = 0; i < n; ++i)
        text += std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    return text;
}

TEST(LutParser, RegistryIsExactAndComplete)
{
    registerLutParsers();
    for (const char* extension : {"3dl", "cube", "dat", "data"})
        EXPECT_NE(KTLutParser::lutParserOfType(QString::fromLatin1(extension)), nullptr) << extension;
    // The lookup is case-sensitive: the upper-case form of a registered extension finds nothing.
    EXPECT_EQ(KTLutParser::lutParserOfType(QStringLiteral("CUBE")), nullptr);
    EXPECT_EQ(KTLutParser::supportedFormats().size(), 4);
}

TEST(LutParser, CubeRedVariesFastestAndDomainIsRead)
{
    KTLutParserCube parser;
    // The two domain keywords differ in case on purpose, as both spellings must be accepted. Each
    // axis gets its own maximum, so a mix-up of the three would show.
    auto lut = parser.parseLutInString(cube3d(2, "domain_min 0 0 0\nDOMAIN_MAX 2 4 8\n"));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->LUTType(), 3u);
    EXPECT_EQ(lut->LUTDepth(), 2u);
    EXPECT_EQ(lut->nativeBitDepth(), -1);
    EXPECT_EQ(lut->maxFloat(), (std::array<float, 3>{2, 4, 8}));
    // Data line 1 (0-based) is red 1; data line 4 is blue 1.
    EXPECT_EQ(lut->getLUTAt(1, 0, 0), (KTLutEntry{1, 2, 3}));
    EXPECT_EQ(lut->getLUTAt(0, 0, 1), (KTLutEntry{4, 5, 6}));
    EXPECT_EQ(lut->getLUTAt(9, 9, 9), (KTLutEntry{7, 8, 9}));
    EXPECT_EQ(lut->getLUTatValue(0), (KTLutEntry{})) << "a 3-D table has no 1-D entries";
}

TEST(LutParser, CubeDataLinesWithLettersAreSkipped)
{
    KTLutParserCube parser;
    // The exponent in 1.0e-1 contains a letter, so that line is not taken as data and entry 0
    // comes from the line after it. The two entries are then full and 9 9 9 is dropped.
    auto lut = parser.parseLutInString("lut_1d_size 2\n1.0e-1 0 0\n0.25 0.5 0.75\n1 1 1\n9 9 9\n");
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->LUTType(), 1u);
    EXPECT_EQ(lut->getLUTatValue(0), (KTLutEntry{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(lut->getLUTatValue(1), (KTLutEntry{1, 1, 1}));
    EXPECT_EQ(lut->getLUTatValue(7), (KTLutEntry{1, 1, 1})) << "index past the end reads the last entry";
}

TEST(LutParser, ThreeDlBlueFastestWithMeshDepthAndCrLf)
{
    // The Mesh line gives 12 bits, although the ramp line's top value of 1023 would by itself
    // suggest 10.
    std::string text = "# comment\r\nMesh 4 12\r\n0 341 682 1023\r\n";
    for (int i = 0; i < 64; ++i)
        text += std::to_string(i) + " 0 " + std::to_string(4095 - i) + "\r\n";
    KTLutParser3dl parser;
    auto lut = parser.parseLutInString(text);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->LUTDepth(), 4u);
    EXPECT_EQ(lut->nativeBitDepth(), 12);
    EXPECT_EQ(lut->getLUTAt(0, 0, 1), (KTLutEntry{1, 0, 4094}));
    EXPECT_EQ(lut->getLUTAt(1, 0, 0), (KTLutEntry{16, 0, 4079}));
    EXPECT_EQ(lut->scaleValue(4095, 8), 255u) << "round(4095 / 16) = 256, limited to 255";
}

TEST(LutParser, NumericHelpers)
{
    // The steps do not sit at the largest code of a depth: 511 still counts as 8 bits and 512 is
    // the first value to give 10. Values above 16 bits stay at 16, and -1 comes back as -1.
    const std::pair<int32_t, int32_t> depths[] = {{255, 8}, {511, 8}, {512, 10}, {1023, 10}, {4095, 12},
                                                  {65535, 16}, {200000, 16}, {-1, -1}};
    for (auto [value, bits] : depths)
        EXPECT_EQ(KTLutParser::inferBitDepthFromMaxValue(value), bits) << value;

    KTLutObject floating;
    floating.setNativeBitDepth(-1);
    EXPECT_EQ(floating.scaleValue(0.5f, 8), 128u);
    EXPECT_EQ(floating.scaleValue(0.5f, 10), 512u);
    // A domain of zero width makes the engine and swizzler divide an entry of 0 by 0.
    const float zeroWidth = floating.maxFloat()[0] - floating.maxFloat()[0];
    // 0 / 0 is NaN, which has to become code 0; converting a NaN to an integer directly is
    // undefined in C++.
    EXPECT_EQ(floating.scaleValue(0.f / zeroWidth, 8), 0u);
    EXPECT_EQ(floating.scaleValue(std::numeric_limits<float>::infinity(), 8), 255u);
    KTLutObject codes;
    codes.setNativeBitDepth(12);
    EXPECT_EQ(codes.scaleValue(std::numeric_limits<float>::quiet_NaN(), 8), 0u);
}

// Entries that are NaN or infinite are made finite before anything converts them to integer codes:
// NaN becomes 0, an infinity the end of the table's range on its side (the codes of the native
// bit depth for ".3dl", the domain for ".cube").
TEST(LutParser, NonFiniteEntriesAreClampedIntoTheRange)
{
    // Written as plain digits because a ".cube" data line with letters is skipped, so 1e999 would
    // not reach the clamping there.
    const std::string huge = "1" + std::string(50, '0'); // beyond a float: reads as an infinity
    struct Case {
        const char* what;
        bool cube;
        std::string text;
        size_t position; // in memory
        KTLutEntry expected;
    };
    const Case cases[] = {
        {"3dl NaN and infinities, 10-bit codes", false, "0 341 682 1023\nnan 5 inf\n-inf 1e999 -1e999\n", 0,
         {0, 5, 1023}},
        {"3dl overflowing exponents", false, "0 341 682 1023\nnan 5 inf\n-inf 1e999 -1e999\n", 1, {0, 1023, 0}},
        {"3dl Mesh depth sets the range", false, "Mesh 4 12\n0 341 682 1023\ninfinity -infinity NAN\n", 0,
         {4095, 0, 0}},
        {"cube overflowing digits clamp to the domain", true,
         "LUT_3D_SIZE 2\nDOMAIN_MAX 2 4 8\n" + huge + " " + huge + " " + huge + "\n", 0, {2, 4, 8}},
        {"cube negative overflow takes the domain minimum", true,
         "LUT_3D_SIZE 2\nDOMAIN_MIN -1 -2 -3\nDOMAIN_MAX 2 4 8\n0 0 0\n-" + huge + " " + huge + " 0.5\n", 4,
         {-1, 4, 0.5f}},
        {"cube non-finite domain lines are skipped", true,
         "LUT_1D_SIZE 2\nDOMAIN_MAX nan 3 3\nDOMAIN_MIN -1e999 0 0\n" + huge + " -" + huge + " 1\n", 0, {1, 0, 1}},
        {"cube NaN and infinity words are no data", true, "LUT_1D_SIZE 2\nnan inf 0\n0.25 0.5 0.75\n", 0,
         {0.25f, 0.5f, 0.75f}},
    };
    for (const Case& c : cases) {
        KTLutParserCube cube;
        KTLutParser3dl threeDl;
        const auto lut = c.cube ? cube.parseLutInString(c.text) : threeDl.parseLutInString(c.text);
        ASSERT_NE(lut, nullptr) << c.what;
        ASSERT_LT(c.position, lut->lutArray().size()) << c.what;
        EXPECT_EQ(lut->lutArray()[c.position], c.expected) << c.what;
        // Covers the whole table, including entries for which the short texts have no data line.
        for (const KTLutEntry& entry : lut->lutArray())
            ASSERT_TRUE(std::isfinite(entry.r) && std::isfinite(entry.g) && std::isfinite(entry.b)) << c.what;
    }
}

TEST(LutParser, HostileTextGivesNoTable)
{
    // One parser object takes all the refused texts and then a good one, so a failed parse must
    // leave nothing behind that disturbs the next.
    KTLutParserCube cube;
    KTLutParser3dl threeDl;
    EXPECT_EQ(cube.parseLutInString("LUT_3D_SIZE 100000\n0 0 0\n"), nullptr);
    EXPECT_EQ(cube.parseLutInString("LUT_3D_SIZE 0\n"), nullptr);
    EXPECT_EQ(cube.parseLutInString("LUT_1D_SIZE -5\n"), nullptr);
    EXPECT_EQ(cube.parseLutInString("LUT_1D_SIZE 99999999999999\n"), nullptr);
    EXPECT_EQ(cube.parseLutInString("TITLE only\n"), nullptr);
    // 2000 numbers on the first line would ask for a table of 2000 cubed, or 8,000,000,000
    // entries.
    std::string wide = "0";
    for (int i = 1; i < 2000; ++i)
        wide += " " + std::to_string(i);
    EXPECT_EQ(threeDl.parseLutInString(wide + "\n"), nullptr);

    // A second size keyword after the table exists is ignored, not applied to the filled buffer.
    auto lut = cube.parseLutInString("LUT_3D_SIZE 2\n0 0 0\nLUT_3D_SIZE 256\n1 1 1\n");
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->LUTDepth(), 2u);
    EXPECT_EQ(lut->getLUTAt(1, 0, 0), (KTLutEntry{1, 1, 1}));
}

TEST(LutParser, FilesMustBeUtf8)
{
    registerLutParsers();
    QTemporaryDir dir;
    const QString good = dir.filePath("good.cube");
    const QString bad = dir.filePath("bad.cube");
    {
        // The inner scope closes the file, which flushes it to disk before the parser opens it by
        // name.
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cube3d(2).c_str());
    }
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes 0xff and 0xfe cannot occur anywhere in UTF-8, so the whole file is refused,
        // not just this line.
        f.write("LUT_1D_SIZE 2\n\xff\xfe 0 0\n");
    }
    auto parser = KTLutParser::lutParserOfType(QStringLiteral("cube"));
    ASSERT_NE(parser, nullptr);
    EXPECT_NE(parser->parseLutAtURL(good), nullptr);
    EXPECT_EQ(parser->parseLutAtURL(bad), nullptr);
    EXPECT_EQ(parser->parseLutAtURL(dir.filePath("missing.cube")), nullptr);
}

} // namespace
