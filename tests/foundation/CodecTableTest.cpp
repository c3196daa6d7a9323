/*
 * Pins the codec table and the functions that answer from it, mostly through lists of cases with
 * literal expected results. Lookups go from a family, a frame format and a rate to a codec, from a
 * codec to a frame format, and from picture sizes to format codes. When an exact match fails some
 * lookups fall back to a looser one and say so in the log, so the fixture captures log lines and
 * the cases compare them along with the result. Further cases cover the FFmpeg codec and pixel
 * format for a code, and the aperture, aspect, colour and field values derived from a video
 * description.
 */
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFCodecMap.h"
#include "foundation/KTMFCodecTable.h"
#include "foundation/KTMFVideoDescription.h"

#include <gtest/gtest.h>

#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <ostream>

// Lets GoogleTest show a QString as text when a comparison fails. GoogleTest finds it by
// argument-dependent lookup, so it must stand in the global namespace beside QString and not in
// the unnamed one below.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using VD = KTMFVideoDescription;

// The parameter is an array of five chars, so a literal without exactly four characters does not
// compile. The result is signed because the description functions take their codes as int32_t,
// while the table rows hold uint32_t.
int32_t code(const char (&text)[5])
{
    return int32_t(FourCC(text));
}

// The code of a four-character string held in a table of cases.
uint32_t fcc(const char* text)
{
    // The first character goes into the top byte, so "apcn" becomes 0x6170636E. Going through
    // uint8_t keeps a char above 0x7F from spreading its sign over the higher bytes. Exactly four
    // characters must be readable at the pointer.
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// Captures the log, so each case can tell which fallback fired.
class CodecTable : public ::testing::Test {
protected:
    // The sink drops everything up to the first space of a line and keeps the message, so the
    // cases compare only the wording. Sink and level reader are in place before initialize() runs.
    void SetUp() override
    {
        KTLogging::setSink([this](int, const QString& line) { lines << line.section(' ', 1); });
        KTLogging::setLevelReader([] { return 0; });
        KTLogging::initialize();
    }
    // The sink holds a pointer to this fixture. It has to be removed here, since a line logged
    // after the fixture is gone would write into a dead object.
    void TearDown() override
    {
        KTLogging::setSink({});
        KTLogging::setLevelReader({});
    }
    // Returns what was logged since the last call and empties the list, so each check sees only
    // its own lines. Two lines come out as "a|b" and cannot pass for one expected message; an
    // empty result means nothing was logged.
    QString takeLog()
    {
        const QString joined = lines.join('|');
        lines.clear();
        return joined;
    }
    // Filled by the sink, emptied by takeLog().
    QStringList lines;
};

TEST_F(CodecTable, RowsStandInTheirOrder)
{
    const auto rows = KTMFCodecTable();
    // Fatal on a mismatch, because the cited rows below index up to 118 without a check of their
    // own.
    ASSERT_EQ(rows.size(), 119u);
    struct Cited {
        size_t row;
        const char* family;
        const char* codec;
        uint32_t rate;
        const char* format;
    };
    // Sample rows from the first to the last; a row inserted or moved between them shifts those
    // behind it and fails here. The order matters to any search that takes the first row that
    // fits. A rate of 0 or a null format stands for a row that names none, and null is compared as
    // 0.
    const Cited cited[] = {
        {0, "dv**", "dvc ", FourCC("f60i"), "7480"}, {9, "dv**", "dvcp", FourCC("f50i"), "075a"},
        {48, "????", "icod", 0, "fsqr"},             {49, "ap**", "ap4h", 0, "fsqr"},
        {68, "xde*", "xdv9", FourCC("f60p"), "1207"}, {106, "mp2*", "xdv9", FourCC("f60p"), "1910"},
        {107, "avc*", "H264", 0, nullptr},            {118, "????", "2vuy", 0, nullptr},
    };
    for (const Cited& c : cited) {
        const KTMFCodecTableRow& row = rows[c.row];
        EXPECT_EQ(row.family, fcc(c.family)) << c.row;
        EXPECT_EQ(row.codec, fcc(c.codec)) << c.row;
        EXPECT_EQ(row.frameRate, c.rate) << c.row;
        EXPECT_EQ(row.frameFormat, c.format ? fcc(c.format) : 0u) << c.row;
    }
    for (const KTMFCodecTableRow& row : rows) {
        const bool knownFamily = VD::isCodecFamily(row.family) || row.family == FourCC("avc*") ||
                                 row.family == FourCC("????");
        EXPECT_TRUE(knownFamily);
        EXPECT_TRUE(VD::isCodecType(row.codec));
    }
    EXPECT_FALSE(VD::isCodecFamily(FourCC("avc*")));
    // 'hdv2' counts as a member of the 'mp2*' family too, so membership is not settled by the
    // first letters of a code.
    EXPECT_TRUE(VD::isCodec(FourCC("hdv2"), code("mp2*")));
    EXPECT_FALSE(VD::isCodec(FourCC("dvcp"), code("hdv*")));
}

TEST_F(CodecTable, ChoosesACodecThroughTheFivePasses)
{
    struct Case {
        const char* family;
        int32_t format;
        int32_t rate;
        bool resize;
        int32_t codec;
        const char* log;
    };
    // The log text tells which pass found the codec. Full-width 1910 at f60i has no match in
    // 'hdv*' unless resizing is allowed; then the 1440-wide 'hdv2' is taken on width alone. The
    // same source at f60p gives 'hdv8', so the rate still counts in that pass. The 'dv**' case
    // must change the height as well. The 'ap**' case matches only when the rate is ignored, and
    // 'mx**' finds nothing even with resizing and returns 0.
    const Case cases[] = {
        {"dv**", code("748a"), code("f30p"), false, code("dvc "), ""},
        {"dv**", code("075a"), 0, false, code("dvcp"), ""},
        {"hdv*", code("1410"), code("f50i"), false, code("hdv3"), ""},
        {"xde*", code("1207"), 0, false, code("xdv9"), ""},
        {"hdv*", code("1910"), code("f60i"), false, 0, "no match found"},
        {"hdv*", code("1910"), code("f60i"), true, code("hdv2"), "found match based on resized width"},
        {"hdv*", code("1910"), code("f60p"), true, code("hdv8"), "found match based on resized width"},
        {"dv**", code("1910"), code("f25p"), true, code("dvcp"), "found match based on resized width + height"},
        {"ap**", code("1910"), code("f60i"), true, code("ap4h"),
         "found match based on resized width + height and unknown framerate"},
        {"mx**", code("0705"), code("f50i"), true, 0, "no match found"},
    };
    for (const Case& c : cases) {
        const int32_t family = int32_t(fcc(c.family));
        EXPECT_EQ(VD::chooseFourCCforCodecFamily(family, c.format, c.rate, c.resize), c.codec) << c.family;
        // Taking the log in each round also clears it, so a message cannot leak into the next
        // case.
        EXPECT_EQ(takeLog(), QString::fromLatin1(c.log)) << c.family;
    }
}

TEST_F(CodecTable, FrameFormatClosestToTheSource)
{
    struct Case {
        int32_t codec;
        int32_t source;
        int32_t format;
        const char* log;
    };
    // 'apcn' takes the source format as it is, even an unusual one, whereas 'hdv2' turns 1910 into
    // its own 1410 and logs the change. 'dvc ' changes 0705 to 7480 without a message. Codec 0
    // gives 0 silently, but an unknown code gives 0 with a message.
    const Case cases[] = {
        {code("apcn"), code("1207"), code("1207"), ""},
        {code("apcn"), code("3821"), code("3821"), ""}, // any size
        {code("hdv2"), code("1910"), code("1410"), "found match based on resized width"},
        {code("dvc "), code("0705"), code("7480"), ""},
        {code("icod"), code("2010"), code("2010"), ""},
        {0, code("1910"), 0, ""},
        {code("zzzz"), code("1910"), 0, "couldn't find frameformat for codec 'zzzz'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VD::frameFormatForVideoCodec(c.codec, c.source), c.format) << c.codec;
        EXPECT_EQ(takeLog(), QString::fromLatin1(c.log)) << c.codec;
    }
    // With no source given, the codec's own format comes back.
    EXPECT_EQ(VD::frameFormatForVideoCodec(code("hdv2")), code("1410"));
    EXPECT_EQ(VD::frameFormatForVideoCodec(0x01020304), 0);
    // Bytes that cannot be printed appear in the message as '$' and two hex digits. The comparison
    // is with the whole log, so it also shows that the lookup for 'hdv2' above logged nothing.
    EXPECT_EQ(takeLog(), QStringLiteral("couldn't find frameformat for codec '$01$02$03$04'"));
    EXPECT_EQ(VD::videoFrameRateForVideoCodec(code("hdv2")), code("f60i"));
    // 0 is the answer both for a codec without a fixed rate and for an unknown one. Unlike the
    // format lookup, this one logs nothing in either case.
    EXPECT_EQ(VD::videoFrameRateForVideoCodec(code("apcn")), 0);
    EXPECT_EQ(VD::videoFrameRateForVideoCodec(code("zzzz")), 0);
    EXPECT_EQ(takeLog(), QString());
}

TEST_F(CodecTable, FrameFormatSizesAndNames)
{
    // Encoded and display sizes differ where pixels are not square: 1410 stores 1440 columns and
    // is shown 1920 wide.
    EXPECT_EQ(VD::getEncodedWidthForFrameFormat(code("1410")), 1440);
    EXPECT_EQ(VD::getEncodedHeightForFrameFormat(code("0907")), 720);
    EXPECT_EQ(VD::getDisplayWidthForFrameFormat(code("1410")), 1920);
    EXPECT_EQ(VD::getDisplayHeightForFrameFormat(code("1210")), 1080);
    EXPECT_EQ(VD::getAspectRatioForFrameFormat(code("748a")), 2);
    EXPECT_EQ(VD::getAspectRatioForFrameFormat(code("2010")), 0);
    EXPECT_EQ(VD::getDisplayNameForFrameFormat(code("2010")), QStringLiteral("2048x1080 16x9"));
    EXPECT_EQ(takeLog(), QString());

    // Format 0 gives -1 without a message, while a nonzero code with no known size gives -1 and
    // logs it. The failure values differ by function: -1 for a size, 0 for the aspect ratio and
    // "Unknown" for the name. An aspect of 0 does not prove a code unknown, since 2010 has a name
    // and sizes and gives 0 too.
    EXPECT_EQ(VD::getEncodedWidthForFrameFormat(0), -1);
    EXPECT_EQ(VD::getEncodedHeightForFrameFormat(0), -1);
    EXPECT_EQ(takeLog(), QString());
    EXPECT_EQ(VD::getEncodedWidthForFrameFormat(code("fsqr")), -1);
    EXPECT_EQ(takeLog(), QStringLiteral("couldn't find encoded width for frameformat 'fsqr'"));
    EXPECT_EQ(VD::getEncodedHeightForFrameFormat(code("f169")), -1);
    EXPECT_EQ(takeLog(), QStringLiteral("couldn't find encoded height for frameformat 'f169'"));
    EXPECT_EQ(VD::getDisplayWidthForFrameFormat(code("fsqr")), -1);
    EXPECT_EQ(VD::getAspectRatioForFrameFormat(code("fsqr")), 0);
    EXPECT_EQ(VD::getDisplayNameForFrameFormat(code("fsqr")), QStringLiteral("Unknown"));

    // The interlaced codes count fields, two to a frame: f50i gives 25 frames a second and f60i
    // gives 29.97. A rate of 0 falls back to 29.97, so a caller cannot tell an unset rate from the
    // result.
    EXPECT_DOUBLE_EQ(VD::framesPerSecondForVideoFrameRate(code("f60i")), 29.97);
    EXPECT_DOUBLE_EQ(VD::framesPerSecondForVideoFrameRate(code("f50i")), 25.0);
    EXPECT_DOUBLE_EQ(VD::framesPerSecondForVideoFrameRate(code("f239")), 23.976);
    EXPECT_DOUBLE_EQ(VD::framesPerSecondForVideoFrameRate(0), 29.97);
}

TEST_F(CodecTable, FrameFormatFromASize)
{
    struct Case {
        int32_t w, h, dw, dh;
        int32_t format;
    };
    // The display size decides between formats that store the same pixels: 720 by 480 shown as 720
    // by 540 is 1.33 and gives 7480, while 853 by 480 is 1.78 and gives 748a. For the same reason
    // 3840 by 2160 gives 3821 only when its display ratio is not 16:9, as with 2000 lines (1.92).
    // A display height of 0 must give 0 and not a division.
    const Case cases[] = {
        {720, 480, 720, 540, code("7480")},
        {720, 480, 853, 480, code("748a")},
        {640, 480, 640, 480, code("6480")},
        {720, 480, 720, 480, code("7480")},    // 1.5 counts as 4:3
        {720, 576, 768, 576, code("0705")},
        {720, 576, 1024, 576, code("075a")},
        {960, 720, 1280, 720, code("0907")},
        {1440, 1080, 1920, 1080, code("1410")},
        {1280, 1080, 1920, 1080, code("1210")},
        {1920, 1080, 1920, 1080, code("1910")},
        {2048, 1080, 2048, 1080, code("2010")},
        {2048, 1556, 2048, 1556, code("2015")},
        {3840, 2160, 3840, 2160, code("f169")}, // 16:9 is tested before the 4K sizes
        {4096, 2160, 4096, 2160, code("4021")},
        {3840, 2160, 3840, 2000, code("3821")},
        {800, 600, 800, 600, code("f43 ")},
        {720, 486, 720, 486, 0}, // the table's own display sizes do not map back
        {720, 576, 720, 576, 0},
        {720, 480, 720, 0, 0},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VD::getFrameFormatForWidth(c.w, c.h, c.dw, c.dh), c.format) << c.w << "x" << c.h << " " << c.dw << "x" << c.dh;
}

TEST_F(CodecTable, EveryTableCodecHasANameAndAnFFmpegCodec)
{
    for (const KTMFCodecTableRow& row : KTMFCodecTable()) {
        // A single space is the name returned for an unknown code, as the 'zzzz' check below
        // shows, so a row without a name would give it.
        EXPECT_NE(VD::codecNameAsStringForFourCC(row.codec), QStringLiteral(" ")) << row.codec;
        const AVCodecID id = KTMFCodecIdForFourCC(row.codec);
        // Stops at the first code with no codec id, since looking up a decoder for "none" would
        // say nothing more. The decoder check depends on the FFmpeg build in use, which must
        // include a decoder for every row.
        ASSERT_NE(id, AV_CODEC_ID_NONE) << row.codec;
        EXPECT_NE(avcodec_find_decoder(id), nullptr) << row.codec;
    }
    EXPECT_EQ(VD::codecNameAsStringForFourCC(FourCC("dnxH")), VD::codecNameAsStringForFourCC(FourCC("AVdn")));
    EXPECT_EQ(VD::codecNameAsStringForFourCC(FourCC("zzzz")), QStringLiteral(" "));
    VD description;
    description.setCodec(FourCC("apcn"));
    EXPECT_EQ(description.codecNameAsString(), VD::codecNameAsStringForFourCC(FourCC("apcn")));
}

TEST_F(CodecTable, FourCCsMapToFFmpegCodecsAndPixelFormats)
{
    struct Case {
        const char* fourCC;
        AVCodecID id;
        AVPixelFormat format;
    };
    // One codec id can go with several pixel formats: 'dvc ' and 'dvcp' are both DV video, but the
    // first is 4:1:1 and the second 4:2:0. The format must therefore be looked up by the code and
    // not by the id. An unknown code gives "none" for both.
    const Case cases[] = {
        {"2vuy", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_UYVY422}, {"yuvs", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422},
        {"BGRA", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGRA},    {"v210", AV_CODEC_ID_V210, AV_PIX_FMT_YUV422P10LE},
        {"r210", AV_CODEC_ID_R210, AV_PIX_FMT_GBRP10LE},    {"dvc ", AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV411P},
        {"dvcp", AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV420P},  {"hdv3", AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P},
        {"apcn", AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10LE}, {"dnxH", AV_CODEC_ID_DNXHD, AV_PIX_FMT_YUV422P},
        {"avc1", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P},     {"zzzz", AV_CODEC_ID_NONE, AV_PIX_FMT_NONE},
    };
    for (const Case& c : cases) {
        const uint32_t fourCC = fcc(c.fourCC);
        EXPECT_EQ(KTMFCodecIdForFourCC(fourCC), c.id) << c.fourCC;
        EXPECT_EQ(KTMFPixelFormatForFourCC(fourCC), c.format) << c.fourCC;
    }
    // 32 is used here as a plain number, not as four characters, and still has to map to raw
    // video.
    EXPECT_EQ(KTMFCodecIdForFourCC(32), AV_CODEC_ID_RAWVIDEO);
    // The way back works for packed layouts that have a code of their own. Planar 10-bit 4:2:2 is
    // the format of 'apcn' above, yet it returns 0, so the two functions are not inverses of each
    // other.
    EXPECT_EQ(KTMFFourCCForPixelFormat(AV_PIX_FMT_UYVY422), FourCC("2vuy"));
    EXPECT_EQ(KTMFFourCCForPixelFormat(AV_PIX_FMT_ARGB), FourCC("ARGB"));
    EXPECT_EQ(KTMFFourCCForPixelFormat(AV_PIX_FMT_YUV422P10LE), 0u); // not a layout of its own
}

// Inputs first, then the expected extensions. Cases are filled by position, so the fields must
// keep their order. When any is false the codec sets no extensions, and the expected values after
// it are left at zero and not compared.
struct ExtensionCase {
    const char* codec;
    int32_t w, h, style;
    bool any;
    int32_t encW = 0, encH = 0;
    int32_t clapW = 0, clapH = 0;
    int32_t paspH = 0, paspV = 0;
    uint16_t primaries = 0, transfer = 0, matrix = 0;
    uint8_t fieldCount = 0, fieldDetail = 0;
};

TEST_F(CodecTable, ImageDescriptionExtensionsPerCodec)
{
    // Clean aperture and pixel aspect belong together: 1440 by 1080 has 1416 clean columns at 4:3,
    // and 1416 * 4 / 3 = 1888, the same as for 1920 square pixels. 'dvh5' and 'dvhp' report the
    // full raster as their encoded width, 1920 for 1280 and 1280 for 960, but 'hdv2' keeps 1440.
    // Interlacing style 3 turns 'apcn' at 1080 lines from two fields to one, whereas 'dvh5' and
    // 'hdv2' stay at two with the same style.
    const ExtensionCase cases[] = {
        {"apcn", 1920, 1080, 0, true, 1920, 1080, 1888, 1062, 1, 1, 1, 1, 1, 2, 9},
        {"apcn", 1920, 1080, 3, true, 1920, 1080, 1888, 1062, 1, 1, 1, 1, 1, 1, 0},
        {"xdv7", 1440, 1080, 1, true, 1440, 1080, 1416, 1062, 4, 3, 1, 1, 1, 2, 9},
        {"dnxH", 1280, 720, 0, true, 1280, 720, 1248, 702, 1, 1, 1, 1, 1, 1, 0},
        {"icod", 2048, 1556, 0, true, 2048, 1556, 2048, 1556, 1, 1, 1, 1, 1, 1, 0},
        {"apch", 720, 486, 0, true, 720, 486, 1248, 702, 1, 1, 6, 1, 6, 2, 9},
        {"apch", 720, 576, 3, true, 720, 576, 720, 576, 1, 1, 6, 1, 6, 1, 0},
        {"avc1", 1440, 1080, 0, true, 1440, 1080, 1416, 1062, 4, 3, 1, 1, 1, 2, 9},
        {"avc1", 1280, 720, 0, true, 1280, 720, 1248, 702, 1, 1, 1, 1, 1, 1, 0},
        {"dvh5", 1280, 1080, 3, true, 1920, 1080, 1248, 1062, 3, 2, 1, 1, 1, 2, 9},
        {"dvhp", 960, 720, 3, true, 1280, 720, 936, 702, 4, 3, 1, 1, 1, 1, 0},
        {"hdv9", 1280, 720, 3, true, 1280, 720, 1248, 702, 1, 1, 1, 1, 1, 1, 0},
        {"hdv7", 1440, 1080, 3, true, 1440, 1080, 1416, 1062, 4, 3, 1, 1, 1, 1, 0},
        {"hdv2", 1440, 1080, 3, true, 1440, 1080, 1416, 1062, 4, 3, 1, 1, 1, 2, 9},
        {"ap4h", 1920, 1080, 0, false},
        {"dvh2", 1440, 1080, 0, false},
        {"dvc ", 720, 480, 0, false},
        {"H264", 1920, 1080, 0, false},
    };
    for (const ExtensionCase& c : cases) {
        const uint32_t codec = fcc(c.codec);
        VD description;
        description.setWidth(c.w);
        description.setHeight(c.h);
        description.setInterlacingStyle(c.style);
        KTMFImageDescription image;
        // The result is 0 even for codecs that add nothing, so a caller has to look at the image
        // description to learn whether anything was set.
        EXPECT_EQ(description.addImageDescriptionProperties(image, codec), 0);
        const std::string where = std::string(c.codec) + " " + std::to_string(c.h);
        if (!c.any) {
            EXPECT_FALSE(image.encodedWidth || image.encodedHeight || image.cleanAperture || image.pixelAspect ||
                         image.colorParameters || image.fieldInfo)
                << where;
            continue;
        }
        EXPECT_EQ(image.encodedWidth, c.encW) << where;
        EXPECT_EQ(image.encodedHeight, c.encH) << where;
        // Fatal, because the lines below dereference the optional value.
        ASSERT_TRUE(image.cleanAperture) << where;
        EXPECT_EQ(image.cleanAperture->widthN, c.clapW) << where;
        EXPECT_EQ(image.cleanAperture->heightN, c.clapH) << where;
        EXPECT_EQ(image.cleanAperture->widthD, 1) << where;
        EXPECT_EQ(image.cleanAperture->horizOffN, 0) << where;
        EXPECT_EQ(image.pixelAspect, (KTMFPixelAspect{c.paspH, c.paspV})) << where;
        EXPECT_EQ(image.colorParameters,
                  (KTMFColorParameters{FourCC("nclc"), c.primaries, c.transfer, c.matrix}))
            << where;
        EXPECT_EQ(image.fieldInfo, (KTMFFieldInfo{c.fieldCount, c.fieldDetail})) << where;
    }

    // A zero width or height is not set as an encoded size.
    VD empty;
    KTMFImageDescription image;
    empty.addImageDescriptionProperties(image, FourCC("apcn"));
    EXPECT_FALSE(image.encodedWidth);
    EXPECT_FALSE(image.encodedHeight);
    // Colour parameters do not depend on the size, so they are set even for an empty description.
    EXPECT_TRUE(image.colorParameters);
}

// A null frameFormat leaves the description's format unset, so the answer has to come from the
// codec and the size alone. Both results are pairs held in a QSizeF; for the pixel aspect, width
// and height are the two terms of the ratio.
struct WriterCase {
    const char* codec;
    int32_t w, h;
    const char* frameFormat;
    QSizeF clap;
    QSizeF pasp;
};

TEST_F(CodecTable, CleanApertureAndPixelAspectForTheMovieWriter)
{
    // DV needs the frame format, since 720 by 480 can be either shape: 7480 gives 10:11 and 748a
    // gives 40:33, which is 10:11 times 4/3. The 576-line pair works the same way, 59:54 times 4/3
    // being 118:81. The 'apcs' and 'icod' rows get their 720-wide ratios with no format set, while
    // 'avc1' and 'm2v1' at 720 by 480 give 1:1.
    const WriterCase cases[] = {
        {"apcn", 1920, 1080, nullptr, {1888, 1062}, {1, 1}},
        {"xdv2", 1440, 1080, nullptr, {1416, 1062}, {4, 3}},
        {"AVdn", 1280, 720, nullptr, {1248, 702}, {1, 1}},
        {"apcs", 720, 480, nullptr, {720, 480}, {10, 11}},
        {"apcs", 720, 486, nullptr, {1248, 702}, {10, 11}},
        {"icod", 720, 576, nullptr, {720, 576}, {59, 54}},
        {"apch", 2048, 1556, nullptr, {2048, 1556}, {1, 1}},
        {"avc1", 1440, 1080, nullptr, {1416, 1062}, {4, 3}},
        {"avc1", 720, 480, nullptr, {1248, 702}, {1, 1}},
        {"avc1", 3840, 2160, nullptr, {3840, 2160}, {1, 1}},
        {"dnxH", 1920, 1080, nullptr, {1920, 1080}, {1, 1}}, // the writer names DNxHD only as 'AVdn'
        {"dvc ", 720, 480, "7480", {720, 480}, {10, 11}},
        {"dvc ", 720, 480, "748a", {720, 480}, {40, 33}},
        {"dvpp", 720, 480, "f43 ", {720, 480}, {10, 11}},
        {"dvcp", 720, 576, "0705", {720, 576}, {59, 54}},
        {"dv5p", 720, 576, "075a", {720, 576}, {118, 81}},
        {"dvh3", 1280, 1080, nullptr, {1248, 1062}, {3, 2}},
        {"dvhq", 960, 720, nullptr, {936, 702}, {4, 3}},
        {"hdva", 1280, 720, nullptr, {1248, 702}, {1, 1}},
        {"hdv6", 1440, 1080, nullptr, {1416, 1062}, {4, 3}},
        {"m2v1", 1440, 1080, nullptr, {1440, 1080}, {4, 3}},
        {"m2v1", 720, 480, nullptr, {720, 480}, {1, 1}},
    };
    for (const WriterCase& c : cases) {
        VD description;
        description.setCodec(fcc(c.codec));
        description.setWidth(c.w);
        description.setHeight(c.h);
        if (c.frameFormat)
            description.setFrameFormat(int32_t(fcc(c.frameFormat)));
        EXPECT_EQ(description.getCleanAperatureSize(), c.clap) << c.codec << " " << c.h;
        EXPECT_EQ(description.getPixelAspectSize(), c.pasp) << c.codec << " " << c.h;
    }
}

} // namespace
