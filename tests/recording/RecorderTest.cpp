// The recorder: a test-pattern source recorded headless from start to stop, its names, its writer
// selection, and how dropped frames and alerts reach the clip.

#include "RecordingTestSupport.h"

#include "IndependentReaders.h"
#include "support/Waiting.h"

#include "recording/NilWriter.h"
#include "recording/QuickTimeRecorder.h"
#include "recording/Recorder.h"

#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include "foundation/FourCC.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace recordingtest;
using orvane::test::waitUntil;

namespace {

// Each poll first runs the event loop, since a recording's finish is queued to this thread. A
// plain wait would block that work, and isRecording() would stay true until the timeout.
bool waitProcessingEvents(const std::function<bool()>& condition)
{
    return waitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// Clip-list services that keep what they are given.
class KeepingClip : public RecordedClip {
public:
    void setName(const QString& n) override { name = n; }
    void setSourceName(const QString&) override {}
    void setFilePath(const QString& path, bool owns) override { filePath = path; ownsFile = owns; }
    void setReelName(const QString&) override {}
    void setFinishedRecording(bool f) override { finished = f; }
    void setStartTime(const std::shared_ptr<KTMFTimeCodeDescription>&) override {}
    void setEndTime(const std::shared_ptr<KTMFTimeCodeDescription>& e) override { end = e; }
    void setDuration(const std::shared_ptr<KTMFTimeCodeDescription>&) override {}
    void setRecordAlerts(bool) override {}
    void setAlertFormat(int32_t) override {}
    void setAlertExportPath(const QString&) override {}
    void setFramerate(int32_t) override {}
    void setCodec(uint32_t) override {}
    // Returning true tells the recorder that the alert was taken; the alert itself is dropped and
    // only the count kept.
    bool addAlert(const std::shared_ptr<AlertItem>&) override { ++alerts; return true; }
    void endAlertsAtSync(uint64_t sync) override { alertsEndedAt = sync; }

    QString name, filePath;
    // Both start as the opposite of what a test looks for or would notice: a clip found finished
    // can only have been told so by the recorder.
    bool ownsFile = true, finished = false;
    std::shared_ptr<KTMFTimeCodeDescription> end;
    // Atomic, so that an alert added on another thread can be counted without a lock. The plain
    // fields around it have no such protection and are read after the recording has settled.
    std::atomic<int> alerts{0};
    // Stays 0 until endAlertsAtSync() is called with a sync time other than 0.
    uint64_t alertsEndedAt = 0;
};

// Shares ownership of every clip it makes, so a test can still inspect a clip after the recorder
// has let go of it. Clips stand in the order they were made: the second recording of a test is
// clips[1].
class KeepingServices : public ClipListServices {
public:
    std::shared_ptr<RecordedClip> makeClip() override
    {
        clips.push_back(std::make_shared<KeepingClip>());
        return clips.back();
    }
    void addClip(const std::shared_ptr<RecordedClip>&, bool) override {}
    void reloadClipList() override {}
    std::shared_ptr<AlertItem> makeAlert(const QString&, const std::shared_ptr<KTMFVideoDescription>&) override
    {
        // The pointer is never followed as an AlertItem. A heap int gives each alert a distinct
        // address that is not null, and the deleter casts back to int so that the delete matches
        // the new.
        return std::shared_ptr<AlertItem>(reinterpret_cast<AlertItem*>(new int(0)),
                                          [](AlertItem* p) { delete reinterpret_cast<int*>(p); });
    }
    void setAlertFileStart(const std::shared_ptr<AlertItem>&, uint64_t, const std::shared_ptr<KTMFTimeCodeDescription>&) override {}
    bool isAlertFinished(const std::shared_ptr<AlertItem>&) const override { return false; }
    bool exportAlerts(int32_t format, const std::shared_ptr<RecordedClip>&, const QString& path) override
    {
        // Format and bare file name go into one string, so a test checks both at once: format 4
        // with a path ending in "Orvane Movie.txt" is kept as "4 Orvane Movie.txt".
        exports.append(QStringLiteral("%1 %2").arg(format).arg(QFileInfo(path).fileName()));
        return true;
    }
    // No kinds are offered, which agrees with the null monitor below: there is nothing to ask for
    // that could not be made.
    QStringList alertMonitorKinds() const override { return {}; }
    RecordingAlertMonitor* makeAlertMonitor(const QString&, VideoSource*) override { return nullptr; }

    std::vector<std::shared_ptr<KeepingClip>> clips;
    QStringList exports;
};

// Gives each test its own services, folder and count of state changes. The observer names no
// sender, so changedState adds up the changes of all recorders in a test: one recording from start
// to finish adds 2, two recordings add 4.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services = std::make_shared<KeepingServices>();
        // Must be in place before a recorder starts, because the clip of a recording is made
        // through these services.
        setClipListServices(services);
        changes = orvane::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(VideoSource::kRecorderChangedState), nullptr,
            [this](const orvane::Notification&) { ++changedState; });
    }
    void TearDown() override
    {
        // The observer's lambda holds this fixture by a bare pointer, so it has to go before the
        // fixture does.
        orvane::NotificationCenter::defaultCenter().removeObserver(changes);
        // The services are set for the whole process; taking them out keeps one test's clips from
        // reaching the next.
        setClipListServices(nullptr);
    }

    std::shared_ptr<KeepingServices> services;
    orvane::NotificationCenter::ObserverId changes = 0;
    int changedState = 0;
    // Deleted with the fixture, after the test body's own recorders and sources have been
    // destroyed.
    QTemporaryDir folder;
};

} // namespace

// Goes through the real movie writer and then reads the file back with separate readers, so that
// the recorder's own counts are checked against what the file holds.
TEST_F(RecorderTest, RecordsTheTestPatternFromStartToStop)
{
    constexpr int kFrames = 45;
    const PatternRecording recorded =
        recordTestPattern(folder.filePath(QStringLiteral("a/b")), FourCC("7486"), FourCC("2vuy"), 0, kFrames);
    const std::shared_ptr<Recorder>& recorder = recorded.recorder;
    const QString path = recorded.path;
    // The folder is made whole; the frames are stored as they came.
    EXPECT_EQ(path, folder.filePath(QStringLiteral("a/b/Orvane Movie.mov")));
    EXPECT_EQ(recorded.framesWritten, kFrames);
    EXPECT_EQ(movietest::decodedVideoFrames(path), kFrames);
    EXPECT_TRUE(movietest::decodeErrors(path).isEmpty()) << movietest::decodeErrors(path).constData();
    const QJsonObject probed = movietest::probe(path);
    const QJsonObject video = movietest::firstStream(probed, QStringLiteral("video"));
    EXPECT_EQ(video.value("codec_tag_string").toString(), QStringLiteral("2vuy"));
    EXPECT_EQ(video.value("width").toInt(), 720);
    // No source timecode: zero at the video's rate (29.97 drop frame).
    const QJsonObject data = movietest::firstStream(probed, QStringLiteral("data"));
    EXPECT_EQ(data.value("tags").toObject().value("timecode").toString(), QStringLiteral("00:00:00;00"));
    // 45 frames from zero make 1 second and 15 frames at 30 to the timecode second. The value lies
    // one past the number of the last frame, which is 44 and would read 00:00:01;14.
    EXPECT_EQ(recorded.lastTimecode, QStringLiteral("00:00:01;15"));

    EXPECT_EQ(changedState, 2) << "posted at the start and at the finish";
    ASSERT_EQ(services->clips.size(), 1u);
    EXPECT_TRUE(services->clips[0]->finished);
    EXPECT_EQ(services->clips[0]->filePath, path);
    // The source ended inside recordTestPattern(), while the result keeps the recorder alive. An
    // assertion, because the checks below dereference it; they expect a recorder with nothing left
    // over from its recording.
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->droppedFrameCount(), 0);
    EXPECT_EQ(recorder->firstFrameTC(), nullptr);
    EXPECT_EQ(recorder->currentClip(), nullptr);
}

TEST_F(RecorderTest, NamesAreMadeUniqueAndTheAlertFileOnItsOwn)
{
    // For a case with a movie, `movie` is a file name; for alerts only it is the whole path.
    struct Case {
        QStringList existing;
        bool alertsOnly;
        QString movie, alert;
    };
    // The second case finds the plain name and -1 taken, so both files get -2. In the third the
    // movie still gets -2, but its alert file is taken too; the alert name then adds a suffix of
    // its own to the movie's name, giving -2-1, and the movie does not move on to -3.
    const std::vector<Case> cases = {
        {{}, false, "Orvane Movie.mov", "Orvane Movie.csv"},
        {{"Orvane Movie.mov", "Orvane Movie-1.mov"}, false, "Orvane Movie-2.mov", "Orvane Movie-2.csv"},
        {{"Orvane Movie.mov", "Orvane Movie-1.mov", "Orvane Movie-2.csv"}, false, "Orvane Movie-2.mov",
         "Orvane Movie-2-1.csv"},
        {{"Orvane Movie.csv"}, true, "/", "Orvane Movie-1.csv"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, or the files of the case before would take names in this
        // one.
        QTemporaryDir dir;
        for (const QString& name : c.existing) {
            QFile file(dir.filePath(name));
            // Opening for writing creates an empty file, and its presence alone takes the name.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        Recorder recorder;
        // The writer keeps a bare pointer to the recorder and does not own it, so the recorder
        // must live as long as the writer may report to it.
        auto writer = std::make_shared<FakeWriter>(&recorder, true);
        recorder.setFileWriter(writer);
        recorder.setCaptureFolder(dir.path());
        // With alerts on and both tracks off the recorder leaves the movie writer, as
        // WriterFollowsTheTrackFlags checks, so there is no movie to name.
        if (c.alertsOnly) {
            recorder.setRecordAlerts(true);
            recorder.setRecordVideo(false);
            recorder.setRecordAudio(false);
        }
        // Format 0 gives the alert file the extension csv expected above; format 4 in a later test
        // gives txt.
        recorder.setAlertFormat(0);
        recorder.startRecording();
        const QString movie = recorder.outputMoviePath();
        // The path "/" has an empty file name, so the case without a movie compares the path
        // itself.
        EXPECT_EQ(c.alertsOnly ? movie : QFileInfo(movie).fileName(), c.movie) << c.existing.join(',').toStdString();
        EXPECT_EQ(QFileInfo(recorder.outputAlertPath()).fileName(), c.alert) << c.existing.join(',').toStdString();
        recorder.stopRecording();
        // The finish has to run before the recorder leaves scope at the end of this turn.
        ASSERT_TRUE(waitProcessingEvents([&] { return !recorder.isRecording(); }));
    }
}

// All steps act on one recorder, so each starts from the flags and the writer the step before it
// left.
TEST_F(RecorderTest, WriterFollowsTheTrackFlags)
{
    Recorder recorder;
    recorder.setFileWriter(std::make_shared<QuickTimeRecorder>(&recorder));
    // Differs from the "mov" expected at the end, so that value can only come from the later
    // change of writer.
    recorder.setFileExtension(QStringLiteral("mp4"));
    struct Step {
        bool video, audio, alerts;
        bool movieWriter;
    };
    const std::vector<Step> steps = {
        {false, false, false, true}, // nothing recorded and no alerts: the movie writer stays
        {false, false, true, false}, // alerts only
        {false, false, true, false}, // timecode plays no part
        {true, false, true, true},   // video back on: a new movie writer, extension "mov"
    };
    for (const Step& step : steps) {
        recorder.setRecordVideo(step.video);
        recorder.setRecordAudio(step.audio);
        recorder.setRecordAlerts(step.alerts);
        // Flipped in every step, so the two steps with equal flags, alerts only, meet timecode
        // once on and once off.
        recorder.setRecordTimecode(!recorder.recordTimecode());
        EXPECT_EQ(recorder.fileWriter()->isMovieWriter(), step.movieWriter);
    }
    EXPECT_EQ(recorder.fileExtension(), QStringLiteral("mov"));
    // Only the movie writer takes a codec.
    recorder.setRecordVideo(false);
    // Alerts are still on from the last step, so this brings back the writer that is no movie
    // writer, and the codec set next reads back as 0.
    recorder.setRecordAudio(false);
    recorder.setTranscodeCodec(FourCC("apcn"));
    EXPECT_EQ(recorder.transcodeCodec(), 0u);
}

TEST_F(RecorderTest, DroppedFramesCountOnceAndAlertsExportOnlyForAFormat)
{
    VideoSource source;
    auto shared = std::make_shared<Recorder>();
    Recorder& recorder = *shared;
    auto writer = std::make_shared<FakeWriter>(&recorder, true);
    recorder.setFileWriter(writer);
    // Both links are needed: the recorder reaches its source through this one, and the source
    // reaches the recorder through addRecorder(). A drop seen on either side has to arrive at the
    // other.
    recorder.setSource(&source);
    source.addRecorder(shared);
    recorder.setCaptureFolder(folder.path());
    auto frame = smallFrameInfo();

    recorder.incrementDroppedFrameCount(frame); // idle: nothing for the recorder
    recorder.writerLostFrame(frame); // refused while idle: the pre-roll trimmed, nothing lost
    EXPECT_EQ(recorder.droppedFrameCount(), 0);
    EXPECT_EQ(source.droppedFrameCount(), 0) << "no caution sign without a recording";
    recorder.setRecordAlerts(true);
    recorder.setAlertFormat(4);
    recorder.startRecording();
    source.warnOfDroppedFrame(frame); // the device lost it: the source counts it and tells us
    recorder.writerLostFrame(frame); // the writer lost it: we count it and tell the source
    // One drop from each side makes 2 on both. If either side sent back what it had been told, a
    // count would go past 2.
    EXPECT_EQ(recorder.droppedFrameCount(), 2);
    EXPECT_EQ(source.droppedFrameCount(), 2);
    ASSERT_EQ(services->clips.size(), 1u);
    // Each drop also logs one alert in the clip, because recording alerts was switched on before
    // the start.
    EXPECT_EQ(services->clips[0]->alerts.load(), 2);
    recorder.stopRecording();
    ASSERT_TRUE(waitProcessingEvents([&] { return !recorder.isRecording(); }));
    // The finish sets the count back, so the next recording starts from zero.
    EXPECT_EQ(recorder.droppedFrameCount(), 0);
    ASSERT_EQ(services->exports.size(), 1);
    EXPECT_EQ(services->exports[0], QStringLiteral("4 Orvane Movie.txt"));
    // An alert after the finish has let the clip go is dropped.
    recorder.addAlert(services->makeAlert(QStringLiteral("late"), frame));
    EXPECT_EQ(services->clips[0]->alerts.load(), 2);

    recorder.setAlertFormat(5); // "None": alerts logged, nothing exported
    recorder.startRecording();
    recorder.stopRecording();
    ASSERT_TRUE(waitProcessingEvents([&] { return !recorder.isRecording(); }));
    // Still the one export of the first recording.
    EXPECT_EQ(services->exports.size(), 1);
}

// Covers two endings in which nobody calls stopRecording(): the source stops, and the recorder is
// destroyed. Both must leave a finished clip and post the same two state changes as an ordinary
// recording.
TEST_F(RecorderTest, ARecordingFinishesItsClipWhenItsSourceOrItsRecorderGoes)
{
    // The source stops on its way out of the list: the recording stops and its clip is finished.
    VideoSource source;
    auto kept = std::make_shared<Recorder>();
    kept->setFileWriter(std::make_shared<FakeWriter>(kept.get(), true));
    kept->setCaptureFolder(folder.path());
    kept->setSource(&source);
    source.addRecorder(kept);
    kept->setRecordAlerts(true);
    kept->setAlertFormat(0);
    kept->startRecording();
    // Plays the writer's part, since the fake reports no frames. The sync time 3000 is the one the
    // open alerts must end at below.
    kept->setLastWrittenFrame(KTMFTimeCodeDescription::timecodeWithFrames(10, 5), 3000);
    source.stop();
    // No events have run since source.stop(), so the finish must be complete by the time that call
    // returns.
    EXPECT_FALSE(kept->isRecording());
    ASSERT_EQ(services->clips.size(), 1u);
    EXPECT_TRUE(services->clips[0]->finished);
    EXPECT_EQ(services->clips[0]->alertsEndedAt, 3000u) << "open alerts end with the clip's last frame";
    EXPECT_EQ(services->exports.size(), 1);
    EXPECT_EQ(changedState, 2);
    // Its finish, queued by the writer, runs no second time.
    QCoreApplication::processEvents();
    EXPECT_EQ(changedState, 2);

    // A recorder destroyed while it records still finishes its clip.
    {
        // The writer holds only a bare pointer to the recorder, so it does not keep it alive when
        // the block ends with the recording still running.
        auto dying = std::make_shared<Recorder>();
        dying->setFileWriter(std::make_shared<FakeWriter>(dying.get(), true));
        dying->setCaptureFolder(folder.path());
        dying->startRecording();
    }
    ASSERT_EQ(services->clips.size(), 2u);
    EXPECT_TRUE(services->clips[1]->finished);
    // The 2 from the first recorder, and a start and a finish from this one.
    EXPECT_EQ(changedState, 4);
}
