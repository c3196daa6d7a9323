/*
 * Feeds captured '2vuy' frames, a coded sample and a nil sample into a transcode session and
 * checks what its delegate receives. The tests set a delegate, push samples with newSample, call
 * flushFrames where an encoder may still hold frames, and then read the recorder. The recorder
 * locks only while it appends, so its list is read once deliveries have ended. Together the tests
 * cover pass-through, the choice of an output format, full encodes and the custom codec setting.
 */
#include "SessionTestSupport.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFQuickTimeAsyncQueue.h"
#include "foundation/KTMFTranscodeSession.h"

#include <gtest/gtest.h>

namespace {

using namespace sessiontest;

// Keeps the sync time passed to the callback apart from the one in the description, because a test
// checks the two separately.
struct Transcoded {
    KTMFVideoSampleDataRef sample;
    KTMFVideoDescription::Ptr frameInfo;
    uint64_t syncTime;
    std::thread::id thread;
};

// Must outlive the session's deliveries, since the session is given a bare pointer to it. The lock
// is needed because asynchronous sessions may call from another thread.
struct Recorder : KTMFTranscodeSessionDelegate {
    void frameWasTranscoded(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info,
                            uint64_t syncTime) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        out.push_back({sample, info, syncTime, std::this_thread::get_id()});
    }
    std::mutex mutex;
    std::vector<Transcoded> out;
};

// A '2vuy' frame as a capture device hands it to the recorder.
std::pair<KTMFVideoSampleDataRef, KTMFVideoDescription::Ptr> captured(int width, int height, int index)
{
    KTMFFramePtr planar = fixtures::testPicture(AV_PIX_FMT_YUV422P, width, height, index);
    int rowBytes = 0;
    auto sample = packedSample(*planar, FourCC("2vuy"), &rowBytes);
    auto info = std::make_shared<KTMFVideoDescription>();
    info->setCodec(FourCC("2vuy"));
    info->setWidth(width);
    info->setHeight(height);
    info->setRowBytes(rowBytes);
    info->setTimeScale(30000);
    info->setFrameDuration(1001);
    info->setInterlacingStyle(KTMFVideoDescription::Progressive);
    return {sample, info};
}

// One frame at 30000/1001 lasts 33366.67 microseconds, rounded up here to 33367, so index 2 gives
// 1066734.
uint64_t syncTimeOf(int index)
{
    return 1000000 + uint64_t(index) * 33367;
}

// With no destination codec, newSample calls the delegate before it returns and on the caller's
// own thread, so the results can be read without a flush. The comparisons are of the sample
// references themselves, so a copy with equal bytes would fail.
TEST(TranscodeSession, WithoutCodecEveryFramePassesUnchanged)
{
    Recorder recorder;
    auto session = KTMFTranscodeSession::create();
    session->setDelegate(&recorder);
    auto [raw, rawInfo] = captured(64, 48, 0);
    auto coded = KTMFVideoSampleData::initWithNSData(QByteArray(1000, 'x'));
    auto codedInfo = std::make_shared<KTMFVideoDescription>();
    codedInfo->setCodec(FourCC("dvc "));
    EXPECT_TRUE(session->newSample(raw, rawInfo, 1000));
    EXPECT_TRUE(session->newSample(coded, codedInfo, 2000));
    ASSERT_EQ(recorder.out.size(), 2u);
    EXPECT_EQ(recorder.out[0].sample, raw);
    EXPECT_EQ(recorder.out[1].sample, coded);
    EXPECT_EQ(recorder.out[1].syncTime, 2000u);
    EXPECT_EQ(codedInfo->syncTime(), 2000u) << "the caller's description carries the sync time";
    EXPECT_EQ(recorder.out[0].thread, std::this_thread::get_id());
    EXPECT_EQ(session->decompSession(), nullptr);
    session->destroy();
}

// A code ending in '*' names a family, and the source picks the member: 1440x1080 with fields at a
// time scale of 25000 becomes 'hdv3'. The session also remembers the resolved code, which
// destfourcc returns as a signed value.
TEST(TranscodeSession, ResolvesAFamilyThroughTheSourceFormatAndRate)
{
    auto session = KTMFTranscodeSession::create();
    KTMFVideoDescription source;
    source.setCodec(FourCC("2vuy"));
    source.setWidth(1440);
    source.setHeight(1080);
    source.setDisplayWidth(1920);
    source.setDisplayHeight(1080);
    source.setTimeScale(25000);
    source.setInterlacingStyle(KTMFVideoDescription::UpperFieldFirst);
    auto output = session->outputFrameInfoForSourceFrameInfo(source, FourCC("hdv*"));
    EXPECT_EQ(output->codec(), FourCC("hdv3"));
    EXPECT_EQ(output->width(), 1440);
    EXPECT_EQ(output->displayWidth(), 1920);
    EXPECT_EQ(session->destfourcc(), int32_t(FourCC("hdv3")));

    // A frame format without a coded size keeps the source's size.
    KTMFVideoDescription odd;
    odd.setCodec(FourCC("2vuy"));
    odd.setWidth(800);
    odd.setHeight(600);
    output = session->outputFrameInfoForSourceFrameInfo(odd, FourCC("apcn"));
    EXPECT_EQ(output->width(), 800);
    EXPECT_EQ(output->height(), 600);

    // The ProRes output is expected at 1920, the source's display width, and not at its 1440 coded
    // samples. Options without a codec yield null instead of a description.
    output = session->outputFrameInfoForSourceFrameInfo(source, CompressionOptions{FourCC("apch"), 512});
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->codec(), FourCC("apch"));
    EXPECT_EQ(output->width(), 1920);
    EXPECT_EQ(session->outputFrameInfoForSourceFrameInfo(source, CompressionOptions{0, 512}), nullptr);
    session->destroy();
}

struct EndToEnd {
    const char* name;
    uint32_t codec;
    AVCodecID decoder;
    bool async;
};

class TranscodesTo : public ::testing::TestWithParam<EndToEnd> {};

// 30 captured frames re-encoded: all come out after flushFrames, decodable, with rising sync times;
// a dropped frame in the middle neither goes missing nor turns time back.
TEST_P(TranscodesTo, EveryFrameWithRisingSyncTimes)
{
    const EndToEnd c = GetParam();
    Recorder recorder;
    // Watches the session without owning it, so the check after the block can tell whether
    // something else still holds it.
    std::weak_ptr<KTMFTranscodeSession> weak;
    {
        auto session = KTMFTranscodeSession::initWithDestinationCodec(c.codec);
        weak = session;
        session->setAsyncDecompression(c.async);
        session->setDelegate(&recorder);
        for (int i = 0; i < 30; ++i) {
            // The nil sample is stamped one microsecond before frame 12: 1400403 lies between
            // frame 11 at 1367037 and frame 12 at 1400404, so the input times still rise.
            if (i == 12) {
                auto nilInfo = std::make_shared<KTMFVideoDescription>();
                session->newSample(KTMFVideoSampleData::initNilSample(), nilInfo, syncTimeOf(i) - 1);
            }
            auto [sample, info] = captured(1920, 1080, i);
            // Holds the producer back while more than two actions are queued. Each 1920x1080
            // '2vuy' frame takes about 4 MB, so an unchecked loop could pile up all 30. The null
            // test covers the time before a decompression session exists.
            while (c.async && session->decompSession() &&
                   session->decompSession()->decompQueue()->getQueuedActionCount() > 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            session->newSample(sample, info, syncTimeOf(i));
        }
        // The flush must come before destroy, as an encoder that reorders B frames still holds
        // pictures after the last newSample.
        session->flushFrames();
        session->destroy();
    }
    EXPECT_TRUE(weak.expired()) << "destroy gives back the session's hold on itself";

    std::vector<QByteArray> packets;
    int nils = 0;
    for (size_t i = 0; i < recorder.out.size(); ++i) {
        const auto& t = recorder.out[i];
        // Nil samples have no coded bytes and must stay out of the decoder's input, so they are
        // only counted.
        if (KTMFVideoSampleData::isNilSample(t.sample))
            ++nils;
        else
            packets.push_back(t.sample->getNSData());
        // Equal neighbouring times are accepted; only a step backwards fails.
        if (i > 0) {
            EXPECT_GE(t.syncTime, recorder.out[i - 1].syncTime) << i;
        }
        EXPECT_NE(t.syncTime, 0u);
    }
    EXPECT_EQ(nils, 1);
    // An assertion, not an expectation, so that the code below does not call back() on an empty
    // list.
    ASSERT_EQ(packets.size(), 30u);
    EXPECT_EQ(recorder.out.back().frameInfo->codec(), c.codec);
    EXPECT_EQ(fixtures::decode(c.decoder, packets).size(), 30u);
}

// The cases mix asynchronous and synchronous decompression, and the last one adds B frames, whose
// coded order differs from display order. The lambda turns each case's name into the test's
// suffix.
INSTANTIATE_TEST_SUITE_P(Codecs, TranscodesTo,
                         ::testing::Values(EndToEnd{"ProRes422", FourCC("apcn"), AV_CODEC_ID_PRORES, true},
                                           EndToEnd{"DNxHD", FourCC("dnxH"), AV_CODEC_ID_DNXHD, false},
                                           EndToEnd{"XDCAM_BFrames", FourCC("xdvb"), AV_CODEC_ID_MPEG2VIDEO, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The custom type takes its codec from the compression options. Without them there is nothing to
// encode to, so the frame reaches no delegate and no decompression session is made.
TEST(TranscodeSession, CustomCodecWithoutOptionsDropsFrames)
{
    Recorder recorder;
    auto session = KTMFTranscodeSession::initWithDestinationCodec(KTMFTranscodeSession::kCustomCodecType);
    session->setDelegate(&recorder);
    auto [sample, info] = captured(64, 48, 0);
    session->newSample(sample, info, 5000);
    EXPECT_TRUE(recorder.out.empty());
    EXPECT_EQ(session->decompSession(), nullptr);
    session->destroy();
}

// Here the options supply the codec, so the output carries 'apco' and not the custom type's own
// code. All three frames are counted and delivered once the flush has returned.
TEST(TranscodeSession, DialogOptionsChooseTheEncoder)
{
    Recorder recorder;
    auto session = KTMFTranscodeSession::create();
    session->setCodecType(KTMFTranscodeSession::kCustomCodecType);
    session->setCompressionSessionOptions(CompressionOptions{FourCC("apco"), 512});
    session->setDelegate(&recorder);
    for (int i = 0; i < 3; ++i) {
        auto [sample, info] = captured(640, 480, i);
        session->newSample(sample, info, syncTimeOf(i));
    }
    session->flushFrames();
    ASSERT_EQ(recorder.out.size(), 3u);
    EXPECT_EQ(recorder.out[0].frameInfo->codec(), FourCC("apco"));
    EXPECT_EQ(session->frameCount(), 3);
    session->destroy();
}

} // namespace
