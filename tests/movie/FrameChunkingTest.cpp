// The constant frame-size table.

#include "foundation/FourCC.h"
#include "recording/movie/VideoFrameChunking.h"

#include <gtest/gtest.h>

TEST(VideoFrameChunking, LooksUpByCodecSizeAndTimeScale)
{
    const VideoFrameChunking table;
    EXPECT_EQ(table.formatArray().size(), 78);
    struct Case {
        const char* codec;
        int width;
        int height;
        long timescale;
        int expected;
    };
    const Case cases[] = {
        {"dvc ", 720, 480, 30000, 120000}, {"dvcp", 720, 480, 30000, 0},     {"dvhp", 960, 720, 2997, 240000},
        {"dvhp", 960, 720, 3000, 0},       {"dvhp", 960, 720, 30000, 0},     {"dvhq", 960, 720, 2500, 288000},
        {"dvhq", 960, 720, 25000, 0},      {"mx3p", 720, 576, 2500, 150528}, {"mx3p", 720, 576, 25, 0},
        {"mx3n", 720, 486, 12345, 125440}, {"apcn", 1920, 1080, 600, 688128}, {"apch", 1920, 1080, 600, 1032192},
        {"apch", 720, 480, 600, 0},        {"avc1", 1920, 1080, 600, 0},     {"2vuy", 1920, 1080, 30000, 4147200},
        // Whole 1080 'v210' frames: 5120-byte rows at 1920 pixels, 3840-byte rows at 1440.
        {"v210", 1920, 1080, 30000, 5529600}, {"v210", 1440, 1080, 25, 4147200}, {"v210", 720, 486, 30000, 933120},
    };
    for (const auto& c : cases) {
        char code[5] = {c.codec[0], c.codec[1], c.codec[2], c.codec[3], 0};
        EXPECT_EQ(table.getFrameSizeForCodec(FourCC(code), c.width, c.height, c.timescale), c.expected)
            << c.codec << " " << c.width << "x" << c.height << " @" << c.timescale;
    }
}

TEST(VideoFrameChunking, OnlyTrulyConstantCodecsGetAReservationSize)
{
    const VideoFrameChunking table;
    // ProRes frames vary around their table size: no reservation may be made for them.
    EXPECT_EQ(table.getConstantFrameSizeForCodec(FourCC("apcn"), 1920, 1080, 600), 0);
    EXPECT_EQ(table.getConstantFrameSizeForCodec(FourCC("icod"), 1920, 1080, 600), 0);
    EXPECT_EQ(table.getConstantFrameSizeForCodec(FourCC("2vuy"), 1920, 1080, 30000), 4147200);
    // DVCPRO HD 1080i50: 1440 wide, 576000 bytes, as the DV encoder writes it.
    EXPECT_EQ(table.getConstantFrameSizeForCodec(FourCC("dvh5"), 1440, 1080, 2500), 576000);
}
