// The kernel contract: the chroma tables, the main modules' bitcode, and what each main module hands
// to KernelMain for every pixel, compared with an independent reference decoder.

#include "EngineTestSupport.h"
#include "ReferenceDecoder.h"

#include "engine/ChromaTables.h"
#include "engine/KernelLocator.h"
#include "engine/KernelProperties.h"
#include "foundation/FourCC.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

TEST(ChromaTables, CheckPoints)
{
    const ChromaTables& t = ChromaTables::shared();
    struct Point {
        int x, y, hue, magnitude, scaled;
    };
    // The angles on the axes come out one below the exact value, or one above after wrapping: 90
    // is 89 and -90 is 271. The scaled values are truncated too: 1.21 times 128 is 154.88, stored
    // as 154, and 0.895 times 127 is 113.665, stored as 113.
    const Point points[] = {
        {0, 0, 0, 0, 0}, {0, 127, 89, 127, 113}, {-128, 0, 179, 128, 154}, {0, -128, 271, 128, 114},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
        const int at = ChromaTables::index(p.x, p.y);
        EXPECT_EQ(t.hueAngle()[at], p.hue);
        EXPECT_EQ(t.magnitude()[at], p.magnitude);
        EXPECT_EQ(t.scaledMagnitude()[at], p.scaled);
    }
    // Row i, column j is the point (j - 128, i - 128).
    EXPECT_EQ(&t.hueAngle()[ChromaTables::index(0, 127)], &t.hueAngle()[255 * 256 + 128]);
}

TEST(ChromaTables, WholeTablesMatchADoublePrecisionReference)
{
    const ChromaTables& t = ChromaTables::shared();
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            const double x = j - 128, y = i - 128;
            // The divisor is slightly larger than pi, so an exact quarter turn falls just short of
            // 90 and truncates to 89. The check points above depend on this, so a more exact
            // constant would break the match.
            int hue = int(std::atan2(y, x) / 3.1415963 * 180.0);
            // Truncation is towards zero, so an angle between -1 and 0 has already become 0 and is
            // not wrapped; -89 becomes 271.
            hue += hue < 0 ? 360 : 0;
            const int at = i * 256 + j;
            ASSERT_EQ(t.hueAngle()[at], hue) << x << "," << y;
            ASSERT_EQ(t.magnitude()[at], int(std::sqrt(x * x + y * y)));
            ASSERT_EQ(t.scaledMagnitude()[at], int(std::sqrt(1.21 * x * 1.21 * x + 0.895 * y * 0.895 * y)));
            ASSERT_GE(hue, 0);
            ASSERT_LE(hue, 360);
        }
    }
}

TEST(KernelProperties, DisplayNames)
{
    EXPECT_EQ(KernelProps::displayName(1), "OVOutputBufferWidthProp");
    EXPECT_EQ(KernelProps::displayName(5), "OVOutputBufferTrasformAProp");
    EXPECT_EQ(KernelProps::displayName(14), "OVVectorLaneWidth");
    // An id without a name is shown as a number and as the four characters of its bytes, highest
    // byte first: 1953653102 is 0x7472616E, "tran".
    EXPECT_EQ(KernelProps::displayName(1953653102), "Unknown (1953653102 - tran)");
    EXPECT_TRUE(KernelProps::carriesAddress(11));
    EXPECT_TRUE(KernelProps::carriesAddress(32));
    EXPECT_FALSE(KernelProps::carriesAddress(26));
}

namespace {

struct Format {
    const char* code;
    const char* mainModule;
};

// Shared by the tests for the codec table, the bitcode and the decoding, so a format added here is
// covered by all three.
const Format kFormats[] = {
    {"2vuy", "Main2vuy"}, {"yuvs", "Mainyuvs"}, {"v408", "Mainv408"}, {"v210", "Mainv210"}, {"ARGB", "MainARGB8"},
    {"BGRA", "MainBGRA8"}, {"RGBA", "MainRGBA8"}, {"R10k", "MainR10k"}, {"r210", "Mainr210"},
};

} // namespace

TEST(MainModules, CodecTableNamesEachModule)
{
    for (const Format& f : kFormats) {
        // FourCC takes a reference to a five-character array, four letters and the terminator, so
        // the plain pointer is cast back to one. This holds only while the codes in the table have
        // exactly four letters.
        const uint32_t code = FourCC(*reinterpret_cast<const char(*)[5]>(f.code));
        EXPECT_EQ(KernelLocator::mainModuleForCodec(code).value_or("none"), f.mainModule);
    }
    // 32 and 0x20000000 are the same four bytes in opposite orders, and both must lead to the ARGB
    // module.
    EXPECT_EQ(KernelLocator::mainModuleForCodec(32).value_or("none"), "MainARGB8");
    EXPECT_EQ(KernelLocator::mainModuleForCodec(0x20000000).value_or("none"), "MainARGB8");
    EXPECT_FALSE(KernelLocator::mainModuleForCodec(FourCC("ABGR")));
    EXPECT_FALSE(KernelLocator::mainModuleForCodec(FourCC("dvc ")));
}

TEST(MainModules, BitcodeKeepsTheContract)
{
    llvm::LLVMContext context;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.mainModule);
        auto buffer = llvm::MemoryBuffer::getFile(productKernelPath(f.mainModule).toStdString());
        ASSERT_TRUE(buffer);
        auto module = llvm::parseBitcodeFile((*buffer)->getMemBufferRef(), context);
        ASSERT_TRUE(bool(module));
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the triple begins with x86_64.
        EXPECT_EQ((*module)->getTargetTriple().rfind("x86_64", 0), 0u);
        for (const char* entry : {"Main", "LoopStart", "LoopFinish"}) {
            const llvm::Function* function = (*module)->getFunction(entry);
            ASSERT_TRUE(function) << entry;
            EXPECT_FALSE(function->isDeclaration()) << entry;
        }
        for (const char* hook : {"KernelStart", "KernelPreProcess", "KernelMain", "KernelPostProcess", "KernelFinish"}) {
            // A module need not mention every hook, and one it lacks is passed over. One it does
            // mention must have no body, as the hooks are left for a kernel to fill in.
            if (const llvm::Function* function = (*module)->getFunction(hook)) {
                EXPECT_TRUE(function->isDeclaration()) << hook;
            }
        }
        // LLVM's optimisation passes leave functions with this attribute alone, so a single one
        // would escape the optimising that compileRunner asks for.
        for (const llvm::Function& function : **module)
            EXPECT_FALSE(function.hasFnAttribute(llvm::Attribute::OptimizeNone)) << function.getName().str();
    }
}

namespace {

struct DecodeCase {
    int width;
    int colorSpace;
    int slices;
    int lutType; // 0, 1 or 3
    int engine = OVEngineProcessing; // the alert engine's walk hands '2vuy' and 'yuvs' on a pair a step
};

// Runs the main module of `format` with the recording kernel and compares every pixel.
void expectMainModuleMatchesReference(const Format& format, const DecodeCase& c)
{
    const uint32_t codec = FourCC(*reinterpret_cast<const char(*)[5]>(format.code));
    const int bits = reference::bitsForCodec(codec);
    // Five rows cannot be shared out equally among 2, 3 or 4 slices, so those cases also cover
    // slices of unequal height.
    const int height = 5;
    // Padded rows, as devices deliver them; v210 rows are multiples of 128 bytes.
    size_t rowBytes = reference::minimumRowBytes(codec, c.width) + 12;
    // Each started group of 48 pixels takes 128 bytes: width 13 gives one group, width 203 gives
    // five, or 640 bytes.
    if (codec == FourCC("v210"))
        rowBytes = size_t((c.width + 47) / 48) * 128;
    // The seed comes from the case itself, so a failing case sees the same bytes on each run.
    const auto frame = randomBytes(rowBytes * height, uint32_t(c.width * 31 + c.colorSpace + c.lutType));

    const int levels = 1 << bits;
    std::vector<int32_t> red(static_cast<size_t>(levels)), green(red.size()), blue(red.size());
    for (int i = 0; i < levels; ++i) {
        red[size_t(i)] = levels - 1 - i;
        green[size_t(i)] = i / 2;
        // The three curves differ so that swapped channels show up. With 256 levels this one
        // reaches 261, above the top code of 255.
        blue[size_t(i)] = std::min(levels + 5, i * 2); // out-of-range entries clamp
    }
    const uint32_t depth = 5;
    std::vector<int32_t> cube(size_t(depth * depth * depth) * 4);
    // Neighbouring entries differ and wrap at the number of levels: with 256 levels, entry 7 is
    // 259 less 256, or 3. There are four integers for each of the 125 nodes.
    for (size_t i = 0; i < cube.size(); ++i)
        cube[i] = int32_t((i * 37) % size_t(levels));

    // The reference decoder reads the table through lut and the runner through extra, so each
    // branch must fill both with the same arrays and depth. The runner gets bare addresses, so the
    // vectors must not be resized from here on.
    reference::Lut lut;
    std::map<KernelPropertyId, KernelPropertyValue> extra{
        {OV1DLUTEnabledProp, 0}, {OV3DLUTEnabledProp, 0}, {OVEngineKindProp, uint64_t(c.engine)}};
    if (c.lutType == 1) {
        lut = {1, red.data(), green.data(), blue.data(), nullptr, 0};
        extra[OV1DLUTEnabledProp] = 1;
        extra[OV1DLUTDepthProp] = uint64_t(levels);
        extra[OV1DLUTRedProp] = reinterpret_cast<uintptr_t>(red.data());
        extra[OV1DLUTGreenProp] = reinterpret_cast<uintptr_t>(green.data());
        extra[OV1DLUTBlueProp] = reinterpret_cast<uintptr_t>(blue.data());
    } else if (c.lutType == 3) {
        lut = {3, nullptr, nullptr, nullptr, cube.data(), depth};
        extra[OV3DLUTEnabledProp] = 1;
        extra[OV3DLUTDepthProp] = depth;
        extra[OV3DLUTAddressProp] = reinterpret_cast<uintptr_t>(cube.data());
    }

    // Eight words for each pixel: x, y, then the six components. The fill value can never equal a
    // column number here, so a pixel the kernel did not reach fails the position check.
    std::vector<uint32_t> recorded(size_t(c.width) * height * 8, 0xFFFFFFFF);
    const FrameGeometry geometry{c.width, height, rowBytes, bits, c.colorSpace, c.slices};
    auto runner = compileRunner(productKernelPath(format.mainModule), {{"TestRecord", "TestRecord(t)", recorded.data(), {}}},
                                geometry, extra);
    // compileRunner returns a runner even after a failed step, so this stops the case before an
    // uncompiled one is run.
    ASSERT_TRUE(runner->isCompiled()) << runner->errorText().toStdString();
    runWholeFrame(*runner, frame.data(), c.slices);

    const auto expected = reference::decode(codec, frame.data(), c.width, height, rowBytes, c.colorSpace, lut);
    ASSERT_EQ(expected.size(), size_t(c.width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const uint32_t* r = &recorded[(size_t(y) * size_t(c.width) + size_t(x)) * 8];
            const reference::Pixel got{r[2], r[3], r[4], r[5], r[6], r[7]};
            const reference::Pixel& want = expected[size_t(y) * size_t(c.width) + size_t(x)];
            ASSERT_EQ(r[0], uint32_t(x));
            ASSERT_EQ(r[1], uint32_t(y));
            ASSERT_EQ(got, want) << format.code << " pixel (" << x << ", " << y << ") got Y" << got.Y << " Cb" << got.Cb
                                 << " Cr" << got.Cr << " R" << got.R << " G" << got.G << " B" << got.B << ", want Y"
                                 << want.Y << " Cb" << want.Cb << " Cr" << want.Cr << " R" << want.R << " G" << want.G
                                 << " B" << want.B;
        }
    }
}

} // namespace

TEST(MainModules, EveryFormatDecodesLikeTheReference)
{
    // Odd widths and widths that end inside a v210 group of six; 203 columns also span three of the
    // bands the main modules walk a slice in, the last one partial. The alert engine's walk: one
    // slice and several, each walked whole, two of them wider than a band, each frame ending on a
    // partial step.
    const DecodeCase cases[] = {
        {12, 1, 1, 0},
        {13, 2, 3, 0},
        {7, 1, 2, 1},
        {11, 2, 1, 3},
        {48, 1, 4, 0},
        {203, 2, 3, 1},
        {203, 1, 2, 3},
        {203, 2, 1, 0, OVEngineAlert},
        {203, 1, 3, 0, OVEngineAlert},
        {502, 2, 2, 1, OVEngineAlert},
        {13, 2, 2, 0, OVEngineAlert},
    };
    for (const Format& format : kFormats)
        for (const DecodeCase& c : cases) {
            SCOPED_TRACE(testing::Message() << format.code << " width " << c.width << " colour space " << c.colorSpace
                                            << " slices " << c.slices << " LUT " << c.lutType << " engine " << c.engine);
            // A fatal check inside the helper returns only from the helper, so the remaining
            // combinations of the nine formats and eleven cases still run. The trace above tells
            // which one failed.
            expectMainModuleMatchesReference(format, c);
        }
}

// Tests the reference decoder itself against known colours. The comparison above shows only that
// the two decoders agree, which they would also do if they shared a mistake.
TEST(MainModules, KnownColoursDecodeToKnownCodes)
{
    // 2vuy white and black at Rec. 709, and the 601 red bar.
    const uint8_t frame[] = {128, 235, 128, 16, 90, 81, 240, 81};
    // The bytes come as Cb, Y, Cr, Y, so the first four hold a white and a black pixel sharing
    // neutral chroma of 128. Colour space 2 selects Rec. 709.
    const auto pixels = reference::decode(FourCC("2vuy"), frame, 4, 1, 8, 2);
    EXPECT_EQ(pixels[0], (reference::Pixel{235, 128, 128, 255, 255, 255}));
    EXPECT_EQ(pixels[1], (reference::Pixel{16, 128, 128, 0, 0, 0}));
    // Skips the first pair and decodes the second as a two-pixel row of its own, now with colour
    // space 1 for Rec. 601.
    const auto red = reference::decode(FourCC("2vuy"), frame + 4, 2, 1, 4, 1);
    EXPECT_GE(red[0].R, 254u) << "8-bit codes of the red bar are rounded";
    EXPECT_LE(red[0].G, 1u);
    EXPECT_LE(red[0].B, 1u);
}
