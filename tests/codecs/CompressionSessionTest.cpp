/*
 * Drives KTMFCompressionSession with generated '2vuy' pictures and checks the coded frames that
 * reach its delegate, then checks the table of DNx codes and the options dialog. A session test
 * builds an output description, creates the session from it, sets a Collector as delegate and
 * submits pictures with compressFrame. An encoder may hold frames back, so flushFrames has to run
 * before the collected frames are counted. The delegate is a plain pointer to a local object, so
 * destroy() is called while that object is still in scope. The dialog tests replace the current
 * presenter, which is shared by the whole process.
 */
#include "SessionTestSupport.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFCodedFrameInfo.h"
#include "foundation/KTMFCompressionDialog.h"
#include "foundation/KTMFCompressionSession.h"
#include "foundation/KTMFEncoderProfiles.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

using namespace sessiontest;

// Packs four characters with the first in the top byte, so "dnxH" gives 0x646E7848. It serves text
// held in a variable, such as a loop's const char*, and reads exactly four characters, so shorter
// text must not be passed. The uint8_t casts keep a character above 0x7F from spreading its sign
// bit over the other bytes.
uint32_t code(const char* text)
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint8_t(text[3]);
}

// Appends without a lock, so it relies on deliveries that neither overlap each other nor run while
// a test reads the list.
struct Collector : KTMFCompressionSessionDelegate {
    void videoFrameWasCompressed(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info) override
    {
        out.push_back({sample, info, std::this_thread::get_id()});
    }
    std::vector<Delivered> out;
};

// One frame lasts duration / timeScale seconds: 1001 over 30000 is 29.97 frames per second, 1000
// over 25000 is 25.
KTMFVideoDescription::Ptr outputDescription(uint32_t codec, int width, int height, int timeScale, int duration,
                                            int32_t interlacing)
{
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setCodec(codec);
    d->setWidth(width);
    d->setHeight(height);
    d->setTimeScale(timeScale);
    d->setFrameDuration(duration);
    d->setInterlacingStyle(interlacing);
    return d;
}

// A '2vuy' pixel-buffer frame with its description, sync time one frame apart from 1 s.
std::pair<KTMFVideoSampleDataRef, KTMFVideoDescription::Ptr> picture(int width, int height, int index, int timeScale,
                                                                      int duration)
{
    KTMFFramePtr planar = fixtures::testPicture(AV_PIX_FMT_YUV422P, width, height, index);
    int rowBytes = 0;
    // The packer chooses the row length and reports it through rowBytes; the description must
    // carry the same value, or rows would be read at the wrong offsets.
    auto sample = packedSample(*planar, FourCC("2vuy"), &rowBytes);
    auto info = outputDescription(FourCC("2vuy"), width, height, timeScale, duration, KTMFVideoDescription::Progressive);
    info->setRowBytes(rowBytes);
    // Microseconds, multiplied before dividing so that the rounding error does not add up from
    // frame to frame: index 2 at 1001/30000 gives 1000000 + 66733. The 64-bit casts are needed, as
    // index 14 at 1000/25000 already has a product of 14000000000.
    info->setSyncTime(1000000 + uint64_t(index) * 1000000 * uint64_t(duration) / uint64_t(timeScale));
    info->setTimecode(std::make_shared<KTMFTimeCodeDescription>());
    return {sample, info};
}

// Keeps the order of delivery, which for streams with B frames is the order a decoder has to be
// fed in.
std::vector<QByteArray> bytesOf(const std::vector<Delivered>& frames)
{
    std::vector<QByteArray> out;
    for (const auto& f : frames)
        out.push_back(f.sample->getNSData());
    return out;
}

TEST(EncoderProfiles, DNxResolutionCodes)
{
    using KTMFEncoderProfiles::dnxResolutionCode;
    struct Case {
        int height, timeScale;
        const char* codec;
        bool interlaced;
        int code;
    };
    // The scan and the codec both select the code: 1080 lines at 25000 give 6 for interlaced
    // 'dnxH', 10 for progressive 'dnxH' and 7 for interlaced 'dnxL'. Combinations without a code
    // give 0, as with 576 lines or with 'apcn', which is no DNx codec.
    for (const Case c : {Case{1080, 25000, "dnxH", true, 6}, Case{1080, 25000, "dnxH", false, 10},
                         Case{1080, 25000, "dnxL", true, 7}, Case{1080, 23976, "AVdn", false, 21},
                         Case{1080, 30000, "dnxM", true, 3}, Case{1080, 30000, "dnxL", false, 22},
                         Case{720, 50000, "dnxL", false, 36}, Case{720, 60000, "dnxH", false, 25},
                         Case{720, 30000, "AVdn", false, 34}, Case{576, 25000, "dnxL", true, 0},
                         Case{1080, 25000, "apcn", true, 0}})
        EXPECT_EQ(dnxResolutionCode(c.height, c.timeScale, code(c.codec),
                                    c.interlaced),
                  c.code)
            << c.codec << " " << c.height << " " << c.timeScale;
    using KTMFEncoderProfiles::dnxResolutionCodeWithoutFields;
    // Without a scan argument the time scale has to decide: 50000 at 1080 lines gives 6, the code
    // the other function gives for interlaced 25000. The time scale 2997 is accepted as well, and
    // a combination without a code again gives 0.
    EXPECT_EQ(dnxResolutionCodeWithoutFields(1080, 50000, FourCC("dnxH")), 6);
    EXPECT_EQ(dnxResolutionCodeWithoutFields(1080, 2997, FourCC("AVdn")), 3);
    EXPECT_EQ(dnxResolutionCodeWithoutFields(720, 2997, FourCC("dnxL")), 34);
    EXPECT_EQ(dnxResolutionCodeWithoutFields(1080, 23976, FourCC("dnxH")), 0);
}

// 'dnxH' 1080i at 25: the caller's description is rewritten to the family's compressor 'AVdn', the
// output keeps 'dnxH', and each frame carries the compression id of its header.
TEST(CompressionSession, DNxHDCarriesItsIdAndKeepsItsCode)
{
    auto description = outputDescription(FourCC("dnxH"), 1920, 1080, 25000, 1000, KTMFVideoDescription::UpperFieldFirst);
    auto session = KTMFCompressionSession::initWithFrameInfo(description);
    EXPECT_EQ(description->codec(), FourCC("AVdn"));
    EXPECT_EQ(session->codecType(), FourCC("dnxH"));
    // Stops here if there is no encoder, because the session would then deliver nil samples and
    // the checks below would fail for a misleading reason.
    ASSERT_TRUE(session->hasEncoder());
    Collector c;
    session->setDelegate(&c);
    // Two frames, so that the id is shown to be on each frame and not just on the first.
    for (int i = 0; i < 2; ++i) {
        auto [sample, info] = picture(1920, 1080, i, 25000, 1000);
        session->compressFrame(sample, info);
    }
    session->flushFrames();
    ASSERT_EQ(c.out.size(), 2u);
    for (const auto& f : c.out) {
        EXPECT_EQ(f.frameInfo->codec(), FourCC("dnxH"));
        EXPECT_EQ(f.frameInfo->extraData().toMap().value("AVIDid").toInt(), 1243); // 1080i, 8 bits, 185 Mbit/s
        // The output carries 0 here even though the session was set up with UpperFieldFirst.
        EXPECT_EQ(f.frameInfo->interlacingStyle(), 0);
        EXPECT_TRUE(f.frameInfo->isIFrame());
        EXPECT_EQ(f.frameInfo->colorSpace(), KTMFVideoDescription::ColorSpaceRec709);
    }
    session->destroy();
}

TEST(CompressionSession, DisplayTimesAddUpDurations)
{
    auto session = KTMFCompressionSession::initWithFrameInfo(
        outputDescription(FourCC("apcn"), 640, 480, 30000, 1001, KTMFVideoDescription::Progressive));
    Collector c;
    session->setDelegate(&c);
    std::vector<uint64_t> times;
    for (int i = 0; i < 3; ++i) {
        // Read before compressFrame, because submitting a frame is what moves the time on by its
        // duration. The units are those of the time scale, so 2002 stands for 2002/30000 s.
        times.push_back(session->displayTime());
        auto [sample, info] = picture(640, 480, i, 30000, 1001);
        session->compressFrame(sample, info);
    }
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 1001, 2002}));
    session->flushFrames();
    ASSERT_EQ(c.out.size(), 3u);
    // The pts of a coded frame is the display time the session showed just before that frame was
    // submitted.
    EXPECT_EQ(c.out[2].frameInfo->pts(), 2002);
    // Counting decoded pictures shows that the coded bytes are real ProRes frames and not merely
    // three deliveries.
    const auto decoded = fixtures::decode(AV_CODEC_ID_PRORES, bytesOf(c.out));
    EXPECT_EQ(decoded.size(), 3u);
    session->destroy();
}

// With B frames packets leave in decode order; each still leaves with a later sync time than the one
// before, and the flags follow the movie file's numbering.
TEST(CompressionSession, BFrameCodecsKeepSyncTimesRising)
{
    auto session = KTMFCompressionSession::initWithFrameInfo(
        outputDescription(FourCC("hdv3"), 1440, 1080, 25000, 1000, KTMFVideoDescription::UpperFieldFirst));
    Collector c;
    session->setDelegate(&c);
    for (int i = 0; i < 15; ++i) {
        auto [sample, info] = picture(1440, 1080, i, 25000, 1000);
        session->compressFrame(sample, info);
    }
    session->flushFrames();
    ASSERT_EQ(c.out.size(), 15u);
    bool sawB = false;
    for (size_t i = 0; i < c.out.size(); ++i) {
        const auto& info = *c.out[i].frameInfo;
        // Remembers whether a B frame turned up at all. Without one the packets would leave in
        // display order and the checks on order would prove little.
        sawB |= info.sampleFlags() == 0x8000001;
        // Expected on each output frame, B frames included, so isIFrame cannot be used to tell
        // frame types apart here. The interframe flag is the one that follows reordering: it is
        // set exactly when the display offset is not zero.
        EXPECT_TRUE(info.isIFrame());
        EXPECT_EQ(info.isInterframeCompression(), info.displayOffsetTime() != 0);
        if (i > 0) {
            EXPECT_GT(info.syncTime(), c.out[i - 1].frameInfo->syncTime()) << i;
        }
    }
    EXPECT_TRUE(sawB);
    // The frames are decoded in the order they were delivered, so a lost or misplaced packet can
    // show up as a missing picture.
    EXPECT_EQ(fixtures::decode(AV_CODEC_ID_MPEG2VIDEO, bytesOf(c.out)).size(), 15u);
    session->destroy();
}

// The movie writer builds its avcC box from the output descriptions' parameter sets.
TEST(CompressionSession, H264DescriptionsCarryParameterSets)
{
    auto session = KTMFCompressionSession::initWithFrameInfo(
        outputDescription(FourCC("avc1"), 320, 240, 30000, 1001, KTMFVideoDescription::Progressive));
    Collector c;
    session->setDelegate(&c);
    for (int i = 0; i < 6; ++i) {
        auto [sample, info] = picture(320, 240, i, 30000, 1001);
        session->compressFrame(sample, info);
    }
    session->flushFrames();
    ASSERT_EQ(c.out.size(), 6u);
    for (const auto& f : c.out) {
        // Asserted for each frame, since any description may be the one a writer takes the sets
        // from. The record below is built from the first frame's sets alone and has to serve all
        // six frames.
        ASSERT_EQ(f.frameInfo->spsArray().size(), 1);
        ASSERT_EQ(f.frameInfo->ppsArray().size(), 1);
    }
    const QByteArray avcC =
        KTMFH264ParameterSets::avcCRecord(c.out[0].frameInfo->spsArray(), c.out[0].frameInfo->ppsArray());
    EXPECT_EQ(fixtures::decode(AV_CODEC_ID_H264, bytesOf(c.out), avcC).size(), 6u);
    session->destroy();
}

TEST(CompressionSession, WithoutAnEncoderEveryFrameLeavesAsANilSample)
{
    auto session = KTMFCompressionSession::initWithFrameInfo(
        outputDescription(FourCC("icod"), 1920, 1080, 25000, 1000, KTMFVideoDescription::Progressive));
    EXPECT_FALSE(session->hasEncoder());
    Collector c;
    session->setDelegate(&c);
    // A nil sample needs no codec, size or timing in its description; the session hands the pair
    // on as it came.
    auto info = std::make_shared<KTMFVideoDescription>();
    session->compressFrame(KTMFVideoSampleData::initNilSample(), info);
    auto [sample, frame] = picture(64, 48, 0, 25000, 1000);
    session->compressFrame(sample, frame); // cannot be encoded: passed on as lost, so it is counted
    // There is no flush before this count: both frames have to be delivered by the time
    // compressFrame returns.
    ASSERT_EQ(c.out.size(), 2u);
    EXPECT_TRUE(KTMFVideoSampleData::isNilSample(c.out[0].sample));
    // Compares shared pointers, so the delegate must get the caller's own description object and
    // not an equal copy.
    EXPECT_EQ(c.out[0].frameInfo, info);
    EXPECT_TRUE(KTMFVideoSampleData::isNilSample(c.out[1].sample));
    EXPECT_EQ(c.out[1].frameInfo, frame);
    session->destroy();
}

// Stands in for the user: it notes the options the dialog would open with and returns a prepared
// answer, where an empty optional means the user cancelled.
struct ScriptedPresenter : KTMFCompressionDialogPresenter {
    std::optional<CompressionOptions> runCompressionDialog(const CompressionOptions& initial) override
    {
        seen = initial;
        return answer;
    }
    std::optional<CompressionOptions> answer;
    CompressionOptions seen;
};

TEST(CompressionDialog, RunsThroughThePresenterAndNeverBlocksHeadless)
{
    auto presenter = std::make_shared<ScriptedPresenter>();
    presenter->answer = CompressionOptions{FourCC("apch"), 900};
    KTMFCompressionDialogPresenter::setCurrent(presenter);
    // The options passed in only fill the dialog at the start; the result is the presenter's
    // answer, so 'hdv3' with 300 goes in and 'apch' with 900 comes out.
    const auto chosen = KTMFCompressionSession::getCSessionOptionsFromStdCompression({FourCC("hdv3"), 300});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (CompressionOptions{FourCC("apch"), 900}));
    EXPECT_EQ(presenter->seen.codecType, FourCC("hdv3"));
    // With the answer empty, the caller must get an empty optional too, not default options or the
    // initial ones.
    presenter->answer.reset();
    EXPECT_FALSE(KTMFCompressionSession::getCSessionOptionsFromStdCompression());

    KTMFCompressionDialogPresenter::setCurrent(nullptr); // the dialog one: offscreen answers "cancelled"
    EXPECT_FALSE(KTMFCompressionSession::getCSessionOptionsFromStdCompression());
}

TEST(CompressionDialog, OffersWhatCanBeEncodedAndRoundTripsItsOptions)
{
    const auto codecs = KTMFCompressionDialog::offeredCodecs();
    const auto offers = [&](const char* text) {
        return std::find(codecs.begin(), codecs.end(), code(text)) != codecs.end();
    };
    for (const char* text : {"apch", "apco", "ap4h", "dvc ", "hdv3", "avc1", "AVdn", "dnxH"})
        EXPECT_TRUE(offers(text)) << text;
    EXPECT_FALSE(offers("icod")) << "no AIC encoder";

    KTMFCompressionDialog dialog;
    // The options pass through the dialog's controls and back, so 700 must survive whatever scale
    // the controls use.
    dialog.setOptions({FourCC("hdv3"), 700});
    EXPECT_EQ(dialog.options(), (CompressionOptions{FourCC("hdv3"), 700}));
    // The menu has one entry for each offered codec, so an entry added in only one of the two
    // places fails here.
    EXPECT_EQ(dialog.codecMenu()->count(), int(codecs.size()));

    const auto stored = CompressionOptions{FourCC("apcn"), 1023}.toVariantMap();
    EXPECT_EQ(CompressionOptions::fromVariantMap(stored), (CompressionOptions{FourCC("apcn"), 1023}));
    // A map without the stored keys gives no options at all, which lets a caller tell "nothing
    // stored" from a real choice.
    EXPECT_FALSE(CompressionOptions::fromVariantMap({}));
}

} // namespace
