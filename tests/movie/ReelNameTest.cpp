// The reel-name rewrite of a finished movie, checked with the independent readers.

#include "IndependentReaders.h"

#include "recording/movie/TimecodeTrackUtilities.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace movietest;

namespace {

// Reads the name through ffprobe and not through our own atom reader, so a mistake shared by our
// writing and reading code can't hide. The result is empty if there is no such stream or tag.
QString reelName(const QString& movie)
{
    return firstStream(probe(movie), "data").value("tags").toObject().value("reel_name").toString();
}

// Covers the whole file, so equal hashes before and after a refused call mean that not a byte was
// changed.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hash.result();
}

// The parameter is true for movies written with --header-last.
class ReelName : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(ReelName, RewriteChangesTheReelAndKeepsTheFrames)
{
    const bool headerLast = GetParam();
    QTemporaryDir dir;
    const QString movie = dir.filePath("clip.mov");
    QStringList options{"--frames", "6", "--reel", "TAPE 01"};
    if (headerLast)
        options << "--header-last";
    ASSERT_EQ(writeMovie(movie, options).exitCode, 0);
    const QStringList frames = videoFrameHashes(movie);
    // Makes sure the reference list is filled; otherwise the later comparisons could succeed
    // between two empty lists.
    ASSERT_EQ(frames.size(), 6);
    ASSERT_EQ(reelName(movie), "TAPE 01");

    // The new name has 28 characters where the old one had 7, so the rewrite has to cope with
    // growing text. Sample positions that no longer matched the file would show up as changed
    // frame hashes.
    ASSERT_EQ(SetMovieTimecodeReelName(movie, "TAPE 02 (longer than before)"), TimecodeTrackStatus::NoError);
    EXPECT_EQ(reelName(movie), "TAPE 02 (longer than before)");
    EXPECT_EQ(videoFrameHashes(movie), frames);
    EXPECT_EQ(decodeErrors(movie), QByteArray());
    // No timecode was passed in the options, so this is the tool's default, which the rename must
    // leave alone.
    EXPECT_EQ(firstStream(probe(movie), "data").value("tags").toObject().value("timecode").toString(), "01:00:00;00");

    // Shorter again, then empty, which is stored as "test".
    ASSERT_EQ(SetMovieTimecodeReelName(movie, "T3"), TimecodeTrackStatus::NoError);
    EXPECT_EQ(reelName(movie), "T3");
    ASSERT_EQ(SetMovieTimecodeReelName(movie, QString()), TimecodeTrackStatus::NoError);
    EXPECT_EQ(reelName(movie), "test");
    EXPECT_EQ(videoFrameHashes(movie), frames);
    EXPECT_EQ(decodeErrors(movie), QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Forms, ReelName, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "HeaderLast" : "HeaderFirst"); });

TEST(ReelNameRefusal, MovieWithoutTimecodeTrackIsLeftAlone)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("plain.mov");
    ASSERT_EQ(writeMovie(movie, {"--frames", "2", "--no-timecode"}).exitCode, 0);
    // Taken before the call, because a refusal must be more than a status: the file has to stay as
    // it was.
    const QByteArray before = fileHash(movie);
    EXPECT_EQ(SetMovieTimecodeReelName(movie, "TAPE"), TimecodeTrackStatus::NoTimecodeTrack);
    EXPECT_EQ(fileHash(movie), before);

    EXPECT_EQ(SetMovieTimecodeReelName(dir.filePath("missing.mov"), "TAPE"), TimecodeTrackStatus::FileNotFound);
    QFile text(dir.filePath("text.mov"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie at all");
    // Closing writes the buffered text to disk before the call opens the same path.
    text.close();
    // Read as an atom header, the text would begin with a size of 0x6E6F7420, far more than its 18
    // bytes.
    EXPECT_EQ(SetMovieTimecodeReelName(text.fileName(), "TAPE"), TimecodeTrackStatus::InvalidMovie);
}

TEST(AddTimecodeTrack, FinishedMovieGainsATimecodeTheReadersSee)
{
    for (const bool headerLast : {false, true}) {
        // Each form gets a directory of its own, so the second movie doesn't meet leftovers of the
        // first.
        QTemporaryDir dir;
        const QString movie = dir.filePath("untimed.mov");
        QStringList options{"--frames", "5", "--no-timecode"};
        if (headerLast)
            options << "--header-last";
        ASSERT_EQ(writeMovie(movie, options).exitCode, 0);
        const QStringList frames = videoFrameHashes(movie);
        // The last argument, 5, goes with the rate of 30000/1001 passed below, and the readers
        // show the result with the drop-frame semicolon.
        auto start = KTMFTimeCodeDescription::timecodeWithHours(2, 30, 0, 0, 5);
        start->setSourceName(QString("ADDED"));
        ASSERT_EQ(AddTimecodeTrackToMovie(movie, *start, 30000, 1001), TimecodeTrackStatus::NoError) << headerLast;
        const QJsonObject probed = probe(movie);
        const QJsonObject timecode = firstStream(probed, "data");
        EXPECT_EQ(timecode.value("tags").toObject().value("timecode").toString(), "02:30:00;00") << headerLast;
        EXPECT_EQ(timecode.value("tags").toObject().value("reel_name").toString(), "ADDED") << headerLast;
        // The timecode tag on the video stream is one that ffprobe copies from the timecode track
        // the video refers to, so this checks the link between the two tracks and not just the new
        // track.
        EXPECT_EQ(firstStream(probed, "video").value("tags").toObject().value("timecode").toString(), "02:30:00;00");
        EXPECT_EQ(videoFrameHashes(movie), frames);
        EXPECT_EQ(decodeErrors(movie), QByteArray());
        // The added track's reel can be renamed like a recorded one.
        ASSERT_EQ(SetMovieTimecodeReelName(movie, "RENAMED"), TimecodeTrackStatus::NoError);
        EXPECT_EQ(reelName(movie), "RENAMED");
    }

    QTemporaryDir dir;
    const QString noVideo = dir.filePath("novideo.mov");
    // With no frames written there is no video to attach a timecode to. The call reports this as
    // NoTimecodeTrack, the same status the rename gives for a movie without timecode, and must
    // leave the file unchanged.
    ASSERT_EQ(writeMovie(noVideo, {"--frames", "0"}).exitCode, 0);
    const QByteArray before = fileHash(noVideo);
    auto start = KTMFTimeCodeDescription::timecodeWithHours(0, 0, 0, 0, 6);
    EXPECT_EQ(AddTimecodeTrackToMovie(noVideo, *start, 25, 1), TimecodeTrackStatus::NoTimecodeTrack);
    EXPECT_EQ(fileHash(noVideo), before);
}
