// The movie-file device against movies the ffmpeg tool makes: the stored or decoded pictures,
// their descriptions, transport, timecodes, and files that are not movies.

#include "foundation/FourCC.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTPixelBuffer.h"
#include "sources/MovieVideoDevice.h"
#include "sources/VideoDeviceClasses.h"
#include "sources/VideoSource.h"
#include "SourceSpies.h"
#include "ToolRunner.h"

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
// Upper limit for one wait. A wait returns as soon as its condition holds, so a long limit costs
// time only when a test fails.
constexpr auto kDeadline = 10s;

// Records what the device hands its source; pictures arrive on the player thread.
class SpyDelegate : public OVVideoDeviceDelegate {
public:
    // The bytes are copied on arrival for comparing contents, while the sample pointer is kept to
    // tell a re-sent picture from one decoded again with equal contents.
    struct Picture {
        QByteArray bytes;
        KTMFVideoSampleDataRef sample;
        KTMFVideoDescription::Ptr info;
    };

    QString errorDescription() const override { return error; }
    void setErrorDescription(const QString& text) override { error = text; }
    void warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>&) override {}
    void resetDroppedFrame() override {}
    QString sourceDescription() const override { return description; }
    void setSourceDescription(const QString& text) override { description = text; }
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                        const std::shared_ptr<KTMFVideoDescription>& metaData) override
    {
        Picture picture;
        // A null sample, or one without a pixel buffer, is still recorded, with empty bytes, so
        // the count of pictures matches the count of calls.
        const auto buffer = sample ? sample->getPixeBufferRef() : nullptr;
        if (buffer)
            picture.bytes = QByteArray(reinterpret_cast<const char*>(buffer->baseAddress()), qsizetype(buffer->dataSize()));
        picture.sample = sample;
        picture.info = metaData;
        // Taken only after the pixels are copied, so a waiting test does not hold up the copy and
        // the player thread holds the lock just for the append.
        std::lock_guard lock(mutex);
        pictures.push_back(std::move(picture));
        arrived.notify_all();
    }
    void setAudioFormatASBD(const AudioStreamBasicDescription&, const std::shared_ptr<KTMFAudioDescription>&) override {}
    void setNewAudioData(const AudioBufferList&, const AudioStreamBasicDescription&,
                         const std::shared_ptr<KTMFAudioDescription>&) override {}
    void saveaudioToFile(const AudioBufferList&, const AudioStreamBasicDescription&, uint64_t) override {}
    void saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&,
                         uint64_t) override {}
    void saveDecompedVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&,
                                 const std::shared_ptr<KTMFVideoDescription>&, uint64_t) override {}
    void registerParameterOfType(const QString&, const QVariantMap&) override {}
    bool isBeingRecorded() const override { return false; }

    // Waits until `done` holds for the pictures so far; false at the deadline.
    template <typename Predicate>
    bool waitFor(Predicate done)
    {
        // The predicate runs with the mutex held. It must use the vector it is given and not call
        // count, last, all or clear, which would lock the same non-recursive mutex again. It is
        // evaluated on entry, when a picture arrives and at the deadline, so a condition on other
        // state is noticed only at one of those moments.
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, kDeadline, [&] { return done(pictures); });
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return pictures.size();
    }
    // Needs at least one recorded picture, since back() on an empty vector is undefined. Callers
    // wait for a picture first.
    Picture last()
    {
        std::lock_guard lock(mutex);
        return pictures.back();
    }
    std::vector<Picture> all()
    {
        std::lock_guard lock(mutex);
        // Returns a copy, so the caller can loop over it without the lock while the device goes on
        // adding pictures.
        return pictures;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        pictures.clear();
    }

    QString error;
    QString description;

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Picture> pictures;
};

// A movie of `seconds` of the moving test picture at 25 fps, encoded with the given arguments.
QString makeMovie(const QTemporaryDir& dir, const QString& name, const QString& size, const QStringList& codec,
                  double seconds = 0.4)
{
    // At 25 fps the default 0.4 s gives 10 pictures, numbered 0 to 9, and picture n starts at n *
    // 0.04 s. The tests derive their seek times from this.
    const QString path = dir.filePath(name);
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i",
                          QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(size).arg(seconds)};
    // ffmpeg applies output options to the file name that follows them, so the codec arguments
    // have to come before the path.
    arguments << codec << path;
    runTool("ffmpeg", arguments);
    return path;
}

// The pictures of a movie as ffmpeg writes them out with `arguments` (rawvideo to stdout).
QByteArray rawPictures(const QString& path, const QStringList& arguments)
{
    // The extra arguments stand after the input and so describe the output: "-c:v copy" gives the
    // stored bytes, "-pix_fmt" a decoded conversion. The pictures follow one another without
    // headers, so picture n starts at n times the picture size.
    return runTool("ffmpeg", QStringList{"-v", "error", "-i", path} + arguments + QStringList{"-f", "rawvideo", "-"});
}

class MovieDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Opens the movie on a fresh device and waits for its first picture.
    void open(const QString& path)
    {
        // Replaces and so destroys an earlier device. The spy is not cleared here: a test that
        // opens a second movie must clear it first, or the wait below is met by a picture of the
        // old one.
        device = std::make_unique<MovieVideoDevice>();
        // Set before the movie is opened, so that the first picture and any error text have
        // somewhere to go.
        device->setSourceDelegate(&spy);
        device->setupAsyncWithAttributes({{QStringLiteral("MoviePath"), path}});
        ASSERT_TRUE(device->setupAsyncStatus()) << spy.error.toStdString();
        ASSERT_TRUE(spy.waitFor([](const auto& p) { return !p.empty(); }));
    }
    // Waits for a picture whose frame number is `frame`.
    bool waitForFrame(uint64_t frame)
    {
        // Looks at the newest picture only. An older one with the same number does not count,
        // which lets a test wait for the same frame twice.
        return spy.waitFor([frame](const auto& pictures) {
            return !pictures.empty() && pictures.back().info->frameNumber() == frame;
        });
    }

    QTemporaryDir dir;
    SpyDelegate spy;
    // Declared last and so destroyed first, while the spy it points to and the folder with its
    // movie still exist.
    std::unique_ptr<MovieVideoDevice> device;
};

TEST_F(MovieDeviceTest, UncompressedMoviesDeliverTheirStoredSamples)
{
    struct Case {
        const char* tag;
        const char* pixelFormat;
        const char* encoder;
        uint32_t fourcc;
        // Bytes of one stored row of 96 pixels: 2vuy takes 2 bytes a pixel, 192 in all, and v210
        // packs 6 pixels into 16 bytes, 96 / 6 * 16 = 256.
        int rowBytes;
    };
    // 96 pixels: a whole number of v210 groups, so the stored rows have no padding of their own.
    for (const Case& c : {Case{"2vuy", "uyvy422", "rawvideo", FourCC("2vuy"), 192},
                          Case{"v210", "yuv422p10le", "v210", FourCC("v210"), 256}}) {
        SCOPED_TRACE(c.tag);
        const QString path = makeMovie(dir, QStringLiteral("%1.mov").arg(c.tag), QStringLiteral("96x64"),
                                       {"-c:v", c.encoder, "-pix_fmt", c.pixelFormat, "-tag:v", c.tag});
        // Stream copy writes the samples as they lie in the file, without decoding, so the
        // comparison shows that the device does not convert these formats.
        const QByteArray stored = rawPictures(path, {"-c:v", "copy"});
        const qsizetype pictureBytes = qsizetype(c.rowBytes) * 64;
        ASSERT_EQ(stored.size(), pictureBytes * 10);
        // The spy lives across both cases, and open is satisfied by any picture it still holds.
        spy.clear();
        open(path);
        EXPECT_EQ(spy.description, QString::fromLatin1(c.tag)) << "named after the file, without extension";
        const auto first = spy.last();
        EXPECT_EQ(first.info->codec(), c.fourcc);
        EXPECT_EQ(first.info->rowBytes(), c.rowBytes);
        EXPECT_EQ(first.bytes, stored.left(pictureBytes));

        // A time set while stopped shows that picture.
        device->movie()->setCurrentTime(MoviePlayback::Time::fromSeconds(0.2, 1000));
        ASSERT_TRUE(waitForFrame(5));
        // 0.2 s at 25 fps is picture 5, so its bytes begin five pictures into the stored data.
        EXPECT_EQ(spy.last().bytes, stored.mid(5 * pictureBytes, pictureBytes));
        // Ends the re-sends of a stopped movie, which could otherwise reach the spy after the next
        // case has cleared it.
        device->stop();
    }
}

TEST_F(MovieDeviceTest, H264PicturesMatchFfmpegsDecode)
{
    // Key frames are at most 5 pictures apart, so picture 7 is normally reached by decoding
    // forward from an earlier one rather than being a key frame itself.
    const QString path = makeMovie(dir, "h264.mp4", "320x240", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5"});
    const QByteArray decoded = rawPictures(path, {"-pix_fmt", "uyvy422"});
    const qsizetype pictureBytes = 320 * 2 * 240;
    ASSERT_EQ(decoded.size(), pictureBytes * 10);
    open(path);
    device->movie()->setCurrentTime(MoviePlayback::Time::fromSeconds(0.28, 1000));
    ASSERT_TRUE(waitForFrame(7));
    const auto picture = spy.last();
    EXPECT_EQ(picture.info->codec(), FourCC("2vuy"));
    ASSERT_EQ(picture.bytes.size(), pictureBytes);
    const QByteArray expected = decoded.mid(7 * pictureBytes, pictureBytes);
    int lumaDifferences = 0;
    int worstChroma = 0;
    for (qsizetype i = 0; i < pictureBytes; ++i) {
        // QByteArray holds plain char, which may be signed. Without the casts to uint8_t, 0x80 and
        // 0x7f would differ by 255 instead of 1.
        const int difference = std::abs(int(uint8_t(picture.bytes[i])) - int(uint8_t(expected[i])));
        // The byte order is U Y V Y, so odd positions are luma and even ones chroma. Luma must
        // match exactly. Chroma may differ by up to 2, because it is interpolated from 4:2:0 to
        // 4:2:2 and rounding can vary.
        if (i % 2 == 1)
            lumaDifferences += difference != 0;
        else
            worstChroma = std::max(worstChroma, difference);
    }
    EXPECT_EQ(lumaDifferences, 0);
    EXPECT_LE(worstChroma, 2);
}

TEST_F(MovieDeviceTest, DescriptionsCarryTimesAndTheResendKeepsTheFrameNumber)
{
    open(makeMovie(dir, "plain.mov", "320x240", {"-c:v", "mpeg4", "-q:v", "3"}, 2.4));
    const auto first = spy.last();
    // Sync times are microseconds plus one: the picture at time zero has 1, and the one at 2.0 s
    // has 2000001.
    EXPECT_EQ(first.info->syncTime(), 1u);
    EXPECT_EQ(first.info->frameNumber(), 0u);
    EXPECT_EQ(first.info->timeScale(), 12800); // the track's time base (1/12800 for 25 fps in mov)
    // One picture in units of the time base: 12800 / 25 = 512.
    EXPECT_EQ(first.info->frameDuration(), 512);
    EXPECT_EQ(first.info->colorSpace(), KTMFVideoDescription::ColorSpaceRec601);
    EXPECT_EQ(first.info->displayAspectRatio(), KTMFVideoDescription::Aspect4x3);
    EXPECT_EQ(device->deviceName(), QStringLiteral("plain.mov"));

    // Stopped: the same picture again, about every 100 ms, never a new one.
    ASSERT_TRUE(spy.waitFor([](const auto& p) { return p.size() >= 4; }));
    for (const auto& picture : spy.all()) {
        EXPECT_EQ(picture.info->frameNumber(), 0u);
        // The same sample object, not merely equal pixels: a stopped movie sends again what it
        // kept.
        EXPECT_EQ(picture.sample, first.sample);
    }

    device->movie()->setCurrentTime(MoviePlayback::Time::fromSeconds(2.0, 1000));
    ASSERT_TRUE(waitForFrame(50));
    EXPECT_EQ(spy.last().info->syncTime(), 2000001u);
}

TEST_F(MovieDeviceTest, PlayingDeliversEachPictureOnceInOrderAndStopsAtTheEnd)
{
    open(makeMovie(dir, "play.mov", "160x120", {"-c:v", "mpeg4"}, 0.4));
    // Atomic because the counter is raised on whichever thread emits the signal and read on the
    // test's thread.
    std::atomic<int> ends{0};
    // Connected without a receiver object, so the lambda runs directly in the emitting thread and
    // needs no event loop in the test.
    QObject::connect(device->movie(), &MoviePlayback::didEnd, [&] { ++ends; });
    spy.clear();
    // Taken before play, so the span covers the whole run: picture 9 is due 9 * 40 = 360 ms after
    // picture 0, and the lower limit of 300 ms leaves some slack.
    const auto started = std::chrono::steady_clock::now();
    device->deviceControlPlay();
    ASSERT_TRUE(waitForFrame(9));
    // The condition looks at the end count, but it is evaluated again only when a picture arrives.
    // The re-sends of the stopped movie provide those wake-ups.
    ASSERT_TRUE(spy.waitFor([&](const auto&) { return ends.load() == 1; }));
    // Paced by the clock: the last picture is 0.36 s after the first.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(device->movie()->rate(), 0.f);
    // Picture 0 was already shown when the movie was opened, so playing starts with picture 1.
    uint64_t expected = 1;
    for (const auto& picture : spy.all()) {
        // Once expected has reached 10, pictures 1 to 9 have each been seen, and further copies of
        // 9 are re-sends. Before that point a repeated picture falls through to the comparison and
        // fails it.
        if (picture.info->frameNumber() == expected - 1 && expected == 10)
            continue; // the re-sends of the last picture once stopped
        EXPECT_EQ(picture.info->frameNumber(), expected);
        ++expected;
    }
    EXPECT_EQ(expected, 10u);

    // Played to its end, play starts it again from the beginning.
    spy.clear();
    device->deviceControlPlay();
    ASSERT_TRUE(waitForFrame(1));
    ASSERT_TRUE(waitForFrame(9));
    ASSERT_TRUE(spy.waitFor([&](const auto&) { return ends.load() == 2; }));
}

TEST_F(MovieDeviceTest, LoopingWrapsToTheFirstPicture)
{
    // 0.2 s gives 5 pictures, 0 to 4.
    open(makeMovie(dir, "loop.mov", "160x120", {"-c:v", "mpeg4"}, 0.2));
    device->setLoopMovie(true);
    device->movie()->setRate(2.f);
    ASSERT_TRUE(waitForFrame(4));
    // Picture 4 was the newest one just before, so a 0 now can only come from wrapping round, not
    // from the opening.
    ASSERT_TRUE(waitForFrame(0));
    // Without looping the player sets its rate to 0 at the end; here the rate has to survive the
    // wrap.
    EXPECT_EQ(device->movie()->rate(), 2.f);
    EXPECT_EQ(device->getStateAsDict().value("loopMovie").toBool(), true);
}

TEST_F(MovieDeviceTest, StepsAndForcedFramesShowTheRightPicture)
{
    // Key frames every 4 pictures: stepping back needs a seek and a decode forward.
    open(makeMovie(dir, "steps.mov", "160x120", {"-c:v", "mpeg4", "-g", "4"}, 0.4));
    device->movie()->setCurrentTime(MoviePlayback::Time::fromSeconds(0.36, 1000));
    ASSERT_TRUE(waitForFrame(9));
    // At the last picture a forced frame is that picture again, not the one before.
    spy.clear();
    device->forceOutOneFrame();
    ASSERT_TRUE(spy.waitFor([](const auto& p) { return !p.empty(); }));
    EXPECT_EQ(spy.last().info->frameNumber(), 9u);
    device->deviceControlStepBackward();
    ASSERT_TRUE(waitForFrame(8));
    // Picture 8 is a key frame, but 7 is not: it needs a seek to key frame 4 and then the decoding
    // of 5, 6 and 7.
    device->deviceControlStepBackward();
    ASSERT_TRUE(waitForFrame(7));
    device->deviceControlStepForward();
    ASSERT_TRUE(waitForFrame(8));

    // Rewinding shows key frames only, back to the start.
    spy.clear();
    device->deviceControlRewind();
    EXPECT_EQ(device->deviceControlTapeTransportStatus(), TapeRewind);
    ASSERT_TRUE(waitForFrame(0));
    // Picture 8 was on show when the rewind began and may be in the list, so only lower numbers
    // are checked. Of those, 0 and 4 are key frames; 1 to 3 and 5 to 7 must not appear.
    for (const auto& picture : spy.all())
        if (picture.info->frameNumber() < 8)
            EXPECT_EQ(picture.info->frameNumber() % 4, 0u) << picture.info->frameNumber();
}

TEST_F(MovieDeviceTest, APaletteBoundToAPausedMovieGetsAFreshPictureAtOnce)
{
    const QString path = makeMovie(dir, "bind.mov", "96x64", {"-c:v", "mpeg4"});
    auto movie = std::make_unique<MovieVideoDevice>();
    // The source takes ownership of the device below. This pointer stays usable for as long as the
    // source keeps it.
    MovieVideoDevice* device = movie.get();
    ASSERT_TRUE(device->openMovieAtPath(path));
    VideoSource source;
    source.setVideoDevice(std::move(movie));
    std::shared_ptr<KTMFVideoDescription> resent;
    ASSERT_TRUE(orvane::test::waitUntil([&] { return device->getCurrentFrame(nullptr, &resent) && resent; }));
    // While paused only the kept picture comes again (the same description); binding a palette
    // decodes the picture anew.
    sourcetest::SpyPalette palette;
    source.addPaletteToDelegates(&palette);
    std::shared_ptr<KTMFVideoDescription> now;
    EXPECT_TRUE(orvane::test::waitUntil([&] { return device->getCurrentFrame(nullptr, &now) && now != resent; }));
    // A new description object for the same picture: the frame was decoded again, and the movie
    // did not move on.
    EXPECT_EQ(now->frameNumber(), resent->frameNumber());
    // The palette was declared after the source and is destroyed before it, so it has to be taken
    // out of the source's list first.
    source.removePaletteFromDelegates(&palette);
    device->stop();
}

TEST_F(MovieDeviceTest, TransportStatusFollowsTheRate)
{
    open(makeMovie(dir, "status.mov", "160x120", {"-c:v", "mpeg4"}, 0.4));
    // Only exactly -3 and 3 count as rewind and fast forward, and only 0 as stopped. Other rates
    // report playing, even those that are faster or run backwards.
    const struct {
        float rate;
        TapeTransportStatus status;
    } cases[] = {{-3.f, TapeRewind}, {3.f, TapeFastForward}, {2.f, TapePlaying}, {0.f, TapeStopped},
                 {-1.f, TapePlaying}, {-4.f, TapePlaying}, {5.f, TapePlaying}};
    for (const auto& c : cases)
        EXPECT_EQ(MovieVideoDevice::transportStatusForRate(c.rate), c.status) << c.rate;
    // The device answers from its player's rate; a stopped player stays stopped.
    device->movie()->setRate(0.f);
    EXPECT_EQ(device->deviceControlTapeTransportStatus(), TapeStopped);
}

TEST_F(MovieDeviceTest, TimecodesComeFromTheStartTimecodeOrElapsedTime)
{
    // Both cases look at picture 5, at 0.2 s. With a start timecode the pictures are counted at
    // the movie's 25 fps, giving 01:00:00:05. Without one the elapsed time is counted in
    // thirtieths of a second: 0.2 * 30 = 6, giving 00:00:00:06.
    struct Case {
        const char* name;
        QStringList extra;
        int32_t rateCode;
        int32_t seconds;
        int32_t frames;
        // Hours come last, so the values 6, 0, 5, 1 read as rate code 6, 0 seconds, 5 frames, 1
        // hour.
        int32_t hours;
    };
    for (const Case& c : {Case{"tc.mov", {"-timecode", "01:00:00:00"}, 6, 0, 5, 1},
                          Case{"notc.mov", {}, 4, 0, 6, 0}}) {
        SCOPED_TRACE(c.name);
        spy.clear();
        device.reset();
        QStringList codec{"-c:v", "mpeg4"};
        codec << c.extra;
        const QString path = makeMovie(dir, c.name, "160x120", codec);
        device = std::make_unique<MovieVideoDevice>();
        // Switched on before opening, so that it already applies to the first picture.
        device->setEnableTimecode(true);
        device->setSourceDelegate(&spy);
        ASSERT_TRUE(device->openMovieAtPath(path));
        device->movie()->setCurrentTime(MoviePlayback::Time::fromSeconds(0.2, 1000));
        ASSERT_TRUE(waitForFrame(5));
        const auto timecode = spy.last().info->timecode();
        ASSERT_TRUE(timecode);
        EXPECT_EQ(timecode->framerate(), c.rateCode);
        EXPECT_EQ(timecode->hours(), c.hours);
        EXPECT_EQ(timecode->seconds(), c.seconds);
        EXPECT_EQ(timecode->frames(), c.frames);
    }
}

TEST_F(MovieDeviceTest, ASeekToAWholeFrameGivesThatFramesTimecode)
{
    // A 30 fps movie without a timecode track counts thirtieths of a second: after a seek the
    // picture and its timecode must agree, as they do when stepping there.
    open(makeMovie(dir, "thirty.mov", "64x48", {"-c:v", "mpeg4", "-r", "30"}, 9.0));
    device->setEnableTimecode(true);
    // Each value is a whole number of seconds plus as many frames: 31 is 1 s and 1 frame, 248 is 8
    // s and 8 frames. A time rounded down by a hair would show up as one frame too few. The last
    // lies inside the 9 * 30 = 270 pictures of the movie.
    for (const int frame : {31, 62, 124, 248}) {
        SCOPED_TRACE(frame);
        // Given as a fraction with 30 as its denominator, because 31 / 30 s has no exact decimal
        // or binary form.
        device->movie()->setCurrentTime(MoviePlayback::Time{frame, 30, 0});
        ASSERT_TRUE(waitForFrame(uint64_t(frame)));
        const auto timecode = spy.last().info->timecode();
        ASSERT_TRUE(timecode);
        // 1800 is the number of frames in a minute. The values here are smaller, so the minutes
        // must stay 0.
        EXPECT_EQ(timecode->seconds() * 30 + timecode->frames(), frame % 1800);
        EXPECT_EQ(timecode->minutes(), 0);
    }
}

TEST_F(MovieDeviceTest, FilesThatAreNotMoviesReportTheirFault)
{
    const QString good = makeMovie(dir, "good.mov", "160x120", {"-c:v", "mpeg4"});
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray whole = goodFile.readAll();
    // By default ffmpeg writes the index of a mov after the media data, so the first third of the
    // file normally lacks it.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"empty.mov", QByteArray()},
                 {"garbage.mov", QByteArray(4096, '\x5a')},
                 {"truncated.mov", whole.left(whole.size() / 3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closed, and so flushed, before the device opens the file by its name.
        file.close();
        MovieVideoDevice bad;
        SpyDelegate badSpy;
        bad.setSourceDelegate(&badSpy);
        bad.setupAsyncWithAttributes({{"MoviePath", file.fileName()}});
        // Either it does not open, with FFmpeg's reason, or it opens and plays what is there;
        // either way it is set up, so the source it makes can show the reason.
        EXPECT_TRUE(bad.setupAsyncStatus());
        if (!bad.player().isOpen()) {
            EXPECT_TRUE(badSpy.error.startsWith(QStringLiteral("%1: ").arg(c.name))) << badSpy.error.toStdString();
        }
        // Transport calls must also be harmless on a device whose movie did not open.
        bad.movie()->setRate(3.f);
        bad.stop();
    }
    // The reason reaches a source given the device after it tried to open (as the controller does).
    MovieVideoDevice missing;
    // No delegate is set yet, so the device has to keep the reason itself and pass it on when
    // setSourceDelegate is called.
    EXPECT_FALSE(missing.openMovieAtPath(dir.filePath("missing.mov")));
    SpyDelegate missingSpy;
    missing.setSourceDelegate(&missingSpy);
    EXPECT_EQ(missingSpy.error, QStringLiteral("missing.mov: No such file or directory"));
}

TEST(MovieValues, PixelFormatsColourAndAspect)
{
    // MKTAG puts the first character in the lowest byte, as FFmpeg stores codec tags. The array of
    // 5 accepts only literals of four characters plus the terminator, so a tag of the wrong length
    // does not compile.
    const auto tag = [](const char (&code)[5]) { return uint32_t(MKTAG(code[0], code[1], code[2], code[3])); };
    // Tracks whose stored layout can be handed on keep a format of their own; "raw " gives the
    // plain number 32 instead of a four-character code. A compressed track such as avc1 is
    // delivered as 2vuy.
    EXPECT_EQ(MoviePlayer::pixelFormatForTrack(tag("2vuy"), AV_PIX_FMT_UYVY422), FourCC("2vuy"));
    EXPECT_EQ(MoviePlayer::pixelFormatForTrack(tag("v210"), AV_PIX_FMT_YUV422P10LE), FourCC("v210"));
    EXPECT_EQ(MoviePlayer::pixelFormatForTrack(tag("r210"), AV_PIX_FMT_GBRP10), FourCC("r210"));
    EXPECT_EQ(MoviePlayer::pixelFormatForTrack(tag("raw "), AV_PIX_FMT_ARGB), 32u);
    EXPECT_EQ(MoviePlayer::pixelFormatForTrack(tag("avc1"), AV_PIX_FMT_YUV420P), FourCC("2vuy"));

    // A matrix named in the stream decides regardless of the height: BT.709 gives 2 even at 480
    // lines. Only when it is unspecified does the height choose, with 576 lines giving 1 and 720
    // giving 2.
    EXPECT_EQ(MoviePlayer::colorSpaceFor(AVCOL_SPC_BT709, 480), 2);
    EXPECT_EQ(MoviePlayer::colorSpaceFor(AVCOL_SPC_SMPTE170M, 1080), 1);
    EXPECT_EQ(MoviePlayer::colorSpaceFor(AVCOL_SPC_UNSPECIFIED, 576), 1);
    EXPECT_EQ(MoviePlayer::colorSpaceFor(AVCOL_SPC_UNSPECIFIED, 720), 2);

    // FFmpeg's value for an unknown sample aspect ratio.
    const AVRational unset{0, 1};
    // 720 / 480 is 1.5, not 4:3, yet this size has to be recognised as 4x3. By contrast 1998 /
    // 1080 = 1.85 matches neither shape, and 1440 stored pixels that are each 4:3 wide show as
    // 1920, which makes 16x9.
    EXPECT_EQ(MoviePlayer::aspectRatioFor(720, 480, unset), KTMFVideoDescription::Aspect4x3);
    EXPECT_EQ(MoviePlayer::aspectRatioFor(640, 480, unset), KTMFVideoDescription::Aspect4x3);
    EXPECT_EQ(MoviePlayer::aspectRatioFor(1920, 1080, unset), KTMFVideoDescription::Aspect16x9);
    EXPECT_EQ(MoviePlayer::aspectRatioFor(1998, 1080, unset), KTMFVideoDescription::AspectOther);
    EXPECT_EQ(MoviePlayer::aspectRatioFor(1440, 1080, AVRational{4, 3}), KTMFVideoDescription::Aspect16x9);
}

TEST(MovieDeviceClass, IsRegisteredAndCancelOpensNothing)
{
    VideoDeviceClasses::registerBuiltInDeviceClasses();
    auto device = VideoDeviceClasses::makeDevice(QStringLiteral("MovieVideoDevice"));
    ASSERT_TRUE(device);
    int asked = 0;
    // The chooser is shared by the whole class and this one refers to a local variable, so it is
    // removed again at the end of the test. An empty path stands for a cancelled choice.
    MovieVideoDevice::setMovieChooser([&] {
        ++asked;
        return QString();
    });
    // The state holds no movie path, so the device has to ask for one, exactly once.
    device->setStateFromDict({{"loopMovie", true}});
    EXPECT_EQ(asked, 1);
    // A cancelled choice leaves the device not set up, unlike a file that fails to open, which
    // still counts as set up so that its error can be shown.
    EXPECT_FALSE(device->setupAsyncStatus());
    MovieVideoDevice::setMovieChooser({});
}

} // namespace
