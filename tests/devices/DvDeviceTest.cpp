// The DV device on the simulated bus: ffmpeg-made DV frames (and 720p frames paired by the fixture
// writer) arrive from the simulated receiver and come out as descriptions with the format table's
// fields and the subcode timecode, audio equal to the PCM given to the muxer, native frames for
// recording, and decoded pictures delivered at the frame rate; duplicate removal, bad frames, the
// enable switches, the paced delivery on a fake clock, and stop() ending every thread.

#include "DeviceSpies.h"
#include "DvFixtures.h"
#include "SimulatedAvcBus.h"
#include "support/Waiting.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "sources/DVAVCVideoDevice.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace avcsim;
using namespace dvtest;
using orvane::test::waitUntil;

namespace {

// Keeps the audio bytes of every channel as the device hands them to the recorder.
class AudioSpySource : public SpySource {
public:
    // One entry per buffer of the list, growing from call to call.
    std::vector<QByteArray> channels;
    std::vector<uint32_t> formatFlags;
    void saveaudioToFile(const AudioBufferList& list, const AudioStreamBasicDescription& asbd, uint64_t syncTime) override
    {
        // The base method takes and releases the mutex itself, so it has to run before the lock
        // below; called under that lock it would lock the same mutex twice.
        SpySource::saveaudioToFile(list, asbd, syncTime);
        std::lock_guard lock(mutex);
        // Keeps the bytes gathered so far as long as the channel count stays the same. A list with
        // fewer buffers would cut off the last channels.
        channels.resize(list.mNumberBuffers);
        for (uint32_t c = 0; c < list.mNumberBuffers; ++c)
            channels[c].append(static_cast<const char*>(list.mBuffers[c].mData), list.mBuffers[c].mDataByteSize);
        formatFlags.push_back(asbd.mFormatFlags);
    }
};

// Puts one simulated DV deck on a fresh bus for each test. Frames queued in sim->receiverChunks
// reach the device as if the deck had sent them, and the spy source collects what comes out.
class DvDevice : public ::testing::Test {
protected:
    // The table tests call this again for each row. The new bus and deck have no receiver yet, so
    // the finished flag of the previous row cannot end the wait in run() too early.
    void SetUp() override
    {
        bus = std::make_shared<SimBus>();
        // The lambda holds its own shared pointer, so the bus lives as long as the factory is
        // installed, even after the fixture is gone.
        AVCVideoDevice::setBusFactory([b = bus] { return b; });
        sim = bus->add(0x5678, "DV Deck");
        sim->dv = true, sim->dvModeByte = 0x80;
        sim->receiverPacingMicroseconds = 40000; // frames arrive at about their own rate
    }

    // Opens the device on `frames` and waits until the receiver has sent them all and the parsing
    // thread has handed on `recorded` native frames.
    void run(DVAVCVideoDevice& device, SpySource& source, std::vector<QByteArray> frames, size_t recorded)
    {
        // Chunks and delegate are set before the setup call, because the receiver and the device's
        // threads may use them from then on.
        sim->receiverChunks = std::move(frames);
        device.setSourceDelegate(&source);
        // The GUID must be the number given to bus->add() in SetUp(), or the device would not find
        // its deck.
        device.setupAsyncWithAttributes({{"GUID", QVariant::fromValue<quint64>(0x5678)}});
        // A failed ASSERT here leaves run() only; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return sim->lastReceiver() && sim->lastReceiver()->finished; }));
        // Sent is not yet parsed, hence the second wait. It asks for at least the expected number,
        // and the callers that compare sizes exactly afterwards notice surplus frames.
        ASSERT_TRUE(waitUntil([&] { return source.locked([&] { return source.savedNative.size() >= recorded; }); }));
    }

    // Replaced together with sim whenever SetUp() runs.
    std::shared_ptr<SimBus> bus;
    std::shared_ptr<SimDevice> sim;
    // Shared by the rows of a table test: each row's clip.dv overwrites the last one, as ffmpeg is
    // run with -y.
    QTemporaryDir dir;
};

QByteArray stereoPcm(const QString& path)
{
    return runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000", "-filter_complex", "[0][1]amerge=inputs=2", "-t", "0.6",
                      "-f", "s16be"},
                     path);
}

// Follows ten PAL frames along both ways out of the device: native frames for the recorder,
// checked one by one, and decoded pictures, checked loosely because their number depends on
// timing.
TEST_F(DvDevice, PalFramesBecomePicturesSoundAndTimecode)
{
    // Has to come before the next call, which reads pcm.raw as its sound input.
    const QByteArray pcm = stereoPcm(dir.filePath("pcm.raw"));
    const QByteArray file = runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=0.4", "-f", "s16be",
                                       "-ar", "48000", "-ac", "2", "-i", dir.filePath("pcm.raw"), "-c:v", "dvvideo",
                                       "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-timecode", "10:11:12:13", "-f", "dv"},
                                      dir.filePath("pal.dv"));
    // 0.4 s at 25 frames per second is 10 frames; 144000 bytes are 12 DIF sequences of 12000.
    const auto frames = splitFrames(file, 144000);
    ASSERT_EQ(frames.size(), 10u);

    AudioSpySource source;
    DVAVCVideoDevice device;
    run(device, source, frames, frames.size());
    // Pictures are delivered on a paced clock of their own and may lag behind the recorded frames,
    // so the test waits for 8 of the 10.
    ASSERT_TRUE(waitUntil([&] { return source.locked([&] { return source.frames.size() >= 8; }); }));
    // Stopping first means the vectors no longer grow while they are compared.
    device.stop();
    EXPECT_FALSE(device.threadsRunning());

    source.locked([&] {
        EXPECT_EQ(source.description, "DV Deck");
        ASSERT_EQ(source.savedNative.size(), frames.size());
        for (size_t i = 0; i < source.savedNative.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& info = *source.savedNative[i];
            EXPECT_EQ(info.codec(), FourCC("dvcp"));
            EXPECT_EQ(info.width(), 720);
            EXPECT_EQ(info.height(), 576);
            EXPECT_EQ(info.frameFormat(), int32_t(FourCC("0705")));
            EXPECT_EQ(info.timeScale(), 2500);
            // Time scale and duration together give the rate: 2500 / 100 = 25 frames per second.
            EXPECT_EQ(info.frameDuration(), 100);
            EXPECT_EQ(info.framerate(), 25.0f);
            EXPECT_EQ(info.frameNumber(), i + 1);
            // Sync times are in microseconds and start one frame in: frame 1 has 40000, frame 10
            // has 400000.
            EXPECT_EQ(source.savedNativeSyncTimes[i], (i + 1) * 40000);
            ASSERT_TRUE(info.timecode());
            // A code for the rate, not frames per second. In these tests 6 goes with 25, 4 with
            // 29.97, 7 with 23.976 and 1 with 59.94.
            EXPECT_EQ(info.timecode()->framerate(), 6);
            // The expected value is counted up from the muxer's start timecode. The last frame is
            // 10:11:12:22, so no second rolls over here.
            EXPECT_EQ(info.timecode()->timecodeString(),
                      KTMFTimeCodeDescription::timecodeWithHours(10, 11, 12, 13, 6)->timecodeOffset(int32_t(i))->timecodeString());
            ASSERT_TRUE(info.imageDescriptionH());
            EXPECT_EQ(info.imageDescriptionH()->cType, FourCC("dvcp"));
        }
        size_t pictures = 0;
        // Starting from 0 also requires the first picture to have a sync time above zero.
        uint64_t last = 0;
        for (size_t i = 0; i < source.frames.size(); ++i) {
            // A nil sample stands for a frame without a picture, so it neither counts nor takes
            // part in the order check.
            if (KTMFVideoSampleData::isNilSample(source.pictures[i]))
                continue;
            ++pictures;
            EXPECT_EQ(source.frames[i]->width(), 720);
            EXPECT_GT(source.frames[i]->syncTime(), last);
            last = source.frames[i]->syncTime();
        }
#if defined(__SANITIZE_THREAD__)
        EXPECT_GT(pictures, 0u); // the sanitized decoder drops most pictures as nil
#else
        EXPECT_GT(pictures, 3u);
#endif

        // The sound is the PCM given to the muxer, one big-endian buffer per channel.
        for (uint32_t flags : source.formatFlags)
            EXPECT_EQ(flags, 0x26u);
        // Must hold before channels[0] and channels[1] are read below.
        ASSERT_EQ(source.channels.size(), 2u);
        QByteArray left, right;
        // Each step of 4 bytes is one 16-bit sample for the left and one for the right channel.
        // The loop ends once it has as many bytes as the device delivered, since the PCM is longer
        // than the clip.
        for (qsizetype s = 0; s + 4 <= pcm.size() && left.size() < source.channels[0].size(); s += 4) {
            left.append(pcm.mid(s, 2));
            right.append(pcm.mid(s + 2, 2));
        }
        // 48000 / 25 = 1920 samples per frame, 2 bytes each, over 10 frames: 38400 bytes per
        // channel.
        EXPECT_EQ(source.channels[0].size(), 10 * 1920 * 2);
        // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of bytes.
        EXPECT_TRUE(source.channels[0] == left);
        EXPECT_TRUE(source.channels[1] == right);
    });
}

// Sends three frames per row through a new device and checks the first recorded one, whose
// timecode is the one given to the muxer.
TEST_F(DvDevice, FormatTableRowsThroughTheDevice)
{
    struct Row {
        const char* name;
        const char* size;
        const char* rate;
        const char* pixelFormat;
        const char* timecode;
        qsizetype frameBytes;
        bool widescreen; // a VAUX source control pack with PC2 low bits 2
        uint32_t codec;
        // The aspect is 1 in the 4:3 rows and 2 in the widescreen row; the time scale is the frame
        // rate times 100.
        int32_t frameFormat, aspect, timeScale, timecodeRate;
        bool drop;
    };
    // The frame sizes are whole sequences of 12000 bytes: 10 for NTSC DV25 and 24 for PAL
    // DVCPRO50. A semicolon in the timecode asks ffmpeg for drop frame and must come back in the
    // string.
    const std::vector<Row> rows = {
        {"NTSC DV25 drop frame", "720x480", "30000/1001", "yuv411p", "01:00:00;02", 120000, false, FourCC("dvc "),
         int32_t(FourCC("7480")), 1, 2997, 4, true},
        {"NTSC DV25 widescreen", "720x480", "30000/1001", "yuv411p", "00:00:10:00", 120000, true, FourCC("dvc "),
         int32_t(FourCC("748a")), 2, 2997, 4, false},
        {"PAL DVCPRO50", "720x576", "25", "yuv422p", "00:00:00:00", 288000, false, FourCC("dv5p"),
         int32_t(FourCC("0705")), 1, 2500, 6, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        auto frames = splitFrames(runFfmpeg({"-f", "lavfi", "-i", QString("testsrc2=size=%1:rate=%2").arg(row.size, row.rate),
                                             "-frames:v", "3", "-c:v", "dvvideo", "-pix_fmt", row.pixelFormat,
                                             "-timecode", row.timecode, "-f", "dv"},
                                            dir.filePath("clip.dv")),
                                  row.frameBytes);
        ASSERT_EQ(frames.size(), 3u);
        if (row.widescreen) {
            // FFmpeg writes 4:3 source control packs everywhere: the first one becomes 16:9, the
            // later ones stay 4:3 and must not count.
            for (auto& f : frames) {
                // Byte 248 of the frame: block 3 of the first sequence, past its 3 ID bytes and
                // one pack of 5. The header is checked before the pack is patched, so a different
                // layout fails here and not further on.
                ASSERT_EQ(uint8_t(f[3 * 80 + 3 + 5]), 0x61);
                // Replaces the low two bits and keeps the other six, for example 0xC8 becomes
                // 0xCA.
                f[3 * 80 + 3 + 5 + 2] = char((uint8_t(f[3 * 80 + 3 + 5 + 2]) & 0xFC) | 2);
            }
        }
        SpySource source;
        DVAVCVideoDevice device;
        run(device, source, frames, 3);
        device.stop();
        source.locked([&] {
            const auto& info = *source.savedNative[0];
            EXPECT_EQ(info.codec(), row.codec);
            EXPECT_EQ(info.frameFormat(), row.frameFormat);
            EXPECT_EQ(info.displayAspectRatio(), row.aspect);
            EXPECT_EQ(info.timeScale(), row.timeScale);
            EXPECT_EQ(info.timecode()->framerate(), row.timecodeRate);
            EXPECT_EQ(info.timecode()->dropframe(), row.drop);
            // Compares the whole string, including the separator that marks drop frame.
            EXPECT_EQ(info.timecode()->timecodeString(), QString(row.timecode));
        });
    }
}

// Give an even number of pictures: pairing drops a last one that has no partner. Eight pictures
// make four frames of 480000 bytes.
std::vector<QByteArray> hd720Frames(const QString& path, int pictures)
{
    return pairHd720Pictures(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=960x720:rate=60000/1001", "-frames:v",
                                        QString::number(pictures), "-c:v", "dvvideo", "-pix_fmt", "yuv422p",
                                        "-timecode", "01:02:03:04", "-f", "dv"},
                                       path));
}

TEST_F(DvDevice, Hd720FramesCarryTwoPicturesOneFrameApart)
{
    const auto frames = hd720Frames(dir.filePath("hd.dv"), 8);
    ASSERT_EQ(frames.size(), 4u);
    SpySource source;
    DVAVCVideoDevice device;
    // Four frames must give eight recorded ones, since each picture is recorded on its own.
    run(device, source, frames, 8);
    ASSERT_TRUE(waitUntil([&] { return source.locked([&] { return source.frames.size() >= 5; }); }));
    device.stop();
    source.locked([&] {
        ASSERT_EQ(source.savedNative.size(), 8u);
        for (size_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const auto& info = *source.savedNative[i];
            EXPECT_EQ(info.codec(), FourCC("dvhp"));
            EXPECT_EQ(info.width(), 960);
            EXPECT_EQ(info.timeScale(), 5994);
            EXPECT_EQ(info.interlacingStyle(), KTMFVideoDescription::Progressive);
            // Numbers count pictures, not DIF frames: the second DIF frame holds pictures 3 and 4.
            EXPECT_EQ(info.frameNumber(), i + 1);
            EXPECT_EQ(info.timecode()->framerate(), 1);
        }
        // Each frame's first picture has FFmpeg's timecode (an even frame at 60), the second one more.
        EXPECT_EQ(source.savedNative[0]->timecode()->timecodeString(), "01:02:03:04");
        EXPECT_EQ(source.savedNative[1]->timecode()->timecodeString(), "01:02:03:05");
        for (size_t i = 0; i < source.frames.size(); ++i)
            if (!KTMFVideoSampleData::isNilSample(source.pictures[i]))
                EXPECT_EQ(source.frames[i]->height(), 720);
    });
}

// Patches the subcode pack of each half of a 720p frame, then checks which halves are recorded and
// at what rate. Halves that are dropped still use up a frame number, and that is how the test
// tells them apart.
TEST_F(DvDevice, DuplicateRemovalKeepsTheHalvesItsPacksSayAndRetimesThem)
{
    struct Row {
        const char* name;
        int firstPc2, firstPc1; // -1: no pack in that half
        int secondPc2, secondPc1;
        bool keepFirst, keepSecond;
        int32_t timeScale;
        // Compared exactly, so the literals have to be floats like the value the device returns.
        float frameRate;
        int32_t timecodeRate;
    };
    // Both halves survive only in the row with PC1 0x02 and then 0x01. An unknown rate still loses
    // its second half but keeps the 59.94 timing, a pack in the first half alone is enough, and
    // with no pack nothing is recorded.
    const std::vector<Row> rows = {
        // FFmpeg's halves are channel 0 (nibble 7) and, after pairing, channel 2 (nibble 3).
        {"25p in 50", 0x25, 0x00, 0x25, 0x00, true, false, 2500, 25.0f, 6},
        {"30p in 60", 0x30, 0x00, 0x30, 0x00, true, false, 2997, 29.97f, 4},
        {"24p pulldown", 0x24, 0x02, 0x24, 0x01, true, true, 23976, 23.976f, 7},
        {"24p, second half a repeat", 0x24, 0x02, 0x24, 0x02, true, false, 23976, 23.976f, 7},
        {"unknown rate", 0x11, 0x00, 0x11, 0x00, true, false, 5994, 59.94f, 1},
        {"no pack in the second half", 0x25, 0x00, -1, 0, true, false, 2500, 25.0f, 6},
        {"no pack at all", -1, 0, -1, 0, false, false, 0, 0, 0},
    };
    // Encoded once for all rows. Each row patches its own copy, and QByteArray detaches on the
    // first write, so these frames stay unpatched.
    const auto pristine = hd720Frames(dir.filePath("hd.dv"), 4);
    ASSERT_EQ(pristine.size(), 2u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        auto frames = pristine;
        for (auto& f : frames) {
            // With -1 the half keeps what FFmpeg wrote there.
            if (row.firstPc2 >= 0)
                putSubcodePack(f, 0, 6, {0x14, uint8_t(row.firstPc1), uint8_t(row.firstPc2), 0xFF, 0xFF});
            // Sequence 20 is the start of the second picture: 240000 / 12000 = 20.
            if (row.secondPc2 >= 0)
                putSubcodePack(f, 20, 6, {0x14, uint8_t(row.secondPc1), uint8_t(row.secondPc2), 0xFF, 0xFF});
        }
        SpySource source;
        DVAVCVideoDevice device;
        device.setRemoveDuplicateFrames(true);
        // The flags add up as integers: with two frames, keeping both halves gives 4, one half 2,
        // and neither 0.
        const size_t expected = size_t(row.keepFirst + row.keepSecond) * frames.size();
        run(device, source, frames, expected);
        device.stop();
        source.locked([&] {
            ASSERT_EQ(source.savedNative.size(), expected);
            for (size_t i = 0; i < expected; ++i) {
                const auto& info = *source.savedNative[i];
                // Halves are numbered from 1, dropped ones included, so first halves are odd and
                // second halves even.
                const bool first = info.frameNumber() % 2 == 1;
                EXPECT_TRUE(first ? row.keepFirst : row.keepSecond);
                EXPECT_EQ(info.timeScale(), row.timeScale);
                EXPECT_EQ(info.framerate(), row.frameRate);
                EXPECT_EQ(info.timecode()->framerate(), row.timecodeRate);
                // Sync times stay on the signal's own clock.
                EXPECT_EQ(source.savedNativeSyncTimes[i], uint64_t(double(info.frameNumber()) * 1e6 / double(59.94f)));
            }
        });
    }
}

// Standard definition frames carry the mark in a VAUX pack. Only the fourth byte differs between
// the two packs written here, and it decides whether the frame is dropped.
TEST_F(DvDevice, RepeatedStandardDefinitionFramesAreDropped)
{
    auto frames = splitFrames(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x480:rate=30000/1001", "-frames:v", "4",
                                         "-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-f", "dv"},
                                        dir.filePath("ntsc.dv")),
                              120000);
    ASSERT_EQ(frames.size(), 4u);
    putVauxPack(frames[1], 0, 5, {0x64, 0xFF, 0xFF, 0x02, 0xFF}); // a repeat
    // Placed in sequence 3, so the parser has to look past the first sequence to find it.
    putVauxPack(frames[2], 3, 5, {0x64, 0xFF, 0xFF, 0x00, 0xFF}); // marked, not a repeat
    SpySource source;
    DVAVCVideoDevice device;
    device.setRemoveDuplicateFrames(true);
    run(device, source, frames, 3);
    device.stop();
    source.locked([&] {
        ASSERT_EQ(source.savedNative.size(), 3u);
        // Frame 1 has no such pack and keeps the ordinary NTSC timing.
        EXPECT_EQ(source.savedNative[0]->timeScale(), 2997);
        // Frame 2 was dropped but still counted, so the recorded numbers are 1, 3 and 4.
        EXPECT_EQ(source.savedNative[1]->frameNumber(), 3u);
        EXPECT_EQ(source.savedNative[1]->timeScale(), 23976);
        // 23976 / 1000 = 23.976 frames per second; the duration changes along with the time scale.
        EXPECT_EQ(source.savedNative[1]->frameDuration(), 1000);
        EXPECT_EQ(source.savedNative[1]->timecode()->framerate(), 7);
        EXPECT_EQ(source.savedNative[2]->frameNumber(), 4u);
    });
}

TEST_F(DvDevice, BadFramesAreDroppedAndSwitchesAreObeyed)
{
    const auto good = splitFrames(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=0.08", "-f", "lavfi",
                                             "-i", "sine=sample_rate=48000:duration=0.2", "-c:v", "dvvideo", "-pix_fmt",
                                             "yuv420p", "-c:a", "pcm_s16le", "-ac", "2", "-f", "dv"},
                                            dir.filePath("pal.dv")),
                                  144000);
    ASSERT_EQ(good.size(), 2u);
    QByteArray leftOpen = good[0];
    // Sets the low six bits of byte 246 and keeps the top two. The byte belongs to the first VAUX
    // pack, whose header is checked on the next line.
    leftOpen[3 * 80 + 3 + 3] = char((uint8_t(leftOpen[3 * 80 + 3 + 3]) & 0xC0) | 0x21); // signal type 0x21
    ASSERT_EQ(uint8_t(good[0][3 * 80 + 3]), 0x60);
    // In order: a good frame, one filled with a constant, one a byte short, one with the altered
    // signal type, and a good one. With the second good frame last, waiting for two recorded
    // frames also means the three bad ones have been dealt with.
    const std::vector<QByteArray> frames = {good[0], QByteArray(144000, '\x55'), good[1].left(143999), leftOpen, good[1]};

    SpySource source;
    DVAVCVideoDevice device;
    // Both switches are set before run() opens the device, so they hold from the first frame on.
    device.setEnableVideo(false);
    device.setEnableAudio(false);
    run(device, source, frames, 2);
    device.stop();
    source.locked([&] {
        // Refused frames still count: the good ones are frames 1 and 5.
        ASSERT_EQ(source.savedNative.size(), 2u);
        EXPECT_EQ(source.savedNative[0]->frameNumber(), 1u);
        EXPECT_EQ(source.savedNative[1]->frameNumber(), 5u);
        EXPECT_TRUE(source.frames.empty()); // video off: nothing decoded, still recorded
        EXPECT_TRUE(source.audioSyncTimes.empty());
    });
    EXPECT_FALSE(device.getNativeFormat());
}

// With no chunks the receiver delivers nothing, so the threads have no frame to wake them and
// stop() itself has to end their waiting.
TEST_F(DvDevice, StopEndsTheThreadsWithNoFramesComing)
{
    SpySource source;
    DVAVCVideoDevice device;
    sim->receiverChunks.clear();
    device.setSourceDelegate(&source);
    device.setupAsyncWithAttributes({{"GUID", QVariant::fromValue<quint64>(0x5678)}});
    // Setup runs asynchronously; without this wait stop() could come before the device was opened,
    // and the test would prove little.
    ASSERT_TRUE(waitUntil([&] { return device.captureDevice() != nullptr; }));
    EXPECT_TRUE(device.threadsRunning());
    device.stop();
    EXPECT_FALSE(device.threadsRunning());
    // stop() must also close the device on the bus, not just end the threads.
    EXPECT_FALSE(sim->isOpened());
}

// Passes times in by hand, so no thread or real clock takes part and the due times can be compared
// exactly.
TEST(DvDelivery, PacingOnAFakeClock)
{
    PacedFrameDelivery delivery(DVAVCVideoDevice::deliverySettings());
    // Pacing reads the time scale and duration only, so the picture can be null.
    auto frame = [] {
        auto info = std::make_shared<KTMFVideoDescription>();
        info->setTimeScale(2997);
        info->setFrameDuration(100);
        return PacedFrameDelivery::Frame{nullptr, info};
    };
    // Integer division: 100000000 / 2997 = 33366 microseconds.
    const int64_t duration = 100 * 1000000 / 2997;
    delivery.push(frame());
    delivery.push(frame());
    EXPECT_FALSE(delivery.frameDue(1000)); // two waiting: not started
    delivery.push(frame());
    EXPECT_FALSE(delivery.frameDue(2000)); // starts now, due after now
    EXPECT_TRUE(delivery.started());
    // A frame is due only once its time has passed: 2001 is enough, while exactly 2000 was not.
    ASSERT_TRUE(delivery.frameDue(2001));
    EXPECT_EQ(delivery.nextDueTime(), 2000 + duration); // three waiting: no correction
    EXPECT_FALSE(delivery.frameDue(2000 + duration));

    // The correction follows the depth the frame left.
    const std::vector<std::pair<size_t, int64_t>> rows = {{0, 5000}, {1, 5000}, {2, 0}, {7, 0}, {8, -10000},
                                                          {15, -10000}, {16, -30000}, {25, -30000}, {26, -50000}, {30, -50000}};
    // The rows sit on both sides of each step. A nearly empty queue delays the next frame by 5 ms,
    // and a deeper one brings it forward by 10, 30 or 50 ms so the queue drains.
    for (const auto& [waiting, correction] : rows)
        EXPECT_EQ(DVAVCVideoDevice::deliveryCorrection(waiting), correction) << waiting;

    while (delivery.waiting() < 30)
        delivery.push(frame());
    const int64_t before = delivery.nextDueTime();
    ASSERT_TRUE(delivery.frameDue(before + 1));
    // 33366 - 50000 is negative, so the next due time lies 16634 microseconds before the last one
    // and frames leave quickly until the queue is shorter.
    EXPECT_EQ(delivery.nextDueTime(), before + duration - 50000);
}

// Calls setNewestFrame() on a device that was never set up, so nothing takes frames out and the
// queue length depends on the pushes alone.
TEST(DvDelivery, AFullQueueLosesItsOldestAndWarnsOnce)
{
    SpySource source;
    DVAVCVideoDevice device;
    device.setSourceDelegate(&source);
    auto info = std::make_shared<KTMFVideoDescription>();
    for (int i = 0; i < 50; ++i)
        device.setNewestFrame(nullptr, info);
    // Fifty frames still fit without a warning.
    EXPECT_EQ(device.framesWaiting(), 50u);
    EXPECT_EQ(source.locked([&] { return source.droppedWarnings; }), 0);
    device.setNewestFrame(nullptr, info);
    // The 51st frame cuts the queue to 30, so 21 frames go at once and the source gets a single
    // warning for all of them.
    EXPECT_EQ(device.framesWaiting(), 30u);
    EXPECT_EQ(source.locked([&] { return source.droppedWarnings; }), 1);
}

} // namespace
