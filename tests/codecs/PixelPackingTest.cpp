// Our packers are checked against FFmpeg's own readers and writers of the same layouts: what we pack,
// FFmpeg's decoder of that format must read back as the planes we started from, and what FFmpeg's
// encoder of that format writes, we must unpack to its input planes.

#include "CodecFixtures.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFPixelConverter.h"
#include "foundation/KTMFPixelPacking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace KTMFPixelPacking;

// Ties our code for a layout to FFmpeg's decoder and encoder of the same layout. The name becomes
// the test's suffix, and the width is chosen for how it fills the layout's last group or row.
struct PackedCase {
    const char* name;
    uint32_t fourcc;
    AVCodecID ffmpegCodec;
    const char* ffmpegEncoder;
    int width;
};

// Plane-by-plane equality of the first `planes` planes over the visible picture.
void expectSamePlanes(const AVFrame& a, const AVFrame& b, int planes)
{
    // Sizes are taken from the first frame alone, so both frames must have the same format and
    // size. A failed assertion leaves only this function, not the test that called it.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(a.format));
    // Samples deeper than 8 bits take two bytes each, which matters for the byte count given to
    // memcmp.
    const int bytes = d->comp[0].depth > 8 ? 2 : 1;
    for (int p = 0; p < planes; ++p) {
        // Only planes 1 and 2 are subsampled, and their size rounds up: a width of 5 in 4:2:2 has
        // 3 chroma samples. Each row is compared on its own because the two frames may have
        // different line sizes and undefined bytes after the picture.
        const int w = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(a.width, d->log2_chroma_w) : a.width;
        const int h = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(a.height, d->log2_chroma_h) : a.height;
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(0, std::memcmp(a.data[p] + ptrdiff_t(a.linesize[p]) * y, b.data[p] + ptrdiff_t(b.linesize[p]) * y,
                                     size_t(w * bytes)))
                << "plane " << p << " row " << y;
    }
}

class PackedFormats : public ::testing::TestWithParam<PackedCase> {};

TEST_P(PackedFormats, FFmpegReadsWhatWePackAndWeReadWhatFFmpegPacks)
{
    const PackedCase c = GetParam();
    const int height = 6;
    const AVPixelFormat planar = KTMFPixelConverter::planarFormatFor(c.fourcc);
    KTMFFramePtr source = fixtures::testPicture(planar, c.width, height, 3);
    const int rowBytes = KTMFPixelConverter::rowBytes(c.fourcc, c.width);
    // Filled with a value other than zero, so that bytes the packer forgets to write are less
    // likely to pass for picture data.
    std::vector<uint8_t> packed(size_t(rowBytes) * height, 0xEE);

    KTMFPixelConverter converter;
    ASSERT_TRUE(converter.frameToPacked(*source, c.fourcc, c.width, height, packed.data(), rowBytes));

    // FFmpeg's decoder of the layout reads our bytes back as the source planes.
    const AVCodec* decoder = avcodec_find_decoder(c.ffmpegCodec);
    ASSERT_NE(decoder, nullptr);
    KTMFCodecContextPtr context(avcodec_alloc_context3(decoder));
    context->width = c.width;
    context->height = height;
    ASSERT_EQ(0, avcodec_open2(context.get(), decoder, nullptr));
    KTMFPacketPtr packet(av_packet_alloc());
    // The packet holds whole rows with their padding, as FFmpeg's decoder of the layout expects.
    // Each packet of these uncompressed formats is one picture, so a frame can be received
    // straight after sending, without draining.
    av_new_packet(packet.get(), int(packed.size()));
    std::memcpy(packet->data, packed.data(), packed.size());
    ASSERT_EQ(0, avcodec_send_packet(context.get(), packet.get()));
    KTMFFramePtr decoded(av_frame_alloc());
    ASSERT_EQ(0, avcodec_receive_frame(context.get(), decoded.get()));
    expectSamePlanes(*source, *decoded, 3);

    // Our unpacker reads FFmpeg's encoder output back as that encoder's input planes.
    const AVCodec* encoder = avcodec_find_encoder_by_name(c.ffmpegEncoder);
    ASSERT_NE(encoder, nullptr);
    KTMFCodecContextPtr enc(avcodec_alloc_context3(encoder));
    enc->width = c.width;
    enc->height = height;
    // The encoder's first format has to match the planar format we unpack to, since the planes are
    // compared byte for byte at the end.
    enc->pix_fmt = encoder->pix_fmts[0];
    enc->time_base = {1, 25};
    ASSERT_EQ(0, avcodec_open2(enc.get(), encoder, nullptr));
    // A different picture from the one packed above, so data left over from the first half cannot
    // make the second half pass.
    KTMFFramePtr input = fixtures::testPicture(enc->pix_fmt, c.width, height, 5);
    ASSERT_EQ(0, avcodec_send_frame(enc.get(), input.get()));
    ASSERT_EQ(0, avcodec_receive_packet(enc.get(), packet.get()));
    KTMFFramePtr unpacked(av_frame_alloc());
    unpacked->format = planar;
    unpacked->width = c.width;
    unpacked->height = height;
    ASSERT_EQ(0, av_frame_get_buffer(unpacked.get(), 0));
    // Taken from FFmpeg's packet and not from our own formula, so that its row padding is
    // respected even where ours would differ.
    const int ffmpegRowBytes = packet->size / height;
    ASSERT_TRUE(converter.packedToFrame(packet->data, ffmpegRowBytes, c.fourcc, c.width, height, *unpacked));
    expectSamePlanes(*input, *unpacked, 3);
}

// 1920 pixels fill 'v210' groups of 48 exactly, while 724 leaves 4 pixels over and so tests the
// end of a row. At 720 pixels 'r210' has 2880 bytes of picture and needs padding, which 'R10k' at
// the same width does not have.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PackedFormats,
    ::testing::Values(PackedCase{"v210_1920", FourCC("v210"), AV_CODEC_ID_V210, "v210", 1920},
                      PackedCase{"v210_odd_width", FourCC("v210"), AV_CODEC_ID_V210, "v210", 724},
                      PackedCase{"r210_padded_rows", FourCC("r210"), AV_CODEC_ID_R210, "r210", 720},
                      PackedCase{"R10k", FourCC("R10k"), AV_CODEC_ID_R10K, "r10k", 720},
                      PackedCase{"v408", FourCC("v408"), AV_CODEC_ID_V408, "v408", 720}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PixelPacking, RowBytesOfTheCardLayouts)
{
    // 'v210' rows come in blocks of 48 pixels and 128 bytes, with a started block counted whole:
    // 1920 pixels make 40 blocks or 5120 bytes, 1280 make 27 or 3456, and 720 make 15 or 1920.
    EXPECT_EQ(v210RowBytes(1920), 5120);
    EXPECT_EQ(v210RowBytes(1280), 3456);
    EXPECT_EQ(v210RowBytes(720), 1920);
    // Four bytes a pixel, rounded up to a multiple of 256: 7680 is already one, while 720 * 4 =
    // 2880 goes up to 3072.
    EXPECT_EQ(r210RowBytes(1920), 7680);
    EXPECT_EQ(r210RowBytes(720), 3072);
    EXPECT_EQ(KTMFPixelConverter::rowBytes(FourCC("2vuy"), 720), 1440);
    EXPECT_EQ(KTMFPixelConverter::rowBytes(FourCC("R10k"), 720), 2880);
    // A compressed codec has no fixed row length, so the answer is 0 and callers must not use it
    // as a stride.
    EXPECT_EQ(KTMFPixelConverter::rowBytes(FourCC("dvc "), 720), 0);
}

// Our 4:2:2 fast paths give exactly what swscale gives for the same pair.
TEST(PixelPacking, FastPathsMatchSwscale)
{
    struct Case {
        uint32_t fourcc;
        AVPixelFormat swsFormat;
    };
    for (const Case c : {Case{FourCC("2vuy"), AV_PIX_FMT_UYVY422}, Case{FourCC("yuvs"), AV_PIX_FMT_YUYV422}}) {
        KTMFFramePtr planar = fixtures::testPicture(AV_PIX_FMT_YUV422P, 720, 16, 2);
        KTMFFramePtr reference = fixtures::convert(*planar, c.swsFormat);
        std::vector<uint8_t> ours(720 * 2 * 16);
        KTMFPixelConverter converter;
        ASSERT_TRUE(converter.frameToPacked(*planar, c.fourcc, 720, 16, ours.data(), 1440));
        // Compared row by row, because swscale's picture may have padding after the 1440 bytes
        // while ours has none.
        for (int y = 0; y < 16; ++y)
            ASSERT_EQ(0, std::memcmp(ours.data() + 1440 * y, reference->data[0] + reference->linesize[0] * y, 1440));

        KTMFFramePtr back(av_frame_alloc());
        back->format = AV_PIX_FMT_YUV422P;
        back->width = 720;
        back->height = 16;
        ASSERT_EQ(0, av_frame_get_buffer(back.get(), 0));
        // Packing 8-bit 4:2:2 only rearranges bytes, so the way back must restore the planes
        // exactly.
        ASSERT_TRUE(converter.packedToFrame(ours.data(), 1440, c.fourcc, 720, 16, *back));
        expectSamePlanes(*planar, *back, 3);
    }
}

// 10-bit and 4:1:1 sources reach '2vuy' close to swscale's answer, and a size change scales.
TEST(PixelPacking, ConvertsOtherLayoutsAndSizesTo2vuy)
{
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV420P}) {
        KTMFFramePtr source = fixtures::testPicture(format, 720, 480, 1);
        KTMFFramePtr reference = fixtures::convert(*source, AV_PIX_FMT_UYVY422);
        std::vector<uint8_t> ours(720 * 2 * 480);
        KTMFPixelConverter converter;
        ASSERT_TRUE(converter.frameToPacked(*source, FourCC("2vuy"), 720, 480, ours.data(), 1440));
        // Tracks the largest luma difference over the whole picture. '2vuy' stores chroma first,
        // so luma lies at the odd offsets. A difference of 1 is allowed for rounding; chroma is
        // not compared.
        int worst = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 1; x < 1440; x += 2) // luma bytes
                worst = std::max(worst, std::abs(ours[size_t(1440 * y + x)] - reference->data[0][reference->linesize[0] * y + x]));
        EXPECT_LE(worst, 1) << av_get_pix_fmt_name(format);
    }
    KTMFFramePtr big = fixtures::testPicture(AV_PIX_FMT_YUV420P, 1440, 1080, 0);
    std::vector<uint8_t> scaled(960 * 2 * 540, 0);
    KTMFPixelConverter converter;
    ASSERT_TRUE(converter.frameToPacked(*big, FourCC("2vuy"), 960, 540, scaled.data(), 1920));
    // The buffer starts as zeros, so a value here shows that scaling reached the middle of the
    // picture: row 270 of 540, and the odd offset 961, which is the luma of pixel 480 of 960.
    EXPECT_NE(scaled[1920 * 270 + 961], 0);
}

// The vector 'v210' packer writes exactly what the plain loop writes: rows of every width around
// its two-group step and read limits, samples over 1023 (clamped), and planes allocated to the last
// sample so that a read past a row shows under AddressSanitizer.
TEST(PixelPacking, V210VectorPackingMatchesThePortableLoop)
{
    // A fixed seed makes the samples the same on each run, so a failing width can be reproduced.
    // The multiplication wraps in 32 bits by design, and the upper half is used because the low
    // bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return uint16_t(seed >> 16);
    };
    for (const int width : {1, 2, 5, 6, 7, 11, 12, 13, 14, 17, 18, 19, 23, 24, 25, 26, 29, 30, 31, 47, 48, 49, 724,
                            1918, 1920}) {
        const int height = 3;
        // Rounded up so that an odd width still has a chroma sample for its last pixel: width 5
        // has 3.
        const int chromaWidth = (width + 1) / 2;
        std::vector<uint16_t> planes[3];
        for (int p = 0; p < 3; ++p) {
            planes[p].resize(size_t(p ? chromaWidth : width) * height);
            // Mostly in range, one sample in eight anywhere in 16 bits.
            for (uint16_t& sample : planes[p])
                sample = (next() & 7) == 0 ? next() : uint16_t(next() & 1023);
        }
        const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(planes[0].data()),
                                 reinterpret_cast<const uint8_t*>(planes[1].data()),
                                 reinterpret_cast<const uint8_t*>(planes[2].data()), nullptr};
        // Strides are in bytes, two for each sample, with no padding between rows.
        const int strides[4] = {width * 2, chromaWidth * 2, chromaWidth * 2, 0};
        const int rowBytes = v210RowBytes(width);
        // The two buffers start with different values, so a byte that both packers leave unwritten
        // still counts as a difference. Equality therefore also proves that the padding at the end
        // of each row is written.
        std::vector<uint8_t> vector(size_t(rowBytes) * height, 0xEE);
        std::vector<uint8_t> portable(size_t(rowBytes) * height, 0x11);
        yuv422p10ToV210(src, strides, width, height, vector.data(), rowBytes);
        yuv422p10ToV210Portable(src, strides, width, height, portable.data(), rowBytes);
        EXPECT_EQ(vector, portable) << "width " << width;
    }
}

TEST(PixelPacking, PCMKeepsTheMostSignificantBytesLittleEndian)
{
    // The samples use the full 32 bits and include both signs and a value that lies only in the
    // low bytes.
    const int32_t samples[] = {0x7FFFFF00, int32_t(0x80000000), 0x00000100, -256};
    std::vector<uint8_t> out(sizeof samples);

    // The lowest byte is dropped: 0x7FFFFF00 becomes FF FF 7F, and 0x00000100 becomes 01 00 00.
    packPCM(samples, 4, 3, out.data());
    const uint8_t expected24[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(out.data(), expected24, sizeof expected24));

    // Two bytes keep the upper half and cut the rest without rounding, so 0x00000100 becomes 0
    // while -256 becomes -1. Only the first 8 bytes are compared, as the rest of the buffer still
    // holds the 24-bit result.
    packPCM(samples, 4, 2, out.data());
    const uint8_t expected16[] = {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(out.data(), expected16, sizeof expected16));
}

} // namespace
