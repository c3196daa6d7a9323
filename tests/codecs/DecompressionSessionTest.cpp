/*
 * Feeds coded streams, ready-packed frames and garbage to KTMFDecompressionSession and checks what
 * its delegate receives: how many frames, in which order, on which thread and with what picture.
 * In decodeStream each packet is paired with a description and submitted through newSample;
 * decoded pictures then pass through the session's frame reorderer to a RecordingDelegate.
 * Asynchronous sessions decode on the worker of decompQueue, so flushFrames has to drain it before
 * the results are complete. Delegate and format are set before the first sample, and destroy()
 * ends each session.
 */
#include "SessionTestSupport.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFCodedFrameInfo.h"
#include "foundation/KTMFPixelConverter.h"
#include "foundation/KTMFQuickTimeAsyncQueue.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace sessiontest;

// A key frame comes at least every 12 pictures, with up to two B frames in a row, so packets
// arrive in an order other than that of display. Tests choose the count to suit: 30 pictures span
// several groups, and 14 are enough to reach a second key frame.
fixtures::EncodedStream mpeg2WithBFrames(int count)
{
    return fixtures::encode("mpeg2video", AV_PIX_FMT_YUV420P, 720, 480, {1001, 30000}, count, {},
                            [](AVCodecContext* c) {
                                c->gop_size = 12;
                                c->max_b_frames = 2;
                                c->bit_rate = 8000000;
                            });
}

// Feeds a stream in decode order and returns what the delegate got after flushFrames.
std::vector<Delivered> decodeStream(const fixtures::EncodedStream& stream, uint32_t codec, bool async, bool lowLatency,
                                    uint32_t destFormat = FourCC("2vuy"))
{
    // Declared before the session so that it is destroyed after it; the session only has a plain
    // pointer to it.
    RecordingDelegate delegate;
    auto session = KTMFDecompressionSession::create();
    session->setAsyncDecompression(async);
    session->setDelegate(&delegate);
    session->setupWithDescriptionHandle(imageDescriptionFor(codec, stream.width, stream.height), stream.width,
                                        stream.height, 30000, destFormat);
    // With low latency the reorderer gives out a group as soon as a frame with a positive display
    // offset follows at least two held ones; otherwise it waits for a flagged frame or a flush.
    session->frameReorderer()->setEmitFramesLowLatency(lowLatency);
    // Stay empty for a stream without extradata. For H.264 they carry the parameter sets, which
    // the packets of a movie file need not repeat.
    QList<QByteArray> sps, pps;
    if (!stream.extradata.isEmpty())
        KTMFH264ParameterSets::parse(reinterpret_cast<const uint8_t*>(stream.extradata.constData()),
                                     size_t(stream.extradata.size()), &sps, &pps);
    // With more than ten operations waiting the session turns a submission into a nil sample. The
    // wait below lets a packet in only when at most two are queued, so an asynchronous run loses
    // nothing and callers can expect exact frame counts.
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        auto info = describePacket(stream.packets[i], i, codec, stream.width, stream.height, 30000, 1001, true);
        info->setSPSArray(sps);
        info->setPPSArray(pps);
        // Frames come at the pace of a device: the worker is never so far behind that it drops.
        while (async && session->decompQueue()->getQueuedActionCount() > 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        session->newSample(KTMFVideoSampleData::initWithNSData(stream.packets[i].data), int32_t(i), info);
    }
    // Brings out the packets still queued and the frames still held for reordering. Taking the
    // result without it could miss the last frames.
    session->flushFrames();
    session->destroy();
    return delegate.take();
}

// libavcodec hands pictures back in display order; each must still leave with a sync time that rises,
// or the recorder's sample buffer takes it for a skip and throws its contents away.
TEST(DecompressionSession, MPEG2WithBFramesGivesRisingPresentationAndSyncTimes)
{
    const auto stream = mpeg2WithBFrames(30);
    ASSERT_EQ(stream.packets.size(), 30u);
    bool hasBFrames = false;
    for (const auto& p : stream.packets)
        hasBFrames |= p.pictureType == AV_PICTURE_TYPE_B;
    // Makes sure the stream really is reordered; without B frames, rising times would come for
    // free and the test would prove nothing.
    ASSERT_TRUE(hasBFrames);

    // The same stream runs through all four combinations, because the worker and the low-latency
    // rule each change when frames are released but must not change their number or order.
    for (const bool async : {false, true})
        for (const bool lowLatency : {false, true}) {
            SCOPED_TRACE(testing::Message() << "async " << async << " low latency " << lowLatency);
            const auto frames = decodeStream(stream, FourCC("m2v1"), async, lowLatency);
            ASSERT_EQ(frames.size(), 30u);
            for (size_t i = 0; i < frames.size(); ++i) {
                const auto& info = *frames[i].frameInfo;
                EXPECT_EQ(info.codec(), FourCC("2vuy"));
                // '2vuy' takes two bytes a pixel, so 720 pixels make 1440.
                EXPECT_EQ(info.rowBytes(), 1440);
                EXPECT_NE(frames[i].sample->getPixeBufferRef(), nullptr);
                if (i == 0)
                    continue;
                // Both times must rise strictly: two frames with equal times would fail as well.
                EXPECT_GT(info.pts(), frames[i - 1].frameInfo->pts()) << "frame " << i;
                EXPECT_GT(info.syncTime(), frames[i - 1].frameInfo->syncTime()) << "frame " << i;
            }
        }
}

TEST(DecompressionSession, DecodedPicturesMatchTheSource)
{
    const auto stream = mpeg2WithBFrames(6);
    const auto frames = decodeStream(stream, FourCC("m2v1"), false, true);
    ASSERT_EQ(frames.size(), 6u);
    // Frame 2 in order of delivery is compared with source picture 2, so this also fails if
    // pictures come out in decode order.
    const auto& buffer = frames[2].sample->getPixeBufferRef();
    KTMFFramePtr picture(av_frame_alloc());
    // Format and size have to be set before av_frame_get_buffer, which works out the planes from
    // them.
    picture->format = AV_PIX_FMT_YUV422P;
    picture->width = 720;
    picture->height = 480;
    av_frame_get_buffer(picture.get(), 0);
    KTMFPixelConverter converter;
    ASSERT_TRUE(converter.packedToFrame(buffer->baseAddress(), int(buffer->bytesPerRow()), FourCC("2vuy"), 720, 480,
                                        *picture));
    KTMFFramePtr source = fixtures::testPicture(AV_PIX_FMT_YUV422P, 720, 480, 2);
    // MPEG-2 is lossy, so the luma planes are compared by their signal-to-noise ratio in dB and
    // not byte by byte.
    EXPECT_GT(fixtures::psnrFirstPlane(*source, *picture), 30.0);
}

// One row of the codec table. The encoder is FFmpeg's name for what makes the fixture, while codec
// is the code the session is told, so the two can differ, as with "mpeg2video" and 'hdv2'. The
// least PSNR is in dB and applies to the luma of the last frame.
struct CodecCase {
    const char* name;
    const char* encoder;
    uint32_t codec;
    AVPixelFormat format;
    int width, height;
    bool interFrame;
    double minimumPSNR;
};

class DecodesTo2vuy : public ::testing::TestWithParam<CodecCase> {};

// Every codec of the table that FFmpeg decodes and we can make a fixture of (FFmpeg has no AIC
// encoder, so 'icod' is only fuzzed).
TEST_P(DecodesTo2vuy, EveryFrameComesOutLikeItsSource)
{
    const CodecCase c = GetParam();
    const auto stream = fixtures::encode(c.encoder, c.format, c.width, c.height, {1001, 30000}, 4,
                                         {{"preset", "ultrafast"}}, [&](AVCodecContext* ctx) {
                                             // FFmpeg's DNxHD encoder opens only at bit rates that
                                             // one of its profiles lists for the size and format,
                                             // so a default rate would be refused.
                                             if (std::string(c.encoder) == "dnxhd")
                                                 ctx->bit_rate = 145000000;
                                             // Puts the parameter sets in the extradata, from
                                             // which decodeStream reads them to fill each frame's
                                             // description.
                                             if (std::string(c.encoder) == "libx264")
                                                 ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
                                         });
    ASSERT_EQ(stream.packets.size(), 4u);
    // A copy, because the packets are rewritten below while the encoded stream itself is const.
    fixtures::EncodedStream input = stream;
    // The encoder separates units by start codes (00 00 01), while an 'avc1' sample has a
    // four-byte length before each unit. The first loop notes where each unit begins and the
    // second copies the units with their lengths. The packet is replaced only at the end, since
    // `in` refers to its bytes all along.
    if (c.codec == FourCC("avc1")) // movie files hold length-prefixed units
        for (auto& p : input.packets) {
            QByteArray out;
            int pos = 0;
            const QByteArray& in = p.data;
            QList<int> starts;
            // A unit begins three bytes after its start code's first byte. The bound i + 3 <= size
            // keeps the look ahead inside the packet, and packets under three bytes yield no
            // units.
            for (int i = 0; i + 3 <= in.size(); ++i)
                if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1)
                    starts.append(i + 3);
            for (int k = 0; k < starts.size(); ++k) {
                // A unit ends where the next start code begins, less any zeros before it, which
                // belong to a four-byte start code or to padding; a unit itself never ends in a
                // zero byte. For 00 00 01 65 AA 00 00 00 01 41 BB the starts are 3 and 9, the
                // first end is 6, trimmed to 5, and the length is 2.
                int end = k + 1 < starts.size() ? starts[k + 1] - 3 : in.size();
                while (end > starts[k] && in[end - 1] == 0)
                    --end;
                const int len = end - starts[k];
                // The length goes out with its top byte first, each cast keeping the low eight
                // bits: a length of 2 becomes 00 00 00 02.
                out.append(char(len >> 24)).append(char(len >> 16)).append(char(len >> 8)).append(char(len));
                out.append(in.mid(starts[k], len));
            }
            (void)pos;
            p.data = out;
        }
    const auto frames = decodeStream(input, c.codec, true, true);
    ASSERT_EQ(frames.size(), 4u);
    // The last of four frames is checked against source picture 3, so for codecs with prediction
    // the errors of the frames before it count too.
    const auto& buffer = frames[3].sample->getPixeBufferRef();
    ASSERT_NE(buffer, nullptr);
    KTMFFramePtr picture(av_frame_alloc());
    picture->format = AV_PIX_FMT_YUV422P;
    picture->width = c.width;
    picture->height = c.height;
    av_frame_get_buffer(picture.get(), 0);
    KTMFPixelConverter converter;
    ASSERT_TRUE(converter.packedToFrame(buffer->baseAddress(), int(buffer->bytesPerRow()), FourCC("2vuy"), c.width,
                                        c.height, *picture));
    KTMFFramePtr source = fixtures::testPicture(AV_PIX_FMT_YUV422P, c.width, c.height, 3);
    EXPECT_GT(fixtures::psnrFirstPlane(*source, *picture), c.minimumPSNR);
}

// The bounds follow how much each path loses: 40 dB for the uncompressed 'v210' and 'v408', 35 for
// ProRes and DNxHD, 28 or 30 for DV, HDV and H.264. The name in each row becomes the test's
// suffix, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, DecodesTo2vuy,
    ::testing::Values(CodecCase{"DV25NTSC", "dvvideo", FourCC("dvc "), AV_PIX_FMT_YUV411P, 720, 480, false, 28},
                      CodecCase{"DV25PAL", "dvvideo", FourCC("dvcp"), AV_PIX_FMT_YUV420P, 720, 576, false, 28},
                      CodecCase{"DV50", "dvvideo", FourCC("dv5n"), AV_PIX_FMT_YUV422P, 720, 480, false, 30},
                      CodecCase{"DVCProHD", "dvvideo", FourCC("dvh6"), AV_PIX_FMT_YUV422P, 1280, 1080, false, 30},
                      CodecCase{"HDV", "mpeg2video", FourCC("hdv2"), AV_PIX_FMT_YUV420P, 1440, 1080, true, 28},
                      CodecCase{"H264", "libx264", FourCC("avc1"), AV_PIX_FMT_YUV420P, 640, 360, true, 28},
                      CodecCase{"ProRes", "prores_ks", FourCC("apch"), AV_PIX_FMT_YUV422P10LE, 1920, 1080, false, 35},
                      CodecCase{"DNxHD", "dnxhd", FourCC("AVdn"), AV_PIX_FMT_YUV422P, 1920, 1080, false, 35},
                      CodecCase{"v210", "v210", FourCC("v210"), AV_PIX_FMT_YUV422P10LE, 1280, 720, false, 40},
                      // The RGB layouts go through the Rec. 709 matrix at HD sizes; the fixture's
                      // pictures were made with swscale's default Rec. 601, hence the lower bound.
                      CodecCase{"r210", "r210", FourCC("r210"), AV_PIX_FMT_GBRP10LE, 1280, 720, false, 28},
                      CodecCase{"R10k", "r10k", FourCC("R10k"), AV_PIX_FMT_GBRP10LE, 1280, 720, false, 28},
                      CodecCase{"v408", "v408", FourCC("v408"), AV_PIX_FMT_YUVA444P, 720, 486, false, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames already in the destination layout and size go on at once, on the caller's thread, without
// a copy, with the row bytes of the card layouts.
TEST(DecompressionSession, PassesThroughFramesOfTheDestinationFormat)
{
    struct Case {
        uint32_t format;
        int width;
        int32_t rowBytes;
    };
    // The row lengths follow each layout: '2vuy' has 720 * 2 = 1440 and 'v210' packs 6 pixels in
    // 16 bytes, so 1920 / 6 * 16 = 5120. 'r210' takes 4 bytes a pixel padded to a multiple of 256,
    // so 2880 becomes 3072, while 'R10k' keeps 2880.
    for (const Case c : {Case{FourCC("2vuy"), 720, 1440}, Case{FourCC("v210"), 1920, 5120},
                         Case{FourCC("r210"), 1920, 7680}, Case{FourCC("r210"), 720, 3072},
                         Case{FourCC("R10k"), 720, 2880}}) {
        RecordingDelegate delegate;
        auto session = KTMFDecompressionSession::create();
        // Asynchronous on purpose: the thread check below then shows that such frames do not go
        // through the worker.
        session->setAsyncDecompression(true);
        session->setDelegate(&delegate);
        session->setupWithDescriptionHandle(imageDescriptionFor(c.format, c.width, 16), c.width, 16, 25000, c.format);
        // Row bytes are left unset here, so the value checked at the end has to come from the
        // session.
        auto info = std::make_shared<KTMFVideoDescription>();
        info->setCodec(c.format);
        info->setWidth(c.width);
        info->setHeight(16);
        auto sample = KTMFVideoSampleData::initWithNSData(QByteArray(c.rowBytes * 16, '\x10'));
        session->newSample(sample, 0, info);
        // Taken without a flush, because the frame has to be delivered before newSample returns.
        const auto frames = delegate.take();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].thread, std::this_thread::get_id());
        EXPECT_EQ(frames[0].sample->getSamplePtr(), sample->getSamplePtr()) << "no copy";
        EXPECT_EQ(frames[0].frameInfo->rowBytes(), c.rowBytes);
        session->destroy();
    }
}

TEST(DecompressionSession, FramesBeforeTheFirstKeyFrameProduceNothing)
{
    const auto stream = mpeg2WithBFrames(14);
    RecordingDelegate delegate;
    auto session = KTMFDecompressionSession::create();
    session->setDelegate(&delegate);
    session->setupWithDescriptionHandle(imageDescriptionFor(FourCC("m2v1"), 720, 480), 720, 480, 30000,
                                        FourCC("2vuy"));
    // Start inside the first GOP: P and B frames, then the second GOP's key frame.
    size_t firstKeyAfterStart = 0;
    // Starts at 1 because packet 0 is the first group's key frame. If no other key frame is found
    // the index stays 0 and the assertion below stops the test.
    for (size_t i = 1; i < stream.packets.size(); ++i)
        if (stream.packets[i].key) {
            firstKeyAfterStart = i;
            break;
        }
    ASSERT_GT(firstKeyAfterStart, 1u);
    // Ends before the key frame, so what is submitted refers to pictures the session never got.
    for (size_t i = 1; i < firstKeyAfterStart; ++i)
        session->newSample(KTMFVideoSampleData::initWithNSData(stream.packets[i].data), 0,
                           describePacket(stream.packets[i], i, FourCC("m2v1"), 720, 480, 30000, 1001, true));
    EXPECT_TRUE(delegate.take().empty());
    // Frames that could not be decoded are not counted either.
    EXPECT_EQ(session->frameCount(), 0);
    session->destroy();
}

// A slow decoder: with more than ten operations waiting, a submission becomes one nil sample on the
// caller's thread and is not decoded.
TEST(DecompressionSession, DropsAtSubmissionWhenTheWorkerFallsBehind)
{
    // One DV frame is enough: each DV frame is coded by itself, so the same packet can be
    // submitted again and again.
    const auto stream = fixtures::encode("dvvideo", AV_PIX_FMT_YUV411P, 720, 480, {1001, 30000}, 1);
    RecordingDelegate delegate;
    auto session = KTMFDecompressionSession::create();
    session->setAsyncDecompression(true);
    session->setDelegate(&delegate);
    session->setupWithDescriptionHandle(imageDescriptionFor(FourCC("dvc "), 720, 480), 720, 480, 30000,
                                        FourCC("2vuy"));
    // Empties the queue first, so that nothing left over from set-up counts among the waiting
    // operations.
    session->decompQueue()->flushAllOperationsSyncronously();
    // Two promises hold the worker still. `blocking` tells the test that the worker has entered
    // the operation, and `release` lets it leave again. Without waiting for the first, the
    // blocking operation might still be in the queue and be counted as waiting.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> blocking;
    session->decompQueue()->enqueueWithTarget([&](const QVariantMap&) {
        blocking.set_value();
        released.wait();
    });
    blocking.get_future().wait();
    const auto submit = [&] {
        session->newSample(KTMFVideoSampleData::initWithNSData(stream.packets[0].data), 0,
                           describePacket(stream.packets[0], 0, FourCC("dvc "), 720, 480, 30000, 1001, false));
    };
    // The submissions find 0 to 10 operations waiting, and none of these is more than ten, so all
    // eleven are accepted. The twelfth finds 11 and is dropped.
    for (int i = 0; i < 11; ++i)
        submit();
    EXPECT_TRUE(delegate.take().empty());
    // The operation that is running does not count as queued, or this would be 12.
    EXPECT_EQ(session->decompQueue()->getQueuedActionCount(), 11);
    submit();
    auto frames = delegate.take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(KTMFVideoSampleData::isNilSample(frames[0].sample));
    EXPECT_EQ(frames[0].thread, std::this_thread::get_id());
    // Must come before the flush, which waits for the worker and would otherwise never return. The
    // flush in turn must finish before the promises captured by reference go out of scope.
    release.set_value();
    session->flushFrames();
    frames = delegate.take();
    EXPECT_EQ(frames.size(), 12u);
    // Only the eleven accepted submissions are counted, not the dropped one.
    EXPECT_EQ(session->frameCount(), 11);
    session->destroy();
}

TEST(DecompressionSession, CorruptFramesAreLostWithoutACrash)
{
    for (const uint32_t codec : {FourCC("dvc "), FourCC("m2v1"), FourCC("apcn"), FourCC("AVdn"), FourCC("avc1"),
                                 FourCC("icod"), FourCC("v210")}) {
        RecordingDelegate delegate;
        auto session = KTMFDecompressionSession::create();
        session->setDelegate(&delegate);
        session->setupWithDescriptionHandle(imageDescriptionFor(codec, 720, 480), 720, 480, 30000, FourCC("2vuy"));
        // The bytes come from a formula, so a failure repeats with the same data on the next run.
        QByteArray garbage(5000, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 7919) ^ (i >> 3));
        auto info = std::make_shared<KTMFVideoDescription>();
        info->setCodec(codec);
        info->setWidth(720);
        info->setHeight(480);
        // Marked as a key frame, so that waiting for one cannot be what keeps the garbage from the
        // decoder.
        info->setIsIFrame(true);
        session->newSample(KTMFVideoSampleData::initWithNSData(garbage), 0, info);
        // Three bytes are fewer than even the four-byte length in front of an 'avc1' unit, which
        // tests reads at the very start of a sample.
        session->newSample(KTMFVideoSampleData::initWithNSData(garbage.left(3)), 0, info);
        session->flushFrames();
        session->destroy();
        // Whether garbage yields a picture is left open; what must hold for each codec is that the
        // delegate hears of the end exactly once.
        EXPECT_EQ(delegate.finished, 1);
    }
}

TEST(DecompressionSession, DestroyWithoutSetUpStillStopsAndTells)
{
    RecordingDelegate delegate;
    // A session keeps a reference to itself until destroy(). The inner scope drops the test's own
    // reference, so the weak pointer expires only if destroy() has released the other one.
    std::weak_ptr<KTMFDecompressionSession> weak;
    {
        auto session = KTMFDecompressionSession::create();
        weak = session;
        session->setDelegate(&delegate);
        session->destroy();
    }
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_TRUE(weak.expired()) << "destroy gives the self-reference back";
}

} // namespace
