// The writers on their own, driven by a fake recorder: timing of the alert-only writer, the movie
// writer's timecode track and the alignment of its sound, read back by ffprobe and ffmpeg.

#include "RecordingTestSupport.h"

#include "IndependentReaders.h"
#include "support/Waiting.h"

#include "recording/NilWriter.h"
#include "recording/QuickTimeRecorder.h"
#include "recording/movie/SoundDescriptionBuilder.h"

#include "foundation/FourCC.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace recordingtest;
using orvane::test::waitUntil;

namespace {
constexpr uint64_t kFrameMicroseconds = 33367; // 30000/1001, rounded up so frames never share a time
}

// Frames 0 to 99 end at label 03:09, and the writer reports the label after the last frame: 100 =
// 3 × 30 + 10, hence 10:00:03:10. The second pass expects the same label, so a frame count carried
// over from the first would show.
TEST(NilWriterTest, EndTimecodeFollowsTheFramesAndEachRecordingCountsFromZero)
{
    FakeClient client;
    NilWriter writer(&client);
    for (int recording = 0; recording < 2; ++recording) {
        writer.startRecordAtPath(QStringLiteral("/"));
        const auto start = KTMFTimeCodeDescription::timecodeWithHours(10, 0, 0, 0, 4);
        // The second recording starts at 11 s. The first one's last frame is at about 4.3 s, so
        // times keep rising across the two takes of the same writer.
        const uint64_t base = 1000000 + uint64_t(recording) * 10000000;
        for (int n = 0; n < 100; ++n)
            writer.bufferFrame(nullptr, smallFrameInfo(start), base + uint64_t(n) * kFrameMicroseconds);
        // Taken only after every frame before it; a second stop queues nothing.
        writer.stopRecord();
        writer.stopRecord();
        // The client's counter runs on across recordings, so the wait is for 1, then 2, and 3 for
        // the last take below.
        ASSERT_TRUE(waitUntil([&] { return client.finished.load() == recording + 1; }));
        EXPECT_EQ(client.lastTimecode(), QStringLiteral("10:00:03:10")) << recording;
        EXPECT_EQ(client.firstTimecode(), QStringLiteral("10:00:00:00"));
        EXPECT_EQ(client.firstFrameTC()->sourceName().value_or(QString()), client.reel);
    }
    // A frame without timecode starts at zero, at the video's own rate (29.97 drop here).
    writer.startRecordAtPath(QStringLiteral("/"));
    // No start timecode is passed here. The semicolon in the expected label is what shows that
    // drop-frame counting was picked from the video's rate.
    writer.bufferFrame(nullptr, smallFrameInfo(), 90000000);
    writer.stopRecord();
    ASSERT_TRUE(waitUntil([&] { return client.finished.load() == 3; }));
    EXPECT_EQ(client.firstTimecode(), QStringLiteral("00:00:00;00"));
}

TEST(NilWriterTest, StopWhileIdleDoesNotEndTheNextRecording)
{
    FakeClient client;
    NilWriter writer(&client);
    // Nothing is recording yet. If this stop were kept and applied later, the next take would end
    // early and its end label would fall short of ;05.
    writer.stopRecord();
    writer.startRecordAtPath(QStringLiteral("/"));
    for (int n = 0; n < 5; ++n)
        writer.bufferFrame(nullptr, smallFrameInfo(), 1000000 + uint64_t(n) * kFrameMicroseconds);
    writer.stopRecord();
    ASSERT_TRUE(waitUntil([&] { return client.finished.load() == 1; }));
    EXPECT_EQ(client.lastTimecode(), QStringLiteral("00:00:00;05"));
}

namespace {

// 8-channel 16-bit interleaved audio whose every sample holds its channel and a running counter,
// so that a swap or a loss shows in the bytes.
QByteArray countingAudio(uint32_t firstFrame, uint32_t frames)
{
    // A frame is 16 bytes: 8 channels of 2 bytes.
    QByteArray bytes(int(frames * 16), 0);
    auto* samples = reinterpret_cast<int16_t*>(bytes.data());
    // The channel number plus one sits in the top four bits and the frame counter in the low
    // twelve: frame 5 gives 0x1005 in the first channel and 0x8005 in the eighth. No sample is
    // zero, so inserted silence can't be mistaken for sound. The counter wraps after 4096 frames.
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < 8; ++c)
            samples[f * 8 + c] = int16_t(((c + 1) << 12) | ((firstFrame + f) & 0xFFF));
    return bytes;
}

// pushedAudio holds just the sound handed over after the first video frame. The early buffer is
// left out because it must not appear in the movie.
struct Recorded {
    QString path;
    QByteArray pushedAudio;
};

// Video frame 0 at 1 s is written first; then ten audio buffers of 1600 frames from
// 1 s + audioOffset, then 14 more frames, then the stop.
Recorded recordWithAudioOffset(const QString& folder, int64_t audioOffsetMicroseconds, FakeClient& client)
{
    // The offset is part of the file name, so the cases can share one folder without overwriting
    // each other's movie.
    Recorded result{folder + QStringLiteral("/offset%1.mov").arg(audioOffsetMicroseconds), {}};
    QuickTimeRecorder writer(&client);
    const AudioStreamBasicDescription format = packedIntegerPCMFormat(48000, 8, 16);
    const auto start = KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 5);
    // The sound tracks are made from the audio that arrived before the first frame.
    QByteArray early = countingAudio(0, 1600);
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {8, uint32_t(early.size()), early.data()};
    // At 0.5 s this 33 ms buffer is over long before the first frame at 1 s. It tells the writer
    // the sound format but adds nothing to the expected bytes.
    writer.bufferAudio(list, format, 500000);

    writer.startRecordAtPath(result.path);
    const uint64_t t0 = 1000000;
    writer.bufferFrame(smallFrame(0), smallFrameInfo(start), t0);
    // The sound is aligned to the first frame, so that frame has to be reported before the test's
    // audio goes in. EXPECT is used because gtest's ASSERT macros can't be used in a function that
    // returns a value.
    EXPECT_TRUE(waitUntil([&] { return client.firstFrames.load() == 1; }));
    // A buffer of 1600 frames at 48 kHz lasts 33,333 µs, the same step as the times below, so the
    // ten buffers follow one another without a gap.
    for (uint32_t k = 0; k < 10; ++k) {
        QByteArray audio = countingAudio(k * 1600, 1600);
        result.pushedAudio += audio;
        list.mBuffers[0] = {8, uint32_t(audio.size()), audio.data()};
        // The sum is made in signed numbers because the offset may be negative: -20000 puts the
        // first buffer at 980,000 µs, ahead of the video.
        writer.bufferAudio(list, format, uint64_t(int64_t(t0) + audioOffsetMicroseconds) + k * 33333);
    }
    // The fifteen frames last about 500 ms, while the sound ends at most 353 ms after the first
    // frame, so the video outlasts it in all three cases.
    for (int n = 1; n < 15; ++n)
        writer.bufferFrame(smallFrame(n), smallFrameInfo(start), t0 + uint64_t(n) * kFrameMicroseconds);
    writer.stopRecord();
    EXPECT_TRUE(waitUntil([&] { return client.finished.load() == 1; }));
    return result;
}

QByteArray decodedAudio(const QString& path)
{
    // The output is raw little-endian 16-bit samples without a header, so it can be compared byte
    // for byte with what was pushed.
    return movietest::run("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"}).out;
}

} // namespace

TEST(MovieWriterTest, SoundLinesUpWithTheFirstFrameAndTheTimecodeTrackReadsBack)
{
    QTemporaryDir folder;
    struct Case {
        int64_t offset;
        int silenceFrames, skippedFrames;
    };
    // 20 ms at 48 kHz is 960 frames. Sound that starts late gets 960 frames of silence in front,
    // and sound that starts early loses its first 960, so both begin with the picture.
    for (const Case& c : {Case{20000, 960, 0}, Case{-20000, 0, 960}, Case{0, 0, 0}}) {
        FakeClient client;
        const Recorded recorded = recordWithAudioOffset(folder.path(), c.offset, client);
        SCOPED_TRACE(recorded.path.toStdString());
        EXPECT_TRUE(movietest::decodeErrors(recorded.path).isEmpty()) << movietest::decodeErrors(recorded.path).constData();
        EXPECT_EQ(movietest::decodedVideoFrames(recorded.path), 15);
        const QJsonObject probed = movietest::probe(recorded.path);
        const QJsonObject sound = movietest::firstStream(probed, QStringLiteral("audio"));
        EXPECT_EQ(sound.value("codec_name").toString(), QStringLiteral("pcm_s16le"));
        EXPECT_EQ(sound.value("channels").toInt(), 8);
        EXPECT_EQ(sound.value("sample_rate").toString(), QStringLiteral("48000"));
        // The pushed sound is 16,000 frames or 256,000 bytes. With 960 × 16 = 15,360 bytes added
        // or cut, the three cases expect 271,360, 240,640 and 256,000 bytes.
        const QByteArray expected = QByteArray(c.silenceFrames * 16, 0) + recorded.pushedAudio.mid(c.skippedFrames * 16);
        const QByteArray decoded = decodedAudio(recorded.path);
        // The size is checked apart from the content, so a failure tells a wrong length from wrong
        // samples.
        EXPECT_EQ(decoded.size(), expected.size());
        EXPECT_TRUE(decoded == expected);
        // The timecode track shows up in ffprobe as a data stream, with the start label and the
        // reel name among its tags.
        const QJsonObject data = movietest::firstStream(probed, QStringLiteral("data"));
        EXPECT_EQ(data.value("tags").toObject().value("timecode").toString(), QStringLiteral("01:00:00;00"));
        EXPECT_EQ(data.value("tags").toObject().value("reel_name").toString(), client.reel);
        EXPECT_EQ(client.lastTimecode(), QStringLiteral("01:00:00;15"));
    }
}

TEST(MovieWriterTest, HundredFramesEndOneFrameAfterTheLastAndStopWhileIdleIsIgnored)
{
    QTemporaryDir folder;
    FakeClient client;
    client.audio = false;
    QuickTimeRecorder writer(&client);
    writer.stopRecord(); // before any recording: must not end the one that follows
    const QString path = folder.filePath(QStringLiteral("hundred.mov"));
    writer.startRecordAtPath(path);
    const auto start = KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 5);
    for (int n = 0; n < 100; ++n) {
        writer.bufferFrame(smallFrame(n), smallFrameInfo(start), 1000000 + uint64_t(n) * kFrameMicroseconds);
        // Admission drops frames once 16 wait: pace the producer on the queue, not on a clock.
        ASSERT_TRUE(waitUntil([&] { return writer.queuedFrameCount() < 8; }));
    }
    writer.stopRecord();
    ASSERT_TRUE(waitUntil([&] { return client.finished.load() == 1; }));
    EXPECT_EQ(client.lost.load(), 0);
    // Drop-frame counting skips labels only at the start of a minute, so these first seconds count
    // plainly: 100 frames are 3 s and 10 frames.
    EXPECT_EQ(client.lastTimecode(), QStringLiteral("01:00:03;10"));
    EXPECT_EQ(movietest::decodedVideoFrames(path), 100);
    EXPECT_TRUE(movietest::decodeErrors(path).isEmpty());
    // The first header, none at 300 counted records, and the final one.
    EXPECT_EQ(writer.headerRewriteCount(), 2u);
}

TEST(MovieWriterTest, RateCodeEightCountsWithoutDropFrame)
{
    // 23.976: one hour is 86,400 frames after 00:00:00:00, labelled with colons only.
    const auto start = KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 8);
    ASSERT_EQ(start->frameCount(), 86400);
    ASSERT_FALSE(start->dropframe());
    QTemporaryDir folder;
    FakeClient client;
    client.audio = false;
    QuickTimeRecorder writer(&client);
    const QString path = folder.filePath(QStringLiteral("rate8.mov"));
    writer.startRecordAtPath(path);
    // Integer division gives 41,708 µs, a third of a microsecond short of the true frame length,
    // which doesn't matter over five frames.
    constexpr uint64_t kFrame23976 = 1001000000 / 24000;
    for (int n = 0; n < 5; ++n) {
        auto info = smallFrameInfo(start);
        info->setTimeScale(24000);
        info->setFramerate(23.976f);
        writer.bufferFrame(smallFrame(n), info, 1000000 + uint64_t(n) * kFrame23976);
        // Waiting for an empty queue and a reported first frame hands the frames over one at a
        // time, so admission has nothing to drop.
        ASSERT_TRUE(waitUntil([&] { return writer.queuedFrameCount() == 0 && client.firstFrames.load() == 1; }));
    }
    writer.stopRecord();
    ASSERT_TRUE(waitUntil([&] { return client.finished.load() == 1; }));
    EXPECT_EQ(client.lastTimecode(), QStringLiteral("01:00:00:05"));
    const QJsonObject data = movietest::firstStream(movietest::probe(path), QStringLiteral("data"));
    EXPECT_EQ(data.value("tags").toObject().value("timecode").toString(), QStringLiteral("01:00:00:00"));
}

TEST(MovieWriterTest, TwoMonoBuffersGiveTwoMonoTracks)
{
    QTemporaryDir folder;
    FakeClient client;
    const QString path = folder.filePath(QStringLiteral("mono.mov"));
    // Non-interleaved 16-bit stereo: one mono buffer per channel, each a running count of its own.
    AudioStreamBasicDescription format = packedIntegerPCMFormat(48000, 1, 16);
    // The format is built for one channel and then raised to two. With non-interleaved PCM the
    // bytes per frame describe a single buffer, so they must stay at 2 while the channel count
    // covers both buffers.
    format.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
    format.mChannelsPerFrame = 2;
    QByteArray pushed[2];
    // The keep flag separates the priming buffer, which must not be in the movie, from the sound
    // that is expected back.
    auto push = [&](QuickTimeRecorder& writer, uint32_t first, uint64_t sync, bool keep) {
        QByteArray buffers[2];
        for (int c = 0; c < 2; ++c) {
            buffers[c] = QByteArray(1600 * 2, 0);
            auto* samples = reinterpret_cast<int16_t*>(buffers[c].data());
            // The first buffer counts up and the second counts down, so swapped tracks show. The
            // ten kept pushes reach 15,999, below the mask of 16,383, so the count doesn't wrap.
            for (uint32_t f = 0; f < 1600; ++f)
                samples[f] = int16_t((c ? -1 : 1) * int((first + f) & 0x3FFF));
            if (keep)
                pushed[c] += buffers[c];
        }
        AudioBufferList list;
        list.mNumberBuffers = 2;
        for (int c = 0; c < 2; ++c)
            list.mBuffers[c] = {1, uint32_t(buffers[c].size()), buffers[c].data()};
        writer.bufferAudio(list, format, sync);
    };
    {
        QuickTimeRecorder writer(&client);
        push(writer, 0, 500000, false); // the tracks are made from the audio before the first frame
        writer.startRecordAtPath(path);
        const auto start = KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 5);
        writer.bufferFrame(smallFrame(0), smallFrameInfo(start), 1000000);
        ASSERT_TRUE(waitUntil([&] { return client.firstFrames.load() == 1; }));
        // The sound starts at the first frame's own time, so no silence is added or cut and the
        // tracks should equal the pushed bytes exactly.
        for (uint32_t k = 0; k < 10; ++k)
            push(writer, k * 1600, 1000000 + k * 33333, true);
        for (int n = 1; n < 15; ++n) {
            writer.bufferFrame(smallFrame(n), smallFrameInfo(start), 1000000 + uint64_t(n) * kFrameMicroseconds);
            ASSERT_TRUE(waitUntil([&] { return writer.queuedFrameCount() == 0; }));
        }
        // The writer goes out of scope right after the wait below, before the movie is read back.
        writer.stopRecord();
        ASSERT_TRUE(waitUntil([&] { return client.finished.load() == 1; }));
    }
    const QJsonObject probed = movietest::probe(path);
    int soundTracks = 0;
    // The movie also holds video and timecode streams, so the sound tracks are picked out by type
    // before they are counted.
    for (const QJsonValue& stream : probed.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == QStringLiteral("audio")) {
            ++soundTracks;
            EXPECT_EQ(stream.toObject().value("channels").toInt(), 1);
        }
    EXPECT_EQ(soundTracks, 2);
    // Sound track 0 must hold the first buffer's samples and track 1 the second's, which also
    // fixes the order of the tracks.
    for (int c = 0; c < 2; ++c) {
        const QByteArray decoded =
            movietest::run("ffmpeg", {"-v", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(c), "-f", "s16le", "-"}).out;
        EXPECT_TRUE(decoded == pushed[c]) << "track " << c << ": " << decoded.size() << " bytes of " << pushed[c].size();
    }
}

TEST(MovieWriterTest, AChangeOfQualityAloneReplacesTheCompressionOptions)
{
    FakeClient client;
    QuickTimeRecorder writer(&client);
    writer.setCompressionSessionOptions(CompressionOptions{FourCC("apcn"), CompressionOptions::kNormalQuality});
    // The codec stays the same and just the quality differs, so a setter that compared codecs
    // alone would keep the normal quality.
    writer.setCompressionSessionOptions(CompressionOptions{FourCC("apcn"), CompressionOptions::kHighQuality});
    ASSERT_TRUE(writer.compressionSessionOptions());
    EXPECT_EQ(writer.compressionSessionOptions()->quality, CompressionOptions::kHighQuality);
    // Setting no options clears the earlier ones.
    writer.setCompressionSessionOptions(std::nullopt);
    EXPECT_FALSE(writer.compressionSessionOptions());
}
