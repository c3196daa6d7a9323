// Movies written by the atom movie writer, checked with independent readers: ffmpeg/ffprobe, and
// mediainfo as a second opinion.

#include "IndependentReaders.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace movietest;

namespace {

// One way of writing the movie: the codec is passed to the tool and also expected back as the
// codec tag, and headerLast adds --header-last.
struct Form {
    const char* codec;
    bool headerLast;
};

class WrittenMovie : public ::testing::TestWithParam<Form> {};

constexpr int Frames = 24;

// A missing tag gives an empty string, so comparing with the expected text fails instead of
// crashing.
QString tag(const QJsonObject& stream, const char* key)
{
    return stream.value("tags").toObject().value(key).toString();
}

} // namespace

TEST_P(WrittenMovie, IndependentReadersAgreeWithWhatWasWritten)
{
    const Form form = GetParam();
    QTemporaryDir dir;
    const QString movie = dir.filePath("movie.mov");
    const QString raw = dir.filePath("frames.raw");
    // The tool also writes its frames to the raw file, which is the reference for the decoded
    // frames further down. The semicolon in the timecode marks drop-frame counting, and has to
    // survive the round trip.
    QStringList options{"--codec", form.codec, "--frames", QString::number(Frames), "--raw-out", raw,
                        "--timecode", "01:00:00;00", "--rate-code", "5", "--reel", "TAPE 07", "--resync-every", "10"};
    if (form.headerLast)
        options << "--header-last";
    const auto written = writeMovie(movie, options);
    ASSERT_EQ(written.exitCode, 0) << written.err.constData();
    // The last word the tool prints is the number of sound frames. If it isn't a number the
    // conversion gives 0, and the next assertion stops the test.
    const qint64 soundFrames = written.out.split(' ').last().trimmed().toLongLong();
    ASSERT_GT(soundFrames, 0);

    // The header's form at the start of the file.
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(16);
    if (form.headerLast) {
        // These bytes are a size field of 1 followed by 'mdat': the real size is a 64-bit number
        // after the type, so the media data atom comes first in the file.
        EXPECT_EQ(head.left(8).toHex(), QByteArray("000000016d646174"));
    } else {
        // Bytes 0 to 3 hold the size, which isn't fixed here, and bytes 4 to 7 the type.
        EXPECT_EQ(head.mid(4, 4), "moov");
    }

    EXPECT_EQ(decodeErrors(movie), QByteArray());

    const QJsonObject probed = probe(movie);
    const QJsonObject video = firstStream(probed, "video");
    EXPECT_EQ(video.value("codec_tag_string").toString(), form.codec);
    EXPECT_EQ(video.value("width").toInt(), 1920);
    EXPECT_EQ(video.value("height").toInt(), 1080);
    EXPECT_EQ(video.value("field_order").toString(), "progressive");
    EXPECT_EQ(video.value("color_space").toString(), "bt709");
    const QJsonObject timecode = firstStream(probed, "data");
    EXPECT_EQ(tag(timecode, "timecode"), "01:00:00;00");
    EXPECT_EQ(tag(timecode, "reel_name"), "TAPE 07");
    const QJsonObject sound = firstStream(probed, "audio");
    EXPECT_EQ(sound.value("codec_name").toString(), "pcm_s24le");
    EXPECT_EQ(sound.value("sample_rate").toString(), "48000");
    EXPECT_EQ(sound.value("channels").toInt(), 2);

    EXPECT_EQ(decodedVideoFrames(movie), Frames);
    const QStringList hashes = videoFrameHashes(movie);
    // The count is checked on its own because two empty lists would also compare equal in the next
    // check.
    EXPECT_EQ(hashes.size(), Frames);
    EXPECT_EQ(hashes, rawFrameHashes(raw, form.codec));
    // One sound frame is 2 channels of 3 bytes each, so 6 bytes.
    EXPECT_EQ(decodedSoundBytes(movie), soundFrames * 6);

    // Sample data starts 4 MiB into the file, with the timecode sample first.
    EXPECT_EQ(firstPacketPosition(movie, "d"), 0x400000);
    // The timecode sample takes 4 bytes, so the first video frame follows directly at 0x400000 +
    // 4.
    EXPECT_EQ(firstPacketPosition(movie, "v"), 0x400004);

    // Without this flag the loop would pass silently when mediainfo lists no timecode track or
    // gives no output at all.
    bool sawTimecode = false;
    for (const QJsonObject& track : mediaInfoTracks(movie)) {
        const QString type = track.value("@type").toString();
        if (type == "Video") {
            EXPECT_EQ(track.value("FrameCount").toString().toInt(), Frames);
        } else if (type == "Audio") {
            EXPECT_EQ(track.value("StreamSize").toString().toLongLong(), soundFrames * 6);
        }
        if (type == "Other" && track.value("Format").toString() == "QuickTime TC") {
            sawTimecode = true;
            EXPECT_EQ(track.value("TimeCode_FirstFrame").toString(), "01:00:00;00");
            EXPECT_EQ(track.value("Title").toString(), "TAPE 07");
        }
    }
    EXPECT_TRUE(sawTimecode);
}

INSTANTIATE_TEST_SUITE_P(Forms, WrittenMovie,
                         ::testing::Values(Form{"2vuy", false}, Form{"2vuy", true}, Form{"v210", false},
                                           Form{"v210", true}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the parts are joined directly, as in "2vuyHeaderLast".
                             return std::string(info.param.codec) + (info.param.headerLast ? "HeaderLast" : "HeaderFirst");
                         });

// This is a plain TEST, so it runs once under the name WrittenMovie, apart from the parameterised
// runs listed under Forms/WrittenMovie.
TEST(WrittenMovie, TwentyFourFrameTimecodeReadsBack)
{
    // 23.976 timecode carries no drop-frame flag, so readers accept it.
    QTemporaryDir dir;
    const QString movie = dir.filePath("film.mov");
    const auto written = writeMovie(movie, {"--frames", "2", "--no-sound", "--timecode", "10:00:00:00", "--rate-code", "8"});
    ASSERT_EQ(written.exitCode, 0) << written.err.constData();
    EXPECT_EQ(tag(firstStream(probe(movie), "data"), "timecode"), "10:00:00:00");
}

namespace {

// The frame count after which the writer stops itself, and whether it was started with
// --header-last.
struct KillPoint {
    int framesBeforeKill;
    bool headerLast;
};

class InterruptedRecording : public ::testing::TestWithParam<KillPoint> {};

// Stopped by a signal: state "T" in /proc.
bool processIsStopped(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that has no stat file counts as not stopped, so the caller keeps waiting until its
    // time limit.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The second field is the program name in parentheses, which may itself contain spaces or
    // parentheses. Searching for the last ')' gets past it: in "4711 (a b) T 1" the state is the
    // character two places after.
    const int end = text.lastIndexOf(')');
    return end > 0 && text.mid(end + 2, 1) == "T";
}

} // namespace

TEST_P(InterruptedRecording, LeavesAFileWhoseHeaderDescribesOnlyDataOnDisk)
{
    const KillPoint point = GetParam();
    QTemporaryDir dir;
    const QString movie = dir.filePath("killed.mov");
    const QString raw = dir.filePath("frames.raw");
    // The writer stops itself once it has written that many frames, and is killed there without
    // warning. Killing it when a copy of the frames showed that many would leave the kill to the
    // scheduler: on a loaded machine the writer went on for several frames before the kill landed.
    QStringList arguments{movie, "--frames", "400", "--frame-delay-ms", "15", "--resync-every", "7", "--raw-out", raw,
                          "--stop-after", QString::number(point.framesBeforeKill)};
    if (point.headerLast)
        arguments << "--header-last";
    QProcess writer;
    writer.start(movieWriterTool(), arguments);
    ASSERT_TRUE(writer.waitForStarted());
    const pid_t pid = pid_t(writer.processId());
    // The kill must wait for the stopped state, since only then is the number of written frames
    // fixed.
    ASSERT_TRUE(orvane::test::waitUntil([&] { return processIsStopped(pid); }, std::chrono::seconds(60)))
        << "the writer never reached frame " << point.framesBeforeKill;
    ::kill(pid, SIGKILL);
    // SIGKILL also ends a stopped process and can't be handled, so the writer gets no chance to
    // complete the file. Waiting here makes sure it is gone before the files are read.
    writer.waitForFinished();

    EXPECT_EQ(decodeErrors(movie), QByteArray());
    const QStringList hashes = videoFrameHashes(movie);
    ASSERT_GE(hashes.size(), 1);
    // The header may describe fewer frames than were written, because the last ones can come after
    // its latest update. It must never describe more.
    EXPECT_LE(hashes.size(), point.framesBeforeKill);
    const QStringList written = rawFrameHashes(raw, "2vuy");
    // The raw copy has to hold exactly the frames up to the stop, otherwise it would be no
    // reference for the comparison below.
    ASSERT_EQ(written.size(), point.framesBeforeKill);
    // The frames found must be the first ones written, in order and without gaps, so the reference
    // is cut to the same length.
    EXPECT_EQ(hashes, written.mid(0, hashes.size()));
    EXPECT_EQ(decodedVideoFrames(movie), hashes.size());
    // The first header (after the first frame) comes before any sound was written.
    if (point.framesBeforeKill > 10) {
        // This applies to the kill points 17, 29 and 40, but not to those at 3 frames.
        EXPECT_GT(decodedSoundBytes(movie), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(KillPoints, InterruptedRecording,
                         ::testing::Values(KillPoint{3, false}, KillPoint{17, false}, KillPoint{40, false},
                                           KillPoint{3, true}, KillPoint{29, true}),
                         [](const auto& info) {
                             // Gives names such as "After17HeaderFirst", which tell the kill point
                             // and the form in a failure report.
                             return "After" + std::to_string(info.param.framesBeforeKill) +
                                    (info.param.headerLast ? "HeaderLast" : "HeaderFirst");
                         });
