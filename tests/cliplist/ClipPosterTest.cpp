// Poster frames of movie clips: the first picture of a movie, scaled for the grid, decoded off the
// calling thread and kept by the clip; a movie that cannot be read keeps the placeholder.

#include "cliplist/ClipListItem.h"
#include "cliplist/MoviePosterFrame.h"
#include "platform/NotificationCenter.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <set>

namespace {

// A short movie of one flat colour, written by the ffmpeg tool.
QString makeMovie(const QTemporaryDir& dir, const QString& name, const QString& colour, const QString& size,
                  const QStringList& extra = {})
{
    const QString path = dir.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                             QStringLiteral("color=c=%1:size=%2:rate=25:duration=0.2").arg(colour, size), "-c:v",
                             "mpeg4", "-q:v", "2"} +
                     extra + QStringList{path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
    return path;
}

bool isMostlyRed(const QImage& image)
{
    if (image.isNull())
        return false;
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    return centre.red() > 200 && centre.green() < 60 && centre.blue() < 60;
}

std::shared_ptr<ClipItem> finishedClip(const QString& path)
{
    auto clip = ClipItem::clip();
    clip->setFilePath(path);
    clip->setFinishedRecording(true);
    return clip;
}

} // namespace

TEST(MoviePosterFrame, FirstPictureScaledToTheGridWithItsShape)
{
    QTemporaryDir dir;
    struct Case {
        const char* size;
        QStringList extra;
        QSize expected;
    };
    const Case cases[] = {
        {"96x64", {}, QSize(96, 64)},                                  // small: kept as it is
        {"640x360", {}, QSize(320, 180)},                              // scaled down to 320 wide
        {"160x120", {"-aspect", "16:9"}, QSize(213, 120)},             // anamorphic: stretched to its display shape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QImage poster =
            decodeMoviePosterFrame(makeMovie(dir, QStringLiteral("%1.mov").arg(QString::fromLatin1(c.size)),
                                             QStringLiteral("red"), QString::fromLatin1(c.size), c.extra));
        EXPECT_EQ(poster.size(), c.expected);
        EXPECT_TRUE(isMostlyRed(poster));
    }
}

TEST(MoviePosterFrame, UnreadableMoviesGiveNoPicture)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.mov"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x5a'));
    file.close();
    const QString truncated = dir.filePath(QStringLiteral("truncated.mov"));
    QFile whole(makeMovie(dir, QStringLiteral("whole.mov"), QStringLiteral("red"), QStringLiteral("96x64")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(truncated);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(whole.size() / 3));
    cut.close();
    for (const QString& path : {QString(), QStringLiteral("/"), dir.filePath(QStringLiteral("missing.mov")), garbage,
                                truncated, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(decodeMoviePosterFrame(path).isNull());
    }
}

// The clip answers the placeholder at once, decodes on another thread, posts "ClipDataChanged" and
// answers the poster from then on. The unreadable clip, asked first, is done by then (one decoding
// thread, in order) and keeps the placeholder.
TEST(ClipPoster, DecodedOffTheCallerAndKeptByTheClip)
{
    QTemporaryDir dir;
    const auto unreadable = finishedClip(dir.filePath(QStringLiteral("missing.mov")));
    const auto readable = finishedClip(makeMovie(dir, QStringLiteral("red.mov"), QStringLiteral("red"),
                                                 QStringLiteral("96x64")));
    const auto recording = ClipItem::clip();
    recording->setFilePath(readable->filePath());

    auto& center = orvane::NotificationCenter::defaultCenter();
    std::atomic<int> notices{0};
    std::atomic<bool> otherNotice{false};
    orvane::ObserverRegistration observer(
        center, center.addObserver(QString::fromLatin1(ClipListItem::kClipDataChanged), nullptr,
                                   [&](const orvane::Notification& notice) {
                                       if (notice.object == readable.get())
                                           ++notices;
                                       else
                                           otherNotice = true;
                                   }));

    const QImage placeholder = unreadable->thumbnailImage();
    ASSERT_FALSE(placeholder.isNull());
    EXPECT_FALSE(isMostlyRed(readable->thumbnailImage())); // the placeholder while decoding
    EXPECT_FALSE(isMostlyRed(recording->thumbnailImage())); // still recording: nothing to decode yet
    ASSERT_TRUE(orvane::test::waitUntil([&] { return notices.load() > 0; }));
    EXPECT_TRUE(isMostlyRed(readable->thumbnailImage()));
    EXPECT_EQ(readable->thumbnailImage().size(), QSize(96, 64));
    EXPECT_EQ(unreadable->thumbnailImage(), placeholder);
    EXPECT_FALSE(otherNotice.load());
    EXPECT_EQ(notices.load(), 1); // asked three times, decoded once
}
