// Every recording codec is encoded from '2vuy' pictures and its output decoded again by FFmpeg.

#include "CodecFixtures.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFCodedFrameInfo.h"
#include "foundation/KTMFPixelConverter.h"
#include "foundation/KTMFVideoEncoder.h"
#include "foundation/KTStringHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What one encodeFrames run leaves behind. The packets are in emission order while the sources are
// in display order, so with B frames the same index in both need not mean the same picture.
struct EncodeResult {
    std::vector<KTMFEncodedPacket> packets;
    std::vector<KTMFFramePtr> sources; // the planar pictures the '2vuy' buffers were made from
    QList<QByteArray> sps, pps;
    int codedWidth = 0, codedHeight = 0;
};

// Runs the whole life of one encoder: create it, encode `count` test pictures, flush, then read
// its parameter sets and coded size. If creation fails, the failure is recorded and an empty
// result comes back, so a caller has to check the packet count before it indexes anything.
EncodeResult encodeFrames(KTMFEncoderSettings settings, int count, int width, int height)
{
    EncodeResult result;
    QString error;
    // The callback writes into `result`, which is declared before the encoder and therefore
    // outlives it.
    auto encoder = KTMFVideoEncoder::create(
        settings, [&](KTMFEncodedPacket& p) { result.packets.push_back(std::move(p)); }, &error);
    if (!encoder) {
        ADD_FAILURE() << qPrintable(error);
        return result;
    }
    KTMFPixelConverter converter;
    // '2vuy' stores two bytes per pixel, so a width of 1920 gives rows of 3840 bytes.
    const int rowBytes = width * 2;
    std::vector<uint8_t> pixels(size_t(rowBytes) * height);
    // One buffer serves every picture and is overwritten on the next turn, which relies on encode
    // taking what it needs before it returns.
    for (int i = 0; i < count; ++i) {
        KTMFFramePtr picture = fixtures::testPicture(AV_PIX_FMT_YUV422P, width, height, i);
        converter.frameToPacked(*picture, FourCC("2vuy"), width, height, pixels.data(), rowBytes);
        EXPECT_TRUE(encoder->encode(pixels.data(), rowBytes, FourCC("2vuy"), width, height, i * settings.frameDuration,
                                    settings.frameDuration));
        result.sources.push_back(std::move(picture));
    }
    // Drains the pictures an encoder holds back for reordering. Without it the packet count could
    // fall short of the number of pictures.
    encoder->flush();
    result.sps = encoder->sequenceParameterSets();
    result.pps = encoder->pictureParameterSets();
    result.codedWidth = encoder->codedWidth();
    result.codedHeight = encoder->codedHeight();
    return result;
}

// The QByteArray constructor copies the bytes, so the result does not depend on the packets
// staying alive.
std::vector<QByteArray> bytesOf(const std::vector<KTMFEncodedPacket>& packets)
{
    std::vector<QByteArray> out;
    for (const auto& p : packets)
        out.emplace_back(reinterpret_cast<const char*>(p.packet->data), p.packet->size);
    return out;
}

// One row of the codec table. The PSNR floor is in decibels and applies only when the coded size
// equals the picture size.
struct CodecCase {
    const char* name;
    uint32_t codec;
    AVCodecID decoder;
    int width, height, timeScale, frameDuration;
    bool interlaced;
    double minimumPSNR;
};

class RecordingCodecs : public ::testing::TestWithParam<CodecCase> {};

// Encodes eight pictures, decodes the packets with FFmpeg and compares one picture with its
// source. The count assertions guard the fixed index 3 used at the end.
TEST_P(RecordingCodecs, EncodesWhatFFmpegDecodesBack)
{
    const CodecCase c = GetParam();
    KTMFEncoderSettings settings;
    settings.codec = c.codec;
    settings.width = c.width;
    settings.height = c.height;
    settings.timeScale = c.timeScale;
    settings.frameDuration = c.frameDuration;
    settings.interlaced = c.interlaced;
    const int count = 8;
    EncodeResult result = encodeFrames(settings, count, c.width, c.height);
    ASSERT_EQ(result.packets.size(), size_t(count));

    // Presentation times may step back where B frames are reordered, but decode times must rise
    // strictly.
    for (size_t i = 1; i < result.packets.size(); ++i)
        EXPECT_GT(result.packets[i].dts, result.packets[i - 1].dts) << "decode times rise in emission order";

    // The H.264 samples hold length-prefixed units, so the decoder needs the parameter sets
    // separately as an avcC record.
    std::vector<KTMFFramePtr> decoded = fixtures::decode(c.decoder, bytesOf(result.packets), KTMFH264ParameterSets::avcCRecord(result.sps, result.pps));
    ASSERT_EQ(decoded.size(), size_t(count));
    // PSNR compares pixel by pixel, so it is skipped when the encoder coded another size. The
    // source is first converted to the decoder's pixel format so that both first planes have the
    // same layout.
    if (result.codedWidth == c.width && result.codedHeight == c.height) {
        KTMFFramePtr reference = fixtures::convert(*result.sources[3], AVPixelFormat(decoded[3]->format));
        EXPECT_GT(fixtures::psnrFirstPlane(*reference, *decoded[3]), c.minimumPSNR);
    }
}

// The floors follow the data rate: the ProRes rows rise from 30 for 'apco' through 35 and 38 to 40
// for 'apch'.
INSTANTIATE_TEST_SUITE_P(
    Codecs, RecordingCodecs,
    ::testing::Values(CodecCase{"ProResProxy", FourCC("apco"), AV_CODEC_ID_PRORES, 1920, 1080, 30000, 1001, false, 30},
                      CodecCase{"ProResLT", FourCC("apcs"), AV_CODEC_ID_PRORES, 1920, 1080, 30000, 1001, false, 35},
                      CodecCase{"ProRes422", FourCC("apcn"), AV_CODEC_ID_PRORES, 1920, 1080, 25000, 1000, true, 38},
                      CodecCase{"ProResHQ", FourCC("apch"), AV_CODEC_ID_PRORES, 1920, 1080, 24000, 1001, false, 40},
                      CodecCase{"ProRes4444", FourCC("ap4h"), AV_CODEC_ID_PRORES, 1280, 720, 50000, 1000, false, 40},
                      CodecCase{"DNxHD1080i", FourCC("dnxH"), AV_CODEC_ID_DNXHD, 1920, 1080, 25000, 1000, true, 35},
                      CodecCase{"DNxHD720", FourCC("AVdn"), AV_CODEC_ID_DNXHD, 1280, 720, 60000, 1001, false, 35},
                      CodecCase{"DV25NTSC", FourCC("dvc "), AV_CODEC_ID_DVVIDEO, 720, 480, 30000, 1001, true, 30},
                      CodecCase{"DV25PAL", FourCC("dvcp"), AV_CODEC_ID_DVVIDEO, 720, 576, 25000, 1000, true, 30},
                      CodecCase{"DV50", FourCC("dv5n"), AV_CODEC_ID_DVVIDEO, 720, 480, 30000, 1001, true, 30},
                      CodecCase{"DVCProHD", FourCC("dvh5"), AV_CODEC_ID_DVVIDEO, 1440, 1080, 25000, 1000, true, 30},
                      CodecCase{"HDV1080i", FourCC("hdv3"), AV_CODEC_ID_MPEG2VIDEO, 1440, 1080, 25000, 1000, true, 30},
                      CodecCase{"XDCAMEX", FourCC("xdv7"), AV_CODEC_ID_MPEG2VIDEO, 1920, 1080, 25000, 1000, false, 30},
                      CodecCase{"IMX50", FourCC("mx5p"), AV_CODEC_ID_MPEG2VIDEO, 720, 608, 25000, 1000, true, 30},
                      CodecCase{"H264", FourCC("avc1"), AV_CODEC_ID_H264, 640, 360, 30000, 1001, false, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// Sixteen pictures are enough here to give at least two key frames, so a GOP that begins after
// another one can be examined. Each packet is sorted as key, B or predicted by its flags, and an
// unknown value fails in the last branch.
TEST(VideoEncoder, MPEG2FlagsInTheMovieFileNumbering)
{
    KTMFEncoderSettings settings{FourCC("hdv3"), 1440, 1080, 25000, 1000, true};
    EncodeResult result = encodeFrames(settings, 16, 1440, 1080);
    ASSERT_EQ(result.packets.size(), 16u);
    int keys = 0, predicted = 0, bidirectional = 0;
    for (const auto& p : result.packets) {
        if (p.key) {
            ++keys;
            EXPECT_TRUE(p.sampleFlags == 0 || p.sampleFlags == 0x10000) << p.sampleFlags;
        } else if (p.sampleFlags == 0x8000001) {
            ++bidirectional;
            // A B frame is shown as soon as it is decoded, so it has no display offset.
            EXPECT_EQ(p.displayOffset, 0);
        } else {
            EXPECT_EQ(p.sampleFlags, 0x1u);
            ++predicted;
        }
    }
    EXPECT_GE(keys, 2);
    EXPECT_GT(predicted, 0);
    EXPECT_GT(bidirectional, 0);
    // The second GOP's key frame has leading B frames that need the first GOP: open.
    EXPECT_EQ(result.packets.front().sampleFlags, 0u);
    // The search starts at 1 because the first packet has no earlier GOP to depend on and was
    // already required to be 0.
    bool sawOpen = false;
    for (size_t i = 1; i < result.packets.size(); ++i)
        sawOpen |= result.packets[i].sampleFlags == 0x10000;
    EXPECT_TRUE(sawOpen);
}

// The parameter sets are expected once each on the encoder, and the sample must consist of whole
// units.
TEST(VideoEncoder, H264CarriesParameterSetsAndLengthPrefixedUnits)
{
    KTMFEncoderSettings settings{FourCC("avc1"), 320, 240, 30000, 1001, false};
    EncodeResult result = encodeFrames(settings, 5, 320, 240);
    ASSERT_EQ(result.sps.size(), 1);
    ASSERT_EQ(result.pps.size(), 1);
    ASSERT_FALSE(result.packets.empty());
    // Walk the first sample's length-prefixed units to its end exactly.
    const AVPacket* first = result.packets.front().packet.get();
    int pos = 0, units = 0;
    while (pos + 4 <= first->size) {
        // The length is big-endian: bytes 0, 0, 0, 26 give 26, and the position moves on by 30. A
        // wrong length would leave the position short of the end or past it, and the check after
        // the loop fails in both cases.
        const int len = first->data[pos] << 24 | first->data[pos + 1] << 16 | first->data[pos + 2] << 8 | first->data[pos + 3];
        pos += 4 + len;
        ++units;
    }
    EXPECT_EQ(pos, first->size);
    EXPECT_GE(units, 1);
}

// A single picture is enough, since encodeFrames flushes before the packet is looked at.
TEST(VideoEncoder, DNxPacketsCarryTheirCompressionId)
{
    KTMFEncoderSettings settings{FourCC("dnxM"), 1920, 1080, 25000, 1000, true};
    EncodeResult result = encodeFrames(settings, 1, 1920, 1080);
    ASSERT_EQ(result.packets.size(), 1u);
    EXPECT_EQ(result.packets[0].dnxCompressionId, 1242); // 1080i 8-bit 120 Mbit/s
    EXPECT_TRUE(result.packets[0].dnxInterlaced);
}

// The packet callback is left empty because creation must fail before there is anything to
// deliver. The first case also needs an error text that names the codec.
TEST(VideoEncoder, NamesWhatItCannotEncode)
{
    QString error;
    EXPECT_EQ(KTMFVideoEncoder::create({FourCC("icod"), 1920, 1080, 25000, 1000, false}, {}, &error), nullptr);
    EXPECT_TRUE(error.contains("AIC") || error.contains("Intermediate")) << qPrintable(error);
    EXPECT_EQ(KTMFVideoEncoder::create({FourCC("dnxL"), 720, 576, 25000, 1000, false}, {}, &error), nullptr);
}

} // namespace

// Live ProRes takes use FFmpeg's fast `prores` encoder, whose data rate follows the profile alone;
// a quality chosen in the compression dialog takes `prores_ks`, whose quantiser it sets. Both must
// show in the bytes: a higher profile or quality writes more of them.
TEST(VideoEncoder, ProResDataRateFollowsTheProfileOrTheChosenQuality)
{
    const int width = 1280, height = 720, count = 3;
    const int rowBytes = width * 2;
    std::vector<uint8_t> pixels(size_t(rowBytes) * height);
    // A fixed seed makes the noise the same in every run, so the sizes can be compared between
    // encoders. The top byte of the state is used because the low bits of such a generator repeat
    // quickly, and the result stays between 64 and 191, inside the video range.
    uint32_t state = 12345;
    for (uint8_t& byte : pixels) { // a detailed picture: the rate control has work to do
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(64 + (state >> 24) % 128);
    }
    // A quality of -1 stands for no choice and expects the fast encoder; values from 0 up expect
    // the other one.
    struct Case {
        uint32_t codec;
        int quality;
        const char* encoder;
    };
    // Returns the total size of three encoded copies of the same picture. If no encoder can be
    // made it returns 0, which also fails the comparison below, since 0 is not greater than 0.
    const auto bytesFor = [&](const Case& c) {
        KTMFEncoderSettings settings{c.codec, width, height, 60000, 1001};
        settings.quality = c.quality;
        size_t bytes = 0;
        int packets = 0;
        QString error;
        auto encoder = KTMFVideoEncoder::create(
            settings, [&](KTMFEncodedPacket& p) { bytes += size_t(p.packet->size), ++packets; }, &error);
        if (!encoder) {
            ADD_FAILURE() << qPrintable(error);
            return bytes;
        }
        EXPECT_STREQ(encoder->profile().encoderName, c.encoder);
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(encoder->encode(pixels.data(), rowBytes, FourCC("2vuy"), width, height, i * 1001, 1001));
        encoder->flush();
        EXPECT_EQ(packets, count);
        return bytes;
    };
    // Rising data rate in each group.
    const std::vector<std::vector<Case>> groups = {
        {{FourCC("apco"), -1, "prores"}, {FourCC("apcs"), -1, "prores"}, {FourCC("apcn"), -1, "prores"},
         {FourCC("apch"), -1, "prores"}},
        {{FourCC("apcn"), 0, "prores_ks"}, {FourCC("apcn"), 512, "prores_ks"}, {FourCC("apcn"), 1023, "prores_ks"}},
    };
    // The comparison starts afresh for each group, because sizes from two different encoders have
    // no fixed order.
    for (const auto& group : groups) {
        size_t previous = 0;
        for (const Case& c : group) {
            const size_t bytes = bytesFor(c);
            // Each step must add more than a tenth: after 1000000 bytes the next case needs over
            // 1100000. The first case only has to be larger than 0.
            EXPECT_GT(bytes, previous + previous / 10) << qPrintable(StringFromFourCC(c.codec)) << " quality " << c.quality;
            previous = bytes;
        }
    }
}
