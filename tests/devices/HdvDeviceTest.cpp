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
#include "foundation/KTLogging.h"
#include "foundation/KTVideoSourcePreviewAudioGraph.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "sources/AvcCodecChecks.h"
#include "sources/MPEGAVCVideoDevice.h"
#include "sources/PreviewAudioSink.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

using namespace avcsim;
using namespace tstest;
using orvane::test::waitUntil;

namespace {

constexpr uint16_t kVideoPid = 0x100, kAudioPid = 0x101; // the ffmpeg tool's first two streams

// 2 s of 1440x1080i at 25 frames with stereo MP2 at 384 kbit/s (two chirps, so that no two audio
// frames sound alike), as the ffmpeg tool writes it.
const QByteArray& hdvTransportStream()
{
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath("hdv.ts");
        EXPECT_TRUE(dvtest::runFfmpegTool(
            {"-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=25", "-f", "lavfi", "-i",
             "aevalsrc=0.4*sin(2*PI*(300+200*t)*t)|0.3*sin(2*PI*(700-150*t)*t):s=48000", "-t", "2", "-c:v",
             "mpeg2video", "-flags", "+ilme+ildct", "-g", "12", "-bf", "2", "-b:v", "6M", "-c:a", "mp2", "-b:a", "384k",
             "-ac", "2", "-f", "mpegts", path}));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    return bytes;
}

uint16_t pidOf(const char* packet)
{
    return uint16_t(((uint8_t(packet[1]) & 0x1F) << 8) | uint8_t(packet[2]));
}

// The stream with an HDV2 pack before each video PES, in receiver batches of 32 packets.
std::vector<QByteArray> batchesOf(const QByteArray& ts)
{
    QByteArray stream;
    uint8_t cc = 0;
    for (qsizetype at = 0; at + 188 <= ts.size(); at += 188) {
        const char* p = ts.constData() + at;
        if (pidOf(p) == kVideoPid && (p[1] & 0x40)) {
            const auto pack = hdv2Packet(cc, Hdv2Fields{.sourceFrameRate = 3, .trailing = {}});
            cc = uint8_t((cc + 1) & 15);
            stream.append(reinterpret_cast<const char*>(pack.data()), 188);
        }
        stream.append(p, 188);
    }
    std::vector<QByteArray> batches;
    for (qsizetype at = 0; at < stream.size(); at += 32 * 188)
        batches.push_back(stream.mid(at, 32 * 188));
    return batches;
}

std::vector<QByteArray> hdvBatches()
{
    static const std::vector<QByteArray> batches = batchesOf(hdvTransportStream());
    return batches;
}

// The stream with the MP2 sync word of the first frame in audio PES number `index` broken; answers
// that PES's DTS in 90 kHz ticks through `dts`.
QByteArray withDamagedAudioPes(int index, int64_t* dts)
{
    QByteArray ts = hdvTransportStream();
    int seen = 0;
    for (qsizetype at = 0; at + 188 <= ts.size(); at += 188) {
        char* p = ts.data() + at;
        if (pidOf(p) != kAudioPid || !(p[1] & 0x40) || seen++ != index)
            continue;
        const int payload = 4 + ((p[3] & 0x20) ? 1 + uint8_t(p[4]) : 0);
        const auto* pes = reinterpret_cast<uint8_t*>(p + payload);
        *dts = (int64_t(pes[9] & 0x0E) << 29) | (int64_t(pes[10]) << 22) | (int64_t(pes[11] & 0xFE) << 14) |
               (int64_t(pes[12]) << 7) | (pes[13] >> 1); // the PTS, which is the DTS of audio
        p[payload + 9 + pes[8]] = 0;
        return ts;
    }
    ADD_FAILURE() << "no audio PES " << index;
    return ts;
}

// The device's monitoring audio, played into a real preview graph on an output that renders only
// when the test asks; keeps what the device pushed.
class PreviewGraphCapture {
public:
    struct Pushed {
        uint32_t bytes;
        AudioStreamBasicDescription format;
        uint64_t syncTime;
    };

    PreviewGraphCapture()
    {
        setPreviewAudioSinkFactory([this](const AudioStreamBasicDescription& format) -> std::unique_ptr<PreviewAudioSink> {
            auto graph = std::make_shared<KTVideoSourcePreviewAudioGraph>(
                format, [](AudioOutputRenderer& renderer, uint32_t channels, double rate) {
                    return std::make_unique<OfflineAudioOutput>(renderer, channels, rate);
                });
            std::lock_guard lock(mutex);
            this->graph = graph;
            ++sinksAlive;
            return std::make_unique<Sink>(*this, graph);
        });
    }
    ~PreviewGraphCapture() { setPreviewAudioSinkFactory({}); }

    size_t pushedCount() const
    {
        std::lock_guard lock(mutex);
        return pushed.size();
    }

    mutable std::mutex mutex;
    std::shared_ptr<KTVideoSourcePreviewAudioGraph> graph;
    std::vector<Pushed> pushed;
    int sinksAlive = 0;

private:
    class Sink final : public PreviewAudioSink {
    public:
        Sink(PreviewGraphCapture& owner, std::shared_ptr<KTVideoSourcePreviewAudioGraph> graph)
            : owner_(owner), graph_(std::move(graph))
        {
        }
        ~Sink() override
        {
            std::lock_guard lock(owner_.mutex);
            --owner_.sinksAlive;
        }
        void newAudioSamples(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                             uint64_t syncTime) override
        {
            graph_->newAudioSamples(buffers, format, syncTime);
            std::lock_guard lock(owner_.mutex);
            owner_.pushed.push_back({buffers.mBuffers[0].mDataByteSize, format, syncTime});
        }
        void setPreviewVolume(float volume) override { graph_->setPreviewVolume(volume); }

    private:
        PreviewGraphCapture& owner_;
        std::shared_ptr<KTVideoSourcePreviewAudioGraph> graph_;
    };
};

// Stereo float samples, interleaved, as the ffmpeg tool decodes the stream's audio.
std::vector<float> ffmpegDecodedAudio(const QByteArray& ts)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("in.ts"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ts);
    file.close();
    const QByteArray raw =
        dvtest::runFfmpeg({"-i", file.fileName(), "-map", "0:a:0", "-f", "f32le", "-c:a", "pcm_f32le"}, dir.filePath("a.raw"));
    std::vector<float> samples(size_t(raw.size()) / 4);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 4);
    return samples;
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

// The MP2 frames reach the preview graph one by one, and the graph's decode of them is the ffmpeg
// tool's decode of the same stream.
TEST_F(HdvDevice, AudioPlaysThroughThePreviewGraphAsFfmpegDecodesIt)
{
    const std::vector<float> reference = ffmpegDecodedAudio(hdvTransportStream());
    constexpr size_t kFrame = 1152;
    const size_t referenceFrames = reference.size() / 2 / kFrame;
    ASSERT_GT(referenceFrames, 80u); // 2 s

    PreviewGraphCapture capture;
    SpySource source;
    MPEGAVCVideoDevice device;
    // The graph opens after the receiver starts; on a slow machine the whole stream could pass
    // before it does, so the stream waits for it here.
    *sim->receiverHeld = true;
    open(device, source);
    ASSERT_TRUE(waitUntil([&] { return source.audioFormatsSet.load() > 0; })); // told after the graph opened
    *sim->receiverHeld = false;
    ASSERT_TRUE(waitUntil([&] { return sim->lastReceiver()->finished.load(); }));
    // The last PES is never closed by a following one: a few frames stay behind in the demuxer.
    ASSERT_TRUE(waitUntil([&] { return source.locked([&] { return !source.audioSyncTimes.empty(); }); }));
    const uint64_t firstAudio = source.locked([&] { return source.audioSyncTimes.front(); });
    constexpr uint64_t kFrameMicros = 24000; // 1152 samples at 48 kHz
    const auto lastPushed = [&] {
        std::lock_guard lock(capture.mutex);
        return capture.pushed.empty() ? 0 : capture.pushed.back().syncTime;
    };
    ASSERT_TRUE(waitUntil([&] { return lastPushed() >= firstAudio + (referenceFrames - 4) * kFrameMicros; }))
        << capture.pushedCount() << " of " << referenceFrames << " frames";
    device.stop();

    std::lock_guard lock(capture.mutex);
    EXPECT_EQ(capture.sinksAlive, 0); // stop() closes the monitoring audio
    ASSERT_TRUE(capture.graph);
    ASSERT_FALSE(capture.pushed.empty());
    const uint64_t firstPushed = capture.pushed.front().syncTime;
    for (size_t i = 0; i < capture.pushed.size(); ++i) {
        const auto& p = capture.pushed[i];
        EXPECT_EQ(p.bytes, 1152u); // 384 kbit/s at 48 kHz
        EXPECT_TRUE(p.format.sameFormatIgnoringReserved(MPEGAVCVideoDevice::audioFormat()));
        EXPECT_EQ(p.syncTime, firstPushed + i * kFrameMicros) << i; // frames of one PES timed apart too
    }
    // The graph renders unscaled (the preview volume applies after); frame by frame.
    std::vector<float> left(kFrame), right(kFrame);
    float* planes[2] = {left.data(), right.data()};
    std::vector<float> rendered;
    for (size_t i = 0; i < capture.pushed.size(); ++i) {
        uint32_t flags = 0;
        ASSERT_EQ(capture.graph->render(planes, kFrame, &flags), 0);
        ASSERT_EQ(flags, 0u) << i;
        for (size_t n = 0; n < kFrame; ++n)
            rendered.insert(rendered.end(), {left[n], right[n]});
    }
    // The graph may have opened after the first audio PES: its first frame's time says which one it is.
    ASSERT_EQ((firstPushed - firstAudio) % kFrameMicros, 0u);
    const size_t offset = (firstPushed - firstAudio) / kFrameMicros;
    ASSERT_LE(offset + capture.pushed.size(), referenceFrames);
    // A decode that starts late has no history in its synthesis filter (512 samples): its first
    // frame differs from the reference's until the filter has filled.
    const size_t from = offset == 0 ? 0 : kFrame * 2;
    float worst = 0;
    for (size_t i = from; i < rendered.size(); ++i)
        worst = std::max(worst, std::fabs(rendered[i] - reference[offset * kFrame * 2 + i]));
    EXPECT_LE(worst, 1.0f / 32768) << "from frame " << offset; // within one 16-bit step
}

// Log lines containing `text`, from any thread, while it lives.
class LogCapture {
public:
    explicit LogCapture(QString text) : text_(std::move(text))
    {
        KTLogging::setLevelReader([] { return 0; });
        KTLogging::initialize();
        KTLogging::setSink([this](int, const QString& line) {
            std::lock_guard lock(mutex_);
            if (line.contains(text_))
                lines_ << line;
        });
    }
    ~LogCapture()
    {
        KTLogging::setSink({});
        KTLogging::setLevelReader({});
        KTLogging::initialize();
    }
    QStringList lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    const QString text_;
    mutable std::mutex mutex_;
    QStringList lines_;
};

TEST_F(HdvDevice, ADamagedAudioPacketIsDroppedWithALogAndPicturesGoOn)
{
    int64_t damagedDts = 0;
    sim->receiverChunks = batchesOf(withDamagedAudioPes(6, &damagedDts));
    const uint64_t damagedTime = uint64_t(damagedDts) * 1000 / 90;
    LogCapture log("no whole MP2 frame");
    PreviewGraphCapture capture;
    SpySource source;
    MPEGAVCVideoDevice device;
    open(device, source);
    ASSERT_TRUE(waitUntil([&] { return sim->lastReceiver()->finished.load(); }));
    // Pictures of half a second after the damage still come through.
    ASSERT_TRUE(waitUntil([&] {
        return source.locked([&] {
            return !source.savedNative.empty() && source.savedNativeSyncTimes.back() > damagedTime + 500000;
        });
    }));
    ASSERT_TRUE(waitUntil([&] { return source.locked([&] { return source.frames.size() >= 30; }); }));
    device.stop();

    EXPECT_EQ(log.lines().size(), 1);
    source.locked([&] {
        const auto& times = source.audioSyncTimes;
        EXPECT_EQ(std::count(times.begin(), times.end(), damagedTime), 0);
        EXPECT_TRUE(std::any_of(times.begin(), times.end(), [&](uint64_t t) { return t > damagedTime; }));
    });
    std::lock_guard lock(capture.mutex);
    EXPECT_FALSE(capture.pushed.empty());
    for (const auto& p : capture.pushed)
        EXPECT_EQ(p.bytes, 1152u);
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
