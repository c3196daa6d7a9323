// The HDV device on the simulated bus: an ffmpeg-made transport stream with HDV2 packs arrives in
// packet batches from the simulated receiver and comes out as decoded pictures, native frames and
// MP2 audio with DTS-based sync times; I-frame-only decoding, the missing-audio-decoder refusal,
// and stop() ending every thread.

#include "DeviceSpies.h"
#include "DvFixtures.h"
#include "SimulatedAvcBus.h"
#include "TsStreamWriter.h"
#include "support/Waiting.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "sources/AvcCodecChecks.h"
#include "sources/MPEGAVCVideoDevice.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace avcsim;
using namespace tstest;
using orvane::test::waitUntil;

namespace {

// 2 s of 1440x1080i at 25 frames with MP2, HDV2 packs before each video PES, in batches of 32.
std::vector<QByteArray> hdvBatches()
{
    static std::vector<QByteArray> batches;
    if (!batches.empty())
        return batches;
    QTemporaryDir dir;
    const QString path = dir.filePath("hdv.ts");
    EXPECT_TRUE(dvtest::runFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=25", "-f", "lavfi", "-i",
                                       "sine=frequency=1000:sample_rate=48000", "-t", "2", "-c:v", "mpeg2video",
                                       "-flags", "+ilme+ildct", "-g", "12", "-bf", "2", "-b:v", "6M", "-c:a", "mp2",
                                       "-b:a", "384k", "-f", "mpegts", path}));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QByteArray stream;
    uint8_t cc = 0;
    for (qsizetype at = 0; at + 188 <= bytes.size(); at += 188) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData() + at);
        if ((((p[1] & 0x1F) << 8) | p[2]) == 0x100 && (p[1] & 0x40)) {
            const auto pack = hdv2Packet(cc, Hdv2Fields{.sourceFrameRate = 3, .trailing = {}});
            cc = uint8_t((cc + 1) & 15);
            stream.append(reinterpret_cast<const char*>(pack.data()), 188);
        }
        stream.append(reinterpret_cast<const char*>(p), 188);
    }
    for (qsizetype at = 0; at < stream.size(); at += 32 * 188)
        batches.push_back(stream.mid(at, 32 * 188));
    return batches;
}

class HdvDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = std::make_shared<SimBus>();
        AVCVideoDevice::setBusFactory([b = bus] { return b; });
        AvcCodecChecks::setDecoderLookup(nullptr);
        sim = bus->add(0x1234, "HDV Cam");
        sim->mpeg = true, sim->mpegModeByte = 0x9A;
        sim->receiverChunks = hdvBatches();
        sim->receiverPacingMicroseconds = 7000; // about the stream's own rate: 2 s of it take 2 s
    }
    void TearDown() override { AvcCodecChecks::setDecoderLookup(nullptr); }

    void open(MPEGAVCVideoDevice& device, SpySource& source)
    {
        device.setSourceDelegate(&source);
        device.setupAsyncWithAttributes({{"GUID", QVariant::fromValue<quint64>(0x1234)}});
        ASSERT_TRUE(waitUntil([&] { return device.captureDevice() != nullptr; }));
    }

    std::shared_ptr<SimBus> bus;
    std::shared_ptr<SimDevice> sim;
};

TEST_F(HdvDevice, DecodedPicturesNativeFramesAndAudioWithDtsSyncTimes)
{
    SpySource source;
    MPEGAVCVideoDevice device;
    open(device, source);
    ASSERT_TRUE(waitUntil([&] { return sim->lastReceiver() && sim->lastReceiver()->finished; }));
    ASSERT_TRUE(waitUntil([&] { return source.locked([&] { return source.frames.size() >= 30; }); }));
    device.stop();
    EXPECT_FALSE(device.threadsRunning());

    source.locked([&] {
        ASSERT_GE(source.savedNative.size(), 40u); // 2 s at 25: all but the last PES
        for (size_t i = 0; i < source.savedNative.size(); ++i) {
            const auto& info = *source.savedNative[i];
            EXPECT_EQ(info.codec(), FourCC("hdv3"));
            EXPECT_EQ(source.savedNativeSyncTimes[i], uint64_t(info.dts()) * 1000 / 90);
            EXPECT_EQ(info.syncTime(), source.savedNativeSyncTimes[i]);
        }
        for (const auto& frame : source.frames) {
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->width(), 1440);
            EXPECT_EQ(frame->height(), 1080);
        }
        // The decoder hands pictures on in display order with the sync times in arrival order, so
        // the times the source files them by only grow. (A decoder that falls behind on a loaded
        // machine hands on nil samples for the frames it skips, as soon as they are skipped.)
        uint64_t last = 0;
        size_t pictures = 0;
        for (size_t i = 0; i < source.frames.size(); ++i) {
            if (KTMFVideoSampleData::isNilSample(source.pictures[i]))
                continue;
            EXPECT_GT(source.frames[i]->syncTime(), last) << i;
            last = source.frames[i]->syncTime();
            ++pictures;
        }
#if defined(__SANITIZE_THREAD__)
        EXPECT_GT(pictures, 0u); // the sanitized decoder keeps up with few pictures, and drops the rest as nil
#else
        EXPECT_GT(pictures, 5u);
#endif
        ASSERT_FALSE(source.audioSyncTimes.empty());
        EXPECT_GT(source.audioBytes, 2u * 384000 / 8 * 3 / 4);
    });
}

TEST_F(HdvDevice, IFrameOnlySkipsBPictures)
{
    SpySource source;
    MPEGAVCVideoDevice device;
    device.setOnlyDecodeIFrames(true);
    open(device, source);
    ASSERT_TRUE(waitUntil([&] { return sim->lastReceiver() && sim->lastReceiver()->finished; }));
    ASSERT_TRUE(waitUntil([&] { return source.locked([&] { return source.savedNative.size() >= 10; }); }));
    device.stop();
    source.locked([&] {
        bool sawI = false;
        for (const auto& info : source.savedNative) {
            EXPECT_FALSE(info->sampleFlags() & KTMFVideoDescription::SampleFlagDroppable);
            sawI |= info->sampleFlags() == 0x10001;
        }
        EXPECT_TRUE(sawI);
    });
}

TEST_F(HdvDevice, WithoutTheMp2DecoderTheDeviceRefusesToOpen)
{
    AvcCodecChecks::setDecoderLookup([](uint32_t codec) { return codec != FourCC(".mp2"); });
    SpySource source;
    MPEGAVCVideoDevice device;
    device.setSourceDelegate(&source);
    device.setupAsyncWithAttributes({{"GUID", QVariant::fromValue<quint64>(0x1234)}});
    ASSERT_TRUE(waitUntil([&] { return !source.errorHistory().empty(); }));
    EXPECT_EQ(source.errorHistory().front(), "Cannot find mpeg audio codec");
    device.stop();
    EXPECT_FALSE(device.threadsRunning());
}

TEST_F(HdvDevice, StopEndsTheThreadsEvenWithNoPacketsComing)
{
    sim->receiverChunks.clear();
    SpySource source;
    MPEGAVCVideoDevice device;
    open(device, source);
    EXPECT_TRUE(device.threadsRunning());
    device.stop(); // the demux thread waits for a packet that never comes: stop must wake it
    EXPECT_FALSE(device.threadsRunning());
    EXPECT_FALSE(sim->isOpened());
}

// The main thread drops the decoder on each quality change while the demux thread hands it frames:
// the decoder goes only once the frame being handed over is in, and the next frame makes one with
// the new quality. Run under TSan, it also shows the quality and switches are read race-free.
TEST_F(HdvDevice, PreviewQualityChangesWhileStreamingKeepPicturesComing)
{
    SpySource source;
    MPEGAVCVideoDevice device;
    open(device, source);
    const auto recorded = [&] { return source.locked([&] { return source.savedNative.size(); }); };
    const uint32_t qualities[] = {AVCVideoDevice::kQualityLow, AVCVideoDevice::kQualityHigh,
                                  AVCVideoDevice::kQualityMedium, AVCVideoDevice::kQualityMaximum};
    for (int i = 0; i < 12 && !sim->lastReceiver()->finished; ++i) {
        const size_t seen = recorded();
        device.setPreviewQuality(qualities[i % 4]);
        waitUntil([&] { return recorded() > seen || sim->lastReceiver()->finished; });
    }
    // A new decoder starts at the next I-frame: the stream has four more after half a second.
    const size_t pictures = source.locked([&] { return source.frames.size(); });
    ASSERT_TRUE(waitUntil([&] { return source.locked([&] { return source.frames.size(); }) > pictures; }));
    device.stop();
    EXPECT_FALSE(device.threadsRunning());
}

TEST_F(HdvDevice, ChangingIFrameOnlyMakesDeliveryWaitForSixFramesAgain)
{
    sim->receiverChunks.clear();
    SpySource source;
    MPEGAVCVideoDevice device;
    open(device, source);
    auto info = std::make_shared<KTMFVideoDescription>();
    info->setTimeScale(25);
    info->setFrameDuration(1);
    const auto delivered = [&] { return source.locked([&] { return source.frames.size(); }); };
    for (size_t i = 0; i + 1 < MPEGAVCVideoDevice::kPreloadFrames; ++i)
        device.setNewestFrame(nullptr, info);
    EXPECT_FALSE(device.deliveryStarted()); // five waiting
    device.setNewestFrame(nullptr, info);
    ASSERT_TRUE(waitUntil([&] { return delivered() > 0; }));

    device.setOnlyDecodeIFrames(true);
    EXPECT_FALSE(device.deliveryStarted()); // at most five wait now, and nothing comes in
    const size_t before = delivered();
    while (device.framesWaiting() < MPEGAVCVideoDevice::kPreloadFrames)
        device.setNewestFrame(nullptr, info);
    ASSERT_TRUE(waitUntil([&] { return delivered() > before; }));
    EXPECT_TRUE(device.deliveryStarted());
    device.stop();
    EXPECT_FALSE(device.threadsRunning());
}

TEST(HdvDeviceDelivery, CorrectionsPullTheQueueTowardsFiveToTenFrames)
{
    const std::vector<std::pair<size_t, int64_t>> rows = {{0, 5000}, {4, 5000}, {5, 0}, {10, 0}, {11, -10000},
                                                          {20, -10000}, {21, -30000}, {30, -30000}, {31, -50000}};
    for (const auto& [waiting, correction] : rows)
        EXPECT_EQ(MPEGAVCVideoDevice::deliveryCorrection(waiting), correction) << waiting;
}

} // namespace
