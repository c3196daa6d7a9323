// An 'r210' frame whose width is not a multiple of 64 pixels: FFmpeg's r210 coder pads each row to
// 64 pixels, and the decompression session, the engine and the display picture read those rows.
#include "EnginePictureSupport.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFDecompressionSession.h"
#include "foundation/KTMFPixelPacking.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace enginepicture;

namespace {

constexpr int kWidth = 1918, kHeight = 16; // the swizzler draws nothing under 16 rows

// The 10-bit R, G and B of a pixel: every code value appears, and neighbours differ.
int channelValue(int x, int y, int c)
{
    return (x * (3 + 2 * c) + y * 101 + c * 341) % 1024;
}

// The frame as FFmpeg's r210 encoder writes it.
QByteArray encodeWithFFmpeg()
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_R210);
    if (!codec)
        return {};
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_GBRP10LE;
    context->time_base = AVRational{1, 25};
    QByteArray bytes;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = context->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    if (avcodec_open2(context, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
        // GBRP planes: 0 green, 1 blue, 2 red.
        const int planeOf[3] = {2, 0, 1};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    reinterpret_cast<uint16_t*>(frame->data[planeOf[c]] + y * frame->linesize[planeOf[c]])[x] =
                        uint16_t(channelValue(x, y, c));
        if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0)
            bytes = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return bytes;
}

class Catcher : public KTMFDecompressionSessionDelegate {
public:
    KTMFVideoSampleDataRef sample;
    KTMFVideoDescription::Ptr frameInfo;
    void frameWasDecompressed(const KTMFVideoSampleDataRef& s, const KTMFVideoDescription::Ptr& info) override
    {
        sample = s;
        frameInfo = info;
    }
};

} // namespace

TEST(R210Rows, AFrameNotAMultipleOf64PixelsWideRoundTrips)
{
    ASSERT_NE(orvane::test::baseContext(), nullptr);
    const QByteArray coded = encodeWithFFmpeg();
    ASSERT_FALSE(coded.isEmpty());
    ASSERT_EQ(coded.size(), KTMFPixelPacking::r210RowBytes(kWidth) * kHeight) << "FFmpeg's rows are ours";
    EXPECT_EQ(KTMFPixelPacking::r210RowBytes(kWidth), 7680);

    // Decode: the session passes the frame on with the row bytes it needs.
    Catcher catcher;
    auto session = KTMFDecompressionSession::create();
    session->setDelegate(&catcher);
    auto image = std::make_shared<KTMFImageDescription>();
    image->cType = FourCC("r210");
    image->width = kWidth;
    image->height = kHeight;
    session->setupWithDescriptionHandle(image, kWidth, kHeight, 25, FourCC("r210"));
    auto info = std::make_shared<KTMFVideoDescription>();
    info->setCodec(FourCC("r210"));
    info->setWidth(kWidth);
    info->setHeight(kHeight);
    session->newSample(KTMFVideoSampleData::initWithNSData(coded), 0, info);
    session->destroy();
    ASSERT_TRUE(catcher.sample && catcher.frameInfo);
    EXPECT_EQ(catcher.frameInfo->rowBytes(), 7680);

    // The engine sees every pixel's own values, and the picture shows them.
    EngineRecorder engine(kWidth, kHeight);
    ASSERT_EQ(engine.run(*catcher.sample, *catcher.frameInfo).size(), size_t(kWidth) * kHeight * 8);
    PicturePipeline display(*catcher.frameInfo);
    ASSERT_TRUE(display.isValid());
    const QImage picture = display.render(catcher.sample, catcher.frameInfo);
    int engineMisses = 0, pictureWorst = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t* rgb = engine.rgb(x, y, kWidth);
            const QColor shown = picture.pixelColor(x, y);
            const int channels[3] = {shown.red(), shown.green(), shown.blue()};
            for (int c = 0; c < 3; ++c) {
                engineMisses += int(rgb[c]) != channelValue(x, y, c);
                const int expected = int(std::lround(channelValue(x, y, c) * 255.0 / 1023.0));
                pictureWorst = std::max(pictureWorst, std::abs(channels[c] - expected));
            }
        }
    }
    EXPECT_EQ(engineMisses, 0);
    EXPECT_LE(pictureWorst, 1);
}
