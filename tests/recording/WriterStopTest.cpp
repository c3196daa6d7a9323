// The movie writer's stop: every frame handed before the stop is in the movie, whether it passes
// through or is still inside the encoder, frames waiting for a slow encoder are not lost, and a
// stop never waits for ever, even when the encoder cannot be made. The movies are read back by ffprobe, started with posix_spawn once the writer
// and its threads are gone.

#include "RecordingTestSupport.h"

#include "../sources/ToolRunner.h"
#include "support/Waiting.h"

#include "recording/QuickTimeRecorder.h"

#include "foundation/FourCC.h"
#include "sources/TestPatternFrameBuilder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace recordingtest;
using orvane::test::waitUntil;

namespace {

constexpr uint64_t kFrameMicroseconds = 33367;

struct Frames {
    KTMFVideoSampleDataRef sample;
    int width, height;
};

// 1080 '2vuy' bars, the size the ProRes and DNxHD recordings are made at.
Frames hdBars()
{
    const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(FourCC("2vuy"), 1920);
    QByteArray bytes(int(rowBytes * 1080), '\0');
    TestPatternFrameBuilder::buildColorBars(reinterpret_cast<uint8_t*>(bytes.data()), 1080, 1920, rowBytes,
                                            FourCC("2vuy"));
    return {KTMFVideoSampleData::initWithNSData(bytes), 1920, 1080};
}

KTMFVideoDescription::Ptr infoFor(const Frames& frames)
{
    auto info = smallFrameInfo();
    info->setWidth(frames.width);
    info->setHeight(frames.height);
    info->setRowBytes(frames.width * 2);
    return info;
}

int framesInMovie(const QString& path)
{
    const QByteArray counted = runTool(QStringLiteral("ffprobe"),
                                       {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                        "stream=nb_read_frames", "-of", "csv=p=0", path});
    return counted.trimmed().isEmpty() ? 0 : counted.trimmed().toInt();
}

// One take of `count` HD bars in `codec`, handed at once or (paced) no faster than the transcode
// queue empties, stopped and waited for.
void recordHDBars(FakeClient& client, uint32_t codec, const QString& path, int count, bool paced)
{
    const Frames hd = hdBars();
    client.audio = false;
    QuickTimeRecorder writer(&client);
    writer.setCodecType(codec);
    writer.startRecordAtPath(path);
    for (int n = 0; n < count; ++n) {
        if (paced)
            ASSERT_TRUE(waitUntil([&] { return writer.queuedFrameCount() < 8; }, std::chrono::seconds(60)));
        writer.bufferFrame(hd.sample, infoFor(hd), 1000000 + uint64_t(n) * kFrameMicroseconds);
    }
    writer.stopRecord();
    ASSERT_TRUE(waitUntil([&] { return client.finished.load() == 1; }, std::chrono::seconds(120)));
}

} // namespace

TEST(MovieWriterStopTest, FramesHandedRightBeforeTheStopAreAllWritten)
{
    struct Case {
        const char* name;
        uint32_t codec;
        bool hd;
    };
    const Frames small{smallFrame(0), 64, 48};
    const Frames hd = hdBars();
    QTemporaryDir folder;
    for (const Case& c : {Case{"native", 0, false}, Case{"prores", FourCC("apcn"), true},
                          Case{"dnxhd", FourCC("dnxM"), true}}) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name) + ".mov");
        FakeClient client;
        client.audio = false;
        {
            QuickTimeRecorder writer(&client);
            writer.setCodecType(c.codec);
            writer.startRecordAtPath(path);
            // Five at once, then the stop: the stop must not overtake frames still on their way.
            for (int n = 0; n < 5; ++n)
                writer.bufferFrame(c.hd ? hd.sample : smallFrame(n), infoFor(c.hd ? hd : small),
                                   1000000 + uint64_t(n) * kFrameMicroseconds);
            writer.stopRecord();
            ASSERT_TRUE(waitUntil([&] { return client.finished.load() == 1; }, std::chrono::seconds(60)));
        }
        EXPECT_EQ(client.lost.load(), 0);
        EXPECT_EQ(client.lastTimecode(), QStringLiteral("00:00:00;05"));
        EXPECT_EQ(framesInMovie(path), 5);
    }
}

TEST(MovieWriterStopTest, FramesWaitingForASlowEncoderAreNotLost)
{
    // Handed no faster than the transcode queue empties: only admission (16 waiting) may lose a
    // frame, so none is lost, however far the encoder is behind.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("slow.mov"));
    FakeClient client;
    constexpr int kFrames = 40;
    recordHDBars(client, FourCC("apcn"), path, kFrames, true);
    EXPECT_EQ(client.lost.load(), 0);
    EXPECT_EQ(framesInMovie(path), kFrames);
}

TEST(MovieWriterStopTest, StopEndsTheRecordingWhenTheEncoderCannotBeMade)
{
    // FFmpeg has no encoder for the Apple Intermediate Codec. The frames are lost, counted as such,
    // and the stop still completes the file.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("noencoder.mov"));
    FakeClient client;
    client.audio = false;
    {
        QuickTimeRecorder writer(&client);
        writer.setCodecType(FourCC("icod"));
        writer.startRecordAtPath(path);
        for (int n = 0; n < 5; ++n)
            writer.bufferFrame(smallFrame(n), smallFrameInfo(), 1000000 + uint64_t(n) * kFrameMicroseconds);
        writer.stopRecord();
        ASSERT_TRUE(waitUntil([&] { return client.finished.load() == 1; }, std::chrono::seconds(60)));
    }
    EXPECT_EQ(client.lost.load(), 5);
    EXPECT_EQ(framesInMovie(path), 0);
}

TEST(MovieWriterStopTest, ATakeThatCannotKeepUpCountsEveryFrameItLoses)
{
    // Sixty HD frames handed at once to a ProRes take: admission loses what the encoder cannot
    // take, and the take says so: every frame is either in the movie or counted as lost.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("behind.mov"));
    FakeClient client;
    constexpr int kFrames = 60;
    recordHDBars(client, FourCC("apcn"), path, kFrames, false);
    EXPECT_GT(client.lost.load(), 0);
    EXPECT_EQ(framesInMovie(path) + client.lost.load(), kFrames);
}

TEST(MovieWriterStopTest, ALaterTakeHasOnlyItsOwnFramesInItsOwnCodec)
{
    // Between takes the encoder for the next one is made from the frames that pass by; none of
    // them reaches the next movie, and a codec chosen between takes is the one it is made in.
    const Frames hd = hdBars();
    QTemporaryDir folder;
    FakeClient client;
    client.audio = false;
    uint64_t sync = 1000000;
    const auto hand = [&](QuickTimeRecorder& writer, int count) {
        for (int n = 0; n < count; ++n, sync += kFrameMicroseconds) {
            ASSERT_TRUE(waitUntil([&] { return writer.queuedFrameCount() < 8; }, std::chrono::seconds(60)));
            writer.bufferFrame(hd.sample, infoFor(hd), sync);
        }
    };
    const QString first = folder.filePath(QStringLiteral("first.mov"));
    const QString second = folder.filePath(QStringLiteral("second.mov"));
    {
        QuickTimeRecorder writer(&client);
        writer.setCodecType(FourCC("apcn"));
        writer.startRecordAtPath(first);
        hand(writer, 4);
        writer.stopRecord();
        ASSERT_TRUE(waitUntil([&] { return client.finished.load() == 1; }, std::chrono::seconds(60)));
        writer.setCodecType(FourCC("dnxM"));
        hand(writer, 6); // idle: the DNxHD encoder is made
        writer.startRecordAtPath(second);
        hand(writer, 5);
        writer.stopRecord();
        ASSERT_TRUE(waitUntil([&] { return client.finished.load() == 2; }, std::chrono::seconds(60)));
    }
    EXPECT_EQ(client.lost.load(), 0);
    EXPECT_EQ(framesInMovie(first), 4);
    EXPECT_EQ(framesInMovie(second), 5);
    const QByteArray codec = runTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                                 "stream=codec_name", "-of", "csv=p=0", second});
    EXPECT_EQ(codec.trimmed(), QByteArray("dnxhd"));
}
