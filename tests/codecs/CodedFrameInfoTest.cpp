/*
 * Checks how details are read from coded frames: sample flags per picture kind, the id and field
 * flag in a DNx header, and H.264 parameter sets. Freshly encoded streams provide the valid input,
 * while handmade bytes and a truncated record must be refused. The H.264 test builds its second
 * input from its first result, so both layouts have to yield equal sets.
 */
#include "CodecFixtures.h"

#include "foundation/KTMFCodedFrameInfo.h"

#include <gtest/gtest.h>

namespace {

// A key picture leaves bit 0 clear, a predicted one sets it, and a bidirectional one adds
// 0x8000000 to that.
TEST(SampleFlags, MovieFileNumbering)
{
    using namespace KTMFSampleFlags;
    EXPECT_EQ(flagsFor(PictureKind::Key, false), 0u);
    EXPECT_EQ(flagsFor(PictureKind::Key, true), 0x10000u);
    EXPECT_EQ(flagsFor(PictureKind::Predicted, false), 0x1u);
    EXPECT_EQ(flagsFor(PictureKind::Bidirectional, false), 0x8000001u);
}

fixtures::EncodedStream encodeDNx(bool interlaced)
{
    return fixtures::encode("dnxhd", AV_PIX_FMT_YUV422P, 1920, 1080, {1, 25}, 1, {}, [&](AVCodecContext* c) {
        // The encoder picks its compression id from size, bit rate and interlacing, so this rate
        // decides the ids expected below.
        c->bit_rate = 120000000;
        if (interlaced)
            c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    });
}

TEST(DNxHeader, CompressionIdAndFieldsFromARealFrame)
{
    for (const bool interlaced : {true, false}) {
        const auto stream = encodeDNx(interlaced);
        ASSERT_EQ(stream.packets.size(), 1u);
        const QByteArray& frame = stream.packets[0].data;
        int32_t id = 0;
        // Starts as the opposite of the expected answer, so a reader that never writes it fails
        // the test.
        bool fields = !interlaced;
        ASSERT_TRUE(KTMFDNxHeader::read(reinterpret_cast<const uint8_t*>(frame.constData()), size_t(frame.size()), &id,
                                        &fields));
        EXPECT_EQ(id, interlaced ? 0x4DA : 0x4D5);
        EXPECT_EQ(fields, interlaced);
    }
}

TEST(DNxHeader, RefusesShortOrForeignBytes)
{
    // Begins with an MPEG-2 sequence header code; the remaining bytes are zero.
    const uint8_t notDNx[0x30] = {0, 0, 1, 0xB3};
    EXPECT_FALSE(KTMFDNxHeader::read(notDNx, sizeof notDNx, nullptr, nullptr));
    // Opens like a DNx header but ends before the compression id.
    const uint8_t cut[8] = {0, 0, 2, 0x80, 1, 2, 0, 0};
    EXPECT_FALSE(KTMFDNxHeader::read(cut, sizeof cut, nullptr, nullptr));
}

TEST(H264ParameterSets, FromAnnexBAndAvcCExtradata)
{
    // The global header flag makes the encoder put its parameter sets in extradata, where this
    // test looks for them.
    const auto stream = fixtures::encode("libx264", AV_PIX_FMT_YUV420P, 320, 240, {1, 25}, 2, {{"preset", "ultrafast"}},
                                         [](AVCodecContext* c) { c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; });
    ASSERT_FALSE(stream.extradata.isEmpty());
    QList<QByteArray> sps, pps;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.extradata.constData());
    ASSERT_TRUE(KTMFH264ParameterSets::parse(bytes, size_t(stream.extradata.size()), &sps, &pps));
    ASSERT_EQ(sps.size(), 1);
    ASSERT_EQ(pps.size(), 1);
    // The low five bits of the first byte are the NAL unit type, 7 for SPS and 8 for PPS, so the
    // start codes must already be gone.
    EXPECT_EQ(sps[0][0] & 0x1F, 7);
    EXPECT_EQ(pps[0][0] & 0x1F, 8);
    EXPECT_NE(sps[0].back(), 0) << "trailing zero bytes belong to the next start code";

    // The same sets in an avcC record come out the same.
    QByteArray avcC;
    // Version 1, then profile, compatibility and level copied from the SPS. 0xFF holds reserved
    // bits and a length size of 4 bytes, stored as 3; 0xE1 holds reserved bits and a count of one
    // SPS.
    avcC.append(char(1)).append(sps[0].mid(1, 3)).append(char(0xFF)).append(char(0xE1));
    // Lengths are 16-bit big-endian, so an SPS of 24 bytes is preceded by 00 18.
    avcC.append(char(sps[0].size() >> 8)).append(char(sps[0].size())).append(sps[0]);
    avcC.append(char(1)).append(char(pps[0].size() >> 8)).append(char(pps[0].size())).append(pps[0]);
    QList<QByteArray> sps2, pps2;
    ASSERT_TRUE(KTMFH264ParameterSets::parse(reinterpret_cast<const uint8_t*>(avcC.constData()), size_t(avcC.size()),
                                             &sps2, &pps2));
    EXPECT_EQ(sps2, sps);
    EXPECT_EQ(pps2, pps);

    // A record cut inside a parameter set is refused, leaving nothing behind.
    EXPECT_FALSE(KTMFH264ParameterSets::parse(reinterpret_cast<const uint8_t*>(avcC.constData()),
                                              size_t(avcC.size() - 3), &sps2, &pps2));
    // Both lists still held the sets from the successful parse, so a failing one must clear them
    // and also drop the SPS that precedes the cut.
    EXPECT_TRUE(sps2.isEmpty());
    EXPECT_TRUE(pps2.isEmpty());
}

} // namespace
