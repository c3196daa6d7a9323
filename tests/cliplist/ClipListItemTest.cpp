// Clip list items: archives, alert times, renaming with its file and alert export, what is never
// moved, and alert lists extended on another thread while the main thread exports.

#include "ClipListTestFixtures.h"

#include "cliplist/ClipListItemExporterCSV.h"
#include "foundation/KTMFAudioDescription.h"
#include "platform/KeyedArchive.h"
#include "platform/ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace cliplisttest;

namespace {

// Exercises clip list items on their own, without a list or window: they are archived and read
// back, given times, renamed, exported and refused. The file tests work in temporary folders and
// compare names and bytes on disk before and after each call, because a rename touches the movie,
// the item's path and its alert export together. Alerts raised on the way go to a scripted
// presenter, where a test can count them. The last test shares one clip between two threads, one
// adding alerts while the other exports.
void writeFile(const QString& path, const QByteArray& bytes = "movie")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file and an empty one both read as empty bytes, so tests that must tell them apart ask
// QFile::exists as well.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Limits the size of files this process writes (writes past it fail with EFBIG, not a signal).
class FileSizeLimit {
public:
    // Only the soft limit is lowered. The hard limit stays as it was, which is what lets the
    // destructor raise the soft one again without privileges. The signal has to be ignored before
    // the limit drops, since its default action ends the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The old limit comes back before the old signal handler, so no write can meet the small limit
    // with the default action in force.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    sighandler_t m_savedHandler = nullptr;
};

// Each test gets a fresh presenter, so counts of shown alerts start at zero. It is installed for
// the whole process, which is why TearDown has to take it out again.
class ScriptedAlerts : public ::testing::Test {
protected:
    void SetUp() override { orvane::AlertPresenter::setCurrent(presenter); }
    void TearDown() override { orvane::AlertPresenter::setCurrent(nullptr); }
    std::shared_ptr<orvane::ScriptedAlertPresenter> presenter = std::make_shared<orvane::ScriptedAlertPresenter>();
};

} // namespace

TEST(ClipListItemArchive, RoundTripsClipStillAndAlertAsFinishedItems)
{
    const auto fileStart = tc(1, 0, 0, 0);
    auto clip = recordedClip(QStringLiteral("take 1"), QStringLiteral("/x/take 1.mov"), fileStart, tc(1, 0, 10, 0));
    // Both flags are set to the opposite of what is expected back: a clip read from an archive is
    // finished and no longer records alerts, whatever it was doing when it was archived.
    clip->setFinishedRecording(false);
    clip->setRecordAlerts(true);
    clip->setCodec(0x61766331); // 'avc1'
    // Start frame 30 at 30 fps is one second into the movie, and 90 is three seconds, which gives
    // the 01:00:03:00 expected for the second alert below.
    clip->addAlert(alertAt(QStringLiteral("Luma Excursion"), 30, 4, fileStart));
    clip->addAlert(alertAt(QStringLiteral("Video Slug"), 90, 0, fileStart));
    auto still = StillItem::still();
    still->setName(QStringLiteral("CapturedStill"));
    still->setFilePath(QStringLiteral("/x/CapturedStill.tiff"));
    auto alert = alertAt(QStringLiteral("Audio Peak"), 300, 2, fileStart);

    const auto clipBack = ClipListItem::unarchive(clip->archivedData());
    ASSERT_TRUE(clipBack);
    EXPECT_EQ(clipBack->kind(), ClipListItem::Kind::Clip);
    EXPECT_TRUE(clipBack->finishedRecording());
    EXPECT_FALSE(clipBack->recordAlerts());
    EXPECT_TRUE(clipBack->wroteFile());
    EXPECT_EQ(clipBack->name(), QStringLiteral("take 1"));
    EXPECT_EQ(clipBack->filePath(), QStringLiteral("/x/take 1.mov"));
    EXPECT_EQ(clipBack->reelName(), QStringLiteral("A001"));
    EXPECT_EQ(clipBack->codec(), 0x61766331u);
    EXPECT_EQ(clipBack->framerate(), 30);
    EXPECT_EQ(clipBack->endTime()->timecodeString(), QStringLiteral("01:00:10:00"));
    const auto alertsBack = clipBack->alerts();
    ASSERT_EQ(alertsBack.size(), 2u);
    EXPECT_EQ(alertsBack[0]->name(), QStringLiteral("Luma Excursion"));
    EXPECT_EQ(alertsBack[1]->name(), QStringLiteral("Video Slug"));
    // Sync times are compared with the original's and not with literals, so the round trip must
    // keep them to the microsecond.
    EXPECT_EQ(alertsBack[0]->startSync(), clip->alerts()[0]->startSync());
    EXPECT_EQ(alertsBack[0]->endSync(), clip->alerts()[0]->endSync());
    EXPECT_EQ(alertsBack[0]->alertDurationFrameCount(), 4);
    EXPECT_EQ(alertsBack[1]->startTime()->timecodeString(), QStringLiteral("01:00:03:00"));
    EXPECT_TRUE(alertsBack[1]->finishedRecording());

    const auto stillBack = ClipListItem::unarchive(still->archivedData());
    ASSERT_TRUE(stillBack);
    EXPECT_EQ(stillBack->kind(), ClipListItem::Kind::Still);
    EXPECT_TRUE(stillBack->finishedRecording());
    EXPECT_EQ(stillBack->alertCount(), 0);

    const auto alertBack = ClipListItem::unarchive(alert->archivedData());
    ASSERT_TRUE(alertBack);
    EXPECT_EQ(alertBack->kind(), ClipListItem::Kind::Alert);
    EXPECT_EQ(alertBack->startTime()->timecodeString(), QStringLiteral("01:00:10:00"));
    EXPECT_EQ(static_cast<AlertItem&>(*alertBack).alertDurationFrameCount(), 2);

    // An item without alerts writes no "alerts" key; one with alerts does.
    const auto stillFields = orvane::KeyedArchive::unarchive(still->archivedData(), {"StillItem"});
    ASSERT_TRUE(stillFields);
    EXPECT_FALSE(stillFields->containsValue(QStringLiteral("alerts")));
    // The second argument lists the class names the archive may contain. A clip with start and end
    // times needs the timecode class beside its own, while the still above gets by with one.
    const auto clipFields =
        orvane::KeyedArchive::unarchive(clip->archivedData(), {"ClipItem", "KTMFTimeCodeDescription"});
    ASSERT_TRUE(clipFields);
    EXPECT_TRUE(clipFields->containsValue(QStringLiteral("alerts")));
}

TEST(ClipListItemArchive, RefusesOtherClassesAndDamagedBytes)
{
    orvane::ArchivedObject foreign(QStringLiteral("QProcess"));
    foreign.encode(QStringLiteral("clipName"), QStringLiteral("x"));
    QString error;
    // A well-formed archive of a class that is no clip list item gives null and fills the error
    // text. Passing no error pointer is allowed too, as the calls below do.
    EXPECT_FALSE(ClipListItem::unarchive(orvane::KeyedArchive::archive(foreign), &error));
    EXPECT_FALSE(error.isEmpty());

    // A clip whose nested timecode names another class is refused as a whole.
    orvane::ArchivedObject clip(QStringLiteral("ClipItem"));
    clip.encodeObject(QStringLiteral("startTime"), orvane::ArchivedObject(QStringLiteral("QProcess")));
    EXPECT_FALSE(ClipListItem::unarchive(orvane::KeyedArchive::archive(clip)));

    QByteArray damaged = ClipItem::clip()->archivedData();
    damaged.truncate(damaged.size() / 2);
    EXPECT_FALSE(ClipListItem::unarchive(damaged));
    EXPECT_FALSE(ClipListItem::unarchive(QByteArray()));
}

TEST(AlertItemTimes, FollowTheMovieStart)
{
    struct Case {
        const char* what;
        int64_t microsecondsAfterFileStart;
        int rateCode;
        const char* start;
    };
    // The start is the file's start timecode plus the elapsed frames at the rate code's speed. Two
    // seconds at 25 fps is 50 frames, so 01:00:02:00. One minute in drop-frame is 1,800 frames,
    // and since labels 00 and 01 are skipped at that minute, the label is 01:01:00;02. An alert
    // from before the movie starts is held at the movie's first frame.
    const Case cases[] = {
        {"before the movie starts", -5000000, 4, "01:00:00:00"},
        {"at the first frame", 0, 4, "01:00:00:00"},
        {"10 minutes at 30 fps is 18,000 frames", 600000000, 4, "01:10:00:00"},
        {"a drop-frame code counts labels", 60000000, 5, "01:01:00;02"},
        {"25 fps", 2000000, 6, "01:00:02:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t fileSync = 100000000;
        KTMFVideoDescription frame;
        // The sum is done in signed numbers because the offset may be negative: 100,000,000 less
        // 5,000,000 gives 95,000,000, which is still a valid unsigned sync time.
        frame.setSyncTime(uint64_t(int64_t(fileSync) + c.microsecondsAfterFileStart));
        auto alert = AlertItem::alertWithName(QStringLiteral("a"), frame);
        alert->setFileStartSync(fileSync);
        alert->setFileStartTime(tc(1, 0, 0, 0, c.rateCode));
        ASSERT_TRUE(alert->startTime());
        EXPECT_EQ(alert->startTime()->timecodeString(), QString::fromLatin1(c.start));
        // A new alert ends where it starts until someone moves its end, so its duration is zero
        // frames and not null.
        EXPECT_EQ(alert->duration()->frameCount(), 0);
        EXPECT_EQ(alert->alertCount(), 0);
    }

    KTMFVideoDescription frame;
    frame.setSyncTime(1000);
    // Without the file's start sync and start timecode there is nothing to count from, so all
    // three times are null. Callers must check before using them.
    auto orphan = AlertItem::alertWithName(QStringLiteral("a"), frame);
    EXPECT_FALSE(orphan->startTime());
    EXPECT_FALSE(orphan->endTime());
    EXPECT_FALSE(orphan->duration());
}

TEST(AlertItemTimes, SyncTakesTheDisplayOffsetAndAudioHasNone)
{
    KTMFVideoDescription frame;
    frame.setSyncTime(5000000);
    frame.setTimeScale(30000);
    frame.setDisplayOffsetTime(1001); // one frame at 29.97: 33,366 us
    // 1001 / 30000 s is 33,366.67 us; the fraction is cut off, not rounded, and 5,000,000 + 33,366
    // gives 5,033,366.
    EXPECT_EQ(AlertItem::alertWithName(QStringLiteral("v"), frame)->startSync(), 5033366u);

    frame.setTimeScale(0); // no time scale: no offset rather than a division by zero
    EXPECT_EQ(AlertItem::alertWithName(QStringLiteral("v"), frame)->startSync(), 5000000u);

    KTMFAudioDescription audio;
    audio.setSyncTime(7000000);
    audio.setDisplayOffsetTime(48000);
    const auto alert = AlertItem::alertWithName(QStringLiteral("Audio Peak"), audio);
    // The audio frame carries an offset of 48000 as well, yet the start stays at the plain sync
    // time.
    EXPECT_EQ(alert->startSync(), 7000000u);
    EXPECT_EQ(alert->endSync(), 7000000u);
    EXPECT_EQ(alert->alertDurationFrameCount(), 0);
    EXPECT_FALSE(alert->finishedRecording());
}

TEST(ClipListItemNames, TypedNamesBecomeSafeFileNames)
{
    // Only a leading dot turns into an underscore, while slashes and NUL characters turn into
    // dashes wherever they stand. So "../x" becomes "_.-x": the first dot is replaced, the second
    // is kept, the slash becomes a dash. Other punctuation passes unchanged, and an empty name
    // stays empty for setName to refuse.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("take 1"), QStringLiteral("take 1")},
        {QStringLiteral("../x"), QStringLiteral("_.-x")},
        {QStringLiteral("a/b"), QStringLiteral("a-b")},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden")},
        {QStringLiteral("nul") + QChar(u'\0') + QStringLiteral("x"), QStringLiteral("nul-x")},
        {QStringLiteral("\\#?%"), QStringLiteral("\\#?%")},
        {QString(), QString()},
    };
    for (const auto& [typed, safe] : cases)
        EXPECT_EQ(ClipListItem::sanitizedName(typed), safe) << qPrintable(typed);

    auto clip = ClipItem::clip();
    EXPECT_TRUE(clip->setName(QStringLiteral("first")));
    EXPECT_FALSE(clip->setName(QString())); // an empty name is refused
    EXPECT_EQ(clip->name(), QStringLiteral("first"));
}

TEST_F(ScriptedAlerts, RenamingMovesTheFileAndReexportsItsAlerts)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString moviePath = folder + QStringLiteral("/take.mov");
    writeFile(moviePath);
    const auto fileStart = tc(1, 0, 0, 0);
    auto clip = recordedClip(QStringLiteral("take"), moviePath, fileStart, tc(1, 0, 10, 0));
    clip->addAlert(alertAt(QStringLiteral("Luma Excursion"), 30, 0, fileStart));
    clip->setRecordAlerts(true);
    clip->setAlertFormat(ClipListItem::FormatAvid);
    // The old export is planted with known bytes, so a later read shows whether setName left it
    // alone or replaced it.
    clip->setAlertExportPath(folder + QStringLiteral("/take.txt"));
    writeFile(folder + QStringLiteral("/take.txt"), "old export");

    // The same name: nothing happens.
    EXPECT_TRUE(clip->setName(QStringLiteral("take")));
    EXPECT_EQ(readFile(folder + QStringLiteral("/take.txt")), QByteArray("old export"));

    // Onto an existing movie: the alert, and nothing changes.
    writeFile(folder + QStringLiteral("/busy.mov"), "someone else's");
    // The refusal has to come before anything is changed: name, path, export and the other movie
    // are all compared with their earlier state.
    EXPECT_FALSE(clip->setName(QStringLiteral("busy")));
    ASSERT_EQ(presenter->shown().size(), 1);
    EXPECT_EQ(presenter->shown()[0].messageText, QStringLiteral("A file with that name already exists."));
    EXPECT_EQ(presenter->shown()[0].informativeText,
              QStringLiteral("Please select a new name, or delete the existing file."));
    EXPECT_EQ(clip->name(), QStringLiteral("take"));
    EXPECT_EQ(clip->filePath(), moviePath);
    EXPECT_EQ(readFile(folder + QStringLiteral("/take.txt")), QByteArray("old export"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/busy.mov")), QByteArray("someone else's"));

    // A real rename: the movie moves, the old export goes, "<name>.txt" is written.
    EXPECT_TRUE(clip->setName(QStringLiteral("scene 2")));
    EXPECT_EQ(clip->filePath(), folder + QStringLiteral("/scene 2.mov"));
    EXPECT_TRUE(QFile::exists(clip->filePath()));
    EXPECT_FALSE(QFile::exists(moviePath));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/take.txt")));
    EXPECT_EQ(clip->alertExportPath(), folder + QStringLiteral("/scene 2.txt"));
    EXPECT_EQ(readFile(clip->alertExportPath()), QByteArray("Orvane\t01:00:01:00\tV1\tLuma Excursion"));

    // A name whose export name is taken gets "-1"; the previous export is removed.
    writeFile(folder + QStringLiteral("/scene 3.txt"), "taken");
    // No "scene 3.mov" exists, so the movie can move and only the export name collides. A taken
    // export name is worked around with a suffix and never overwritten, unlike a taken movie name,
    // which stops the rename.
    EXPECT_TRUE(clip->setName(QStringLiteral("scene 3")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/scene 2.txt")));
    EXPECT_EQ(clip->alertExportPath(), folder + QStringLiteral("/scene 3-1.txt"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/scene 3.txt")), QByteArray("taken"));
    EXPECT_FALSE(readFile(clip->alertExportPath()).isEmpty());
}

TEST_F(ScriptedAlerts, AFailedReexportLeavesNoReservedName)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    writeFile(folder + QStringLiteral("/take.mov"));
    auto clip = recordedClip(QStringLiteral("take"), folder + QStringLiteral("/take.mov"), tc(1, 0, 0, 0),
                             tc(1, 0, 1, 0));
    clip->setRecordAlerts(true);
    clip->setAlertFormat(ClipListItem::FormatCSV);
    {
        // Files may not grow past 4 bytes: the unique name is reserved (an empty file) and the
        // movie renamed, but the export's write fails.
        FileSizeLimit limit(4);
        // The rename itself reports success, because moving a file writes no data and so the limit
        // does not touch it. A failed export does not undo the move.
        EXPECT_TRUE(clip->setName(QStringLiteral("renamed")));
        // The same exporter is run directly here to show that the limit really makes it fail, and
        // with which message.
        ClipListItemExporterCSV failing({clip}, folder + QStringLiteral("/direct.csv"));
        EXPECT_FALSE(failing.exportFile());
        EXPECT_EQ(failing.errorMessage(), QStringLiteral("Could not write CSV data to the selected file."));
    }
    EXPECT_EQ(clip->filePath(), folder + QStringLiteral("/renamed.mov"));
    EXPECT_EQ(clip->alertExportPath(), folder + QStringLiteral("/renamed.csv"));
    // Hidden files are listed too, so a leftover temporary file would show up as well as an empty
    // "renamed.csv" or a partial "direct.csv".
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("renamed.mov")});
}

TEST_F(ScriptedAlerts, FilesTheProgramDidNotWriteAreNeverMovedOrTrashed)
{
    QTemporaryDir dir;
    const QString own = dir.path() + QStringLiteral("/users own.mov");
    writeFile(own, "the user's movie");

    struct Case {
        const char* what;
        QString path;
        bool wrote;
    };
    // Each row has one reason to leave the disk alone: the path is the root folder, the program
    // did not write the file, or the path is a folder. The name in the list still changes in all
    // three, but the path stays.
    const Case cases[] = {
        {"alerts-only clip", QStringLiteral("/"), true},
        {"the user's own source movie", own, false},
        {"a folder", dir.path(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto clip = ClipItem::clip();
        clip->setFilePath(c.path);
        clip->setWroteFile(c.wrote);
        clip->setFinishedRecording(true);
        EXPECT_TRUE(clip->setName(QStringLiteral("renamed")));
        EXPECT_EQ(clip->name(), QStringLiteral("renamed"));
        EXPECT_EQ(clip->filePath(), c.path);
        // Once set and finished, these clips also refuse a new path and the trash, both by
        // returning false without showing an alert.
        EXPECT_FALSE(clip->setFilePath(dir.path() + QStringLiteral("/elsewhere.mov")));
        EXPECT_FALSE(clip->moveToTrash());
        clip->setReelName(QStringLiteral("R2"));
    }
    // Comparing the bytes after the loop also covers the reel change, which must not write into a
    // movie that belongs to the user.
    EXPECT_EQ(readFile(own), QByteArray("the user's movie"));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    EXPECT_TRUE(presenter->shown().isEmpty());
}

TEST(ClipListItemThreads, AlertsGrowOnADeviceThreadWhileTheMainThreadExports)
{
    QTemporaryDir dir;
    const auto fileStart = tc(1, 0, 0, 0);
    auto clip = recordedClip(QStringLiteral("take"), dir.path() + QStringLiteral("/take.mov"), fileStart,
                             tc(1, 0, 10, 0));
    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; i < 400; ++i) {
            auto alert = alertAt(QStringLiteral("Luma Excursion"), i, 0, fileStart);
            clip->addAlert(alert);
            // The alert is changed after it has joined the clip, so the exporter can be reading
            // its end while this thread moves it by 33,333 us, one frame at 30 fps.
            alert->setEndSync(alert->endSync() + 33333);
            alert->setAlertDurationFrameCount(1);
        }
        done = true;
    });
    int exports = 0;
    // The second condition guarantees at least one export even if the other thread finishes before
    // the loop is first tested.
    while (!done || exports == 0) {
        ClipListItemExporterCSV exporter({clip}, dir.path() + QStringLiteral("/log.csv"));
        EXPECT_TRUE(exporter.exportFile());
        ++exports;
    }
    // The thread uses the clip and the flag by reference, so it must be joined before they go out
    // of scope. Only then is the count of 400 final.
    device.join();
    EXPECT_EQ(clip->alertCount(), 400);
}
