/*
 * Exercises the file helpers against real temporary folders: unique names that are reserved on
 * disk, volume names taken from a path, and the message shown or logged when a write fails. The
 * alert presenter and the log sink are set through static calls and stay set after a test, so a
 * test that installs one clears it at its end.
 */
#include "foundation/KTFileUtils.h"
#include "foundation/KTLogging.h"

#include "platform/ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <mutex>
#include <thread>

namespace {

// A failed ASSERT_TRUE returns only from this helper, so the test is marked as failed but its
// caller carries on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(FileUtils, UniqueNameTakesTheFirstFreeNumber)
{
    QTemporaryDir dir;
    EXPECT_EQ(KTFileUtils::makeFilenameUniqueByAppendingNumbers(dir.path(), "Clip", "mov"), "Clip.mov");
    // The first folder now holds the Clip.mov reserved above, so this part starts from a new one.
    QTemporaryDir other;
    touch(other.filePath("Clip.mov"));
    touch(other.filePath("Clip-1.mov"));
    EXPECT_EQ(KTFileUtils::makeFilenameUniqueByAppendingNumbers(other.path(), "Clip", "mov"), "Clip-2.mov");
    // The name is reserved: asking again gives the next one.
    EXPECT_EQ(KTFileUtils::makeFilenameUniqueByAppendingNumbers(other.path(), "Clip", "mov"), "Clip-3.mov");
    EXPECT_TRUE(QFile::exists(other.filePath("Clip-2.mov")));
}

// Two recorders starting together must never be handed the same file.
TEST(FileUtils, ConcurrentCallersGetDistinctNames)
{
    QTemporaryDir dir;
    std::mutex mutex;
    QStringList names;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The threads use dir, mutex and names by reference, so the joins must come before any of
        // these goes out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const QString name = KTFileUtils::makeFilenameUniqueByAppendingNumbers(dir.path(), "Orvane Movie", "mov");
                // The lock guards only the list. The naming call stays outside it, so that the
                // threads really compete there.
                std::lock_guard lock(mutex);
                names << name;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 8 threads with 25 calls each give 200 names; a name handed out twice would make the set
    // smaller than that.
    EXPECT_EQ(names.size(), 200);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 200);
}

TEST(FileUtils, BaseNameCannotLeaveTheFolder)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("sub");
    // The slash becomes a dash, so the file lands in sub and not in its parent.
    const QString name = KTFileUtils::makeFilenameUniqueByAppendingNumbers(dir.filePath("sub"), "../escape", "mov");
    EXPECT_EQ(name, "..-escape.mov");
    EXPECT_FALSE(QFile::exists(dir.filePath("escape.mov")));
}

TEST(FileUtils, UnwritableFolderStillAnswersAName)
{
    KTLogging::setSink([](int, const QString&) {});
    EXPECT_EQ(KTFileUtils::makeFilenameUniqueByAppendingNumbers("/nonexistent/folder", "Clip", "mov"), "Clip.mov");
    KTLogging::setSink({});
}

TEST(FileUtils, VolumeNames)
{
    struct Case {
        const char* path;
        const char* volume;
    };
    // Dot segments are resolved before the volume is picked, so Media/../Other gives Other. A path
    // outside the mount folders, such as /tmp/x.mov, comes back whole.
    const Case cases[] = {
        {"/Volumes/Media/Clips/x.mov", "Media"},
        {"/Volumes/Media/../Other/x.mov", "Other"},
        {"/media/alice/CARD/x.mov", "CARD"},
        {"/run/media/alice/CARD/DCIM/x.mov", "CARD"},
        {"/mnt/raid/x.mov", "raid"},
        {"/tmp/x.mov", "/tmp/x.mov"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KTFileUtils::volumeNameForPath(c.path), QString(c.volume)) << c.path;
}

TEST(FileUtils, WriteErrorAlertAndLog)
{
    auto alerts = std::make_shared<orvane::ScriptedAlertPresenter>();
    orvane::AlertPresenter::setCurrent(alerts);
    QTemporaryDir dir;
    // The folder exists and has space: the volume is there but the write failed.
    KTFileUtils::alertErrorWritingVolumeAtPath(dir.filePath("x.mov"), false);
    const auto shown = alerts->shown();
    // This must stop the test on failure, because first() needs a list that is not empty.
    ASSERT_EQ(shown.size(), 1);
    const auto& alert = shown.first();
    EXPECT_EQ(alert.style, orvane::AlertStyle::Critical);
    EXPECT_EQ(alert.messageText, "There was an error writing the file.");
    // The quoted volume is the whole path here, as for /tmp/x.mov in the table above.
    EXPECT_EQ(alert.informativeText,
              QString("Confirm that the destination volume \"%1\" is present and writeable.").arg(dir.filePath("x.mov")));
    EXPECT_EQ(alert.buttons, QStringList{"OK"});

    // A volume that has gone is not reported as full.
    EXPECT_EQ(KTFileUtils::volumeErrorMessageForPath("/Volumes/Gone/x.mov"),
              "Confirm that the destination volume \"Gone\" is present and writeable.");

    QStringList lines;
    KTLogging::setSink([&](int, const QString& line) { lines << line; });
    // With true as the second argument the message is expected as one log line instead of an
    // alert.
    KTFileUtils::alertErrorWritingVolumeAtPath("/Volumes/Gone/x.mov", true);
    KTLogging::setSink({});
    EXPECT_EQ(alerts->shown().size(), 1); // no alert from the command line
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith("\"Gone\" is present and writeable.")) << qPrintable(lines.first());
    orvane::AlertPresenter::setCurrent(nullptr);
}
