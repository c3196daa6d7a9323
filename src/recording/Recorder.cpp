/*
 * Runs a source's recordings from start to finish and keeps the settings they use. Frames and
 * audio are handed straight to the current writer, held in an atomic pointer so that it can be
 * swapped while device threads deliver; the writer reports back through setFirstFrame,
 * setLastWrittenFrame, writerFailed and writerFinished. A stop has two steps: stopRecording only
 * asks the writer to end, and finishRecording, queued by writerFinished, clears the recording flag
 * and completes the clip. Names, timecodes and the current clip are guarded by m_mutex, which is
 * released before signals are emitted; the switches and counters are atomics. A change of the
 * video, audio or alert switch goes through selectWriter, which may replace the writer.
 */
#include "recording/Recorder.h"

#include "recording/NilWriter.h"
#include "recording/QuickTimeRecorder.h"
#include "recording/SleepInhibitor.h"

#include "sources/MovieVideoDevice.h"
#include "sources/OVVideoDevice.h"
#include "sources/VideoSource.h"

#include "foundation/EncodingDict.h"
#include "foundation/FourCC.h"
#include "foundation/KTFileUtils.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFCompressionSession.h"
#include "foundation/KTStringHelpers.h"
#include "platform/AlertPresenter.h"
#include "platform/NotificationCenter.h"
#include "platform/StandardFolders.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <filesystem>
#include <set>

namespace {

// Built on first use, so the lock is ready whenever the first recorder is made, even during static
// initialisation. It guards the set below.
std::mutex& liveRecordersLock()
{
    static std::mutex lock;
    return lock;
}

// Plain pointers that own nothing. The constructor adds its object as the last step and the
// destructor removes it as the first, so an entry found under the lock is a fully made recorder.
std::set<Recorder*>& liveRecorders()
{
    static std::set<Recorder*> recorders;
    return recorders;
}

// The first of base.ext, base-1.ext, ... that does not exist in the folder; nothing is created.
QString firstFreeName(const QString& folder, QString base, const QString& extension)
{
    // A slash in the base would be read as a folder separator: "A/B" becomes "A-B" and stays one
    // file name.
    base.replace(QLatin1Char('/'), QLatin1Char('-'));
    base.remove(QChar(0));
    const QDir dir(folder);
    // With clip.mov and clip-1.mov in the folder, n = 2 is the first free one and gives
    // clip-2.mov. The answer holds only for the moment of the test, since the name is not
    // reserved.
    for (int n = 0;; ++n) {
        const QString name = n == 0 ? QStringLiteral("%1.%2").arg(base, extension)
                                    : QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(extension);
        if (!QFileInfo::exists(dir.filePath(name)))
            return name;
    }
}

QString withoutExtension(const QString& name)
{
    // Only the last dot counts: "take.2.mov" gives "take.2", and a name without a dot comes back
    // whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// The index is the alert format number, 0 to 4, the same range finishRecording exports. Outside it
// the result is empty, which setAlertFormat takes to mean that the extension stays as it is.
QString alertExtensionForFormat(int32_t format)
{
    static const char* const extensions[] = {"csv", "fcpxml", "xml", "html", "txt"};
    return format >= 0 && format <= 4 ? QString::fromLatin1(extensions[format]) : QString();
}

} // namespace

// ---- Making ----------------------------------------------------------------------------------------

Recorder::Recorder()
{
    m_captureFolder = orvane::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("DefaultRecordFolder"));
    registerSidebarItems();
    // Timers belong to the main thread whatever thread made the recorder.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
    // Queued, so the timer is created by the event loop of the thread the recorder now belongs to;
    // a QTimer must be made in the same thread as its parent. The call has to come after
    // moveToThread.
    QMetaObject::invokeMethod(this, [this] { setupTimers(); }, Qt::QueuedConnection);
    std::lock_guard lock(liveRecordersLock());
    liveRecorders().insert(this);
}

Recorder::~Recorder()
{
    {
        // Taken off the list before the finish, which can wait up to 30 s for the writer. The lock
        // is held only for the erase, so stopAllRecordingsAndWait is not blocked meanwhile and
        // counts this recorder as gone.
        std::lock_guard lock(liveRecordersLock());
        liveRecorders().erase(this);
    }
    // A finish queued to this object would be dropped with it: the clip is finished here.
    finishRunningRecordingNow();
    // The writer joins its threads before it goes.
    m_writer.store(nullptr);
    KTLOG(1, "deallocing recorder");
}

// Two steps, because the writer needs the recorder's address. The recorder shares ownership of the
// writer, while the writer is given a plain pointer, which forms no ownership cycle.
std::shared_ptr<Recorder> Recorder::makeWithMovieWriter()
{
    auto recorder = std::make_shared<Recorder>();
    recorder->setFileWriter(std::make_shared<QuickTimeRecorder>(recorder.get()));
    return recorder;
}

void Recorder::installRecorderFactory()
{
    VideoSource::setRecorderFactory([]() -> std::shared_ptr<VideoSourceRecorder> { return makeWithMovieWriter(); });
}

// Returns true once each recorder found recording here has finished or been destroyed, and false
// if the timeout passes first. Recordings started after the list is taken are not waited for.
bool Recorder::stopAllRecordingsAndWait(std::chrono::milliseconds timeout)
{
    std::vector<Recorder*> recording;
    {
        // The lock covers only the collecting; the stops are ordered after it is released, so a
        // writer's stop never runs under the list lock.
        std::lock_guard lock(liveRecordersLock());
        for (Recorder* recorder : liveRecorders())
            if (recorder->isRecording())
                recording.push_back(recorder);
    }
    for (Recorder* recorder : recording)
        recorder->stopRecording();
    // The files complete on the writers' threads; the clips finish here, on the main thread.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool anyRecording = false;
        {
            std::lock_guard lock(liveRecordersLock());
            // Membership is tested before the pointer is used: the events processed below can
            // destroy a recorder, and its address must then not be followed.
            for (Recorder* recorder : recording)
                anyRecording = anyRecording || (liveRecorders().count(recorder) && recorder->isRecording());
        }
        if (!anyRecording)
            return true;
        // Tested after the recording check, so even a timeout of zero returns true when nothing is
        // recording.
        if (timer.elapsed() > timeout.count())
            return false;
        // Needed for progress, not just to keep the window alive: writerFinished queues
        // finishRecording to this thread, and without event processing the recording flags would
        // stay set until the timeout.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Gives the processor to the writers' threads between polls, where a bare loop would spin.
        QThread::msleep(5);
    }
}

void Recorder::setupTimers()
{
    // The timer doubles as the mark that setup has run, so a second call makes no second timer or
    // connection.
    if (m_lockToCameraRecordTimer)
        return;
    m_lockToCameraRecordTimer = new QTimer(this);
    m_lockToCameraRecordTimer->setTimerType(Qt::PreciseTimer);
    // About 30 checks a second: a change of the camera's record state is seen within roughly 33 ms
    // while the event loop is free.
    m_lockToCameraRecordTimer->setInterval(33);
    connect(m_lockToCameraRecordTimer, &QTimer::timeout, this, &Recorder::checkForLockedRecordingChanges);
    m_lockToCameraRecordTimer->start();
}

// ---- Writer and source ------------------------------------------------------------------------------

void Recorder::setFileWriter(std::shared_ptr<RecordingWriter> writer)
{
    // Setting the writer already in use changes nothing and sends no signal.
    if (writer == m_writer.load())
        return;
    // The exchange publishes the new writer and takes the old one in one atomic step, so a device
    // thread loads either one or the other and never a half-changed pointer.
    std::shared_ptr<RecordingWriter> old = m_writer.exchange(std::move(writer));
    // Device threads may still hold a copy of the old writer for one call: it goes with the last copy.
    old.reset();
    m_canSetReelName.store(true); // both writers keep a reel name
    updateReelNameFromSource();
    m_canTranscode.store(true);
    emit stateChanged();
}

void Recorder::updateReelNameFromSource()
{
    VideoSource* source = m_source.load();
    {
        // The test of the user's mark and the write share one lock, so a reel typed at the same
        // moment cannot be overwritten between them. The signal is sent after the lock is gone,
        // since a directly connected slot may call reelName(), which takes m_mutex itself.
        std::lock_guard lock(m_mutex);
        // A reel the user typed stays until the user clears it.
        if (m_reelNameSetByUser)
            return;
        m_reelName = source ? source->sourceDescription() : QString();
    }
    emit stateChanged();
}

// Changes the source in a fixed order: finish the running recording, cut the old connections,
// store the new pointer, then copy the new device's settings. The finish must come first because
// finishRecording reads m_source to reach the monitors that close their alerts.
void Recorder::setSource(VideoSource* source)
{
    if (source == m_source.load())
        return;
    // A source that goes away takes its recording with it, finished while its monitors are there.
    if (m_source.load())
        finishRunningRecordingNow();
    // Cut before the switch, so the old source's description and its device's enable changes can
    // no longer alter this recorder.
    disconnect(m_sourceDescriptionConnection);
    disconnect(m_enableVideoConnection);
    disconnect(m_enableAudioConnection);
    m_source.store(source);
    updateReelNameFromSource();
    // Without a source the recording switches keep the values they had.
    if (!source)
        return;
    m_sourceDescriptionConnection =
        connect(source, &VideoSource::sourceDescriptionChanged, this, [this] { updateReelNameFromSource(); });
    if (OVVideoDevice* device = source->videoDevice()) {
        // Each call may change the writer. With alerts on and a device that has both switches off,
        // the first call still finds audio on and leaves the movie writer, and the second finds
        // both off and installs the NilWriter.
        setRecordVideo(device->enableVideo());
        setRecordAudio(device->enableAudio());
        m_canLockToRecord.store(device->canProvideLockToCameraRecordInfo());
        m_enableVideoConnection = connect(device, &OVVideoDevice::enableVideoChanged, this,
                                          [this](bool value) { setRecordVideo(value); });
        m_enableAudioConnection = connect(device, &OVVideoDevice::enableAudioChanged, this,
                                          [this](bool value) { setRecordAudio(value); });
    }
    emit stateChanged();
}

void Recorder::setFileExtension(const QString& extension)
{
    std::lock_guard lock(m_mutex);
    m_fileExtension = extension;
}

QString Recorder::fileExtension() const
{
    std::lock_guard lock(m_mutex);
    return m_fileExtension;
}

// Answers for the writer's presence only, not for a running recording: true as soon as one is
// installed.
bool Recorder::writerTakesFrames() const
{
    return m_writer.load() != nullptr;
}

bool Recorder::writerTakesAudio() const
{
    const auto writer = m_writer.load();
    return writer && writer->takesAudio();
}

// True when the source should hand over its display format instead of the native one: a target
// codec is set, the two formats differ, and the native one is not yet the target. With target A,
// native B and display C it is true; with native A it is false, as the frames already have the
// wanted codec.
bool Recorder::preferUncompressedFormat(const std::shared_ptr<KTMFVideoDescription>& displayFormat,
                                        const std::shared_ptr<KTMFVideoDescription>& nativeFormat) const
{
    const uint32_t target = m_transcodeCodec.load();
    if (target == 0 || !displayFormat || !nativeFormat)
        return false;
    return displayFormat->codec() != nativeFormat->codec() && nativeFormat->codec() != target;
}

void Recorder::bufferFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                           const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime)
{
    // The local copy keeps the writer alive for the whole call, even if setFileWriter replaces it
    // meanwhile.
    if (const auto writer = m_writer.load())
        writer->bufferFrame(sample, frameInfo, syncTime);
}

void Recorder::bufferAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& format, uint64_t syncTime)
{
    // Loaded once, so the writer that is asked whether it takes audio is also the one that
    // receives it.
    const auto writer = m_writer.load();
    if (writer && writer->takesAudio())
        writer->bufferAudio(buffers, format, syncTime);
}

// ---- Names and start ---------------------------------------------------------------------------------

QString Recorder::captureFolder() const
{
    std::lock_guard lock(m_mutex);
    return m_captureFolder;
}

void Recorder::setCaptureFolder(const QString& folder)
{
    {
        std::lock_guard lock(m_mutex);
        m_captureFolder = folder;
    }
    emit stateChanged();
}

QString Recorder::captureName() const
{
    std::lock_guard lock(m_mutex);
    return m_captureName;
}

void Recorder::setCaptureName(const QString& name)
{
    {
        std::lock_guard lock(m_mutex);
        m_captureName = name;
    }
    emit stateChanged();
}

void Recorder::setBaseName(const QString& name)
{
    {
        std::lock_guard lock(m_mutex);
        // An unchanged name returns before the folder is searched again.
        if (name == m_baseName)
            return;
        m_baseName = name;
    }
    // Called after the lock's scope ends, because refreshCaptureName takes m_mutex itself.
    refreshCaptureName();
}

// Works out the name the next recording would probably get and shows it. Nothing is reserved:
// startRecording chooses again from the base name, so a file that appears in between does no harm.
// The settings are copied under the lock and the disk is searched without it.
void Recorder::refreshCaptureName()
{
    QString folder, base, extension;
    {
        std::lock_guard lock(m_mutex);
        folder = orvane::StandardFolders::expandTilde(m_captureFolder);
        base = m_baseName;
        extension = m_fileExtension;
    }
    setCaptureName(withoutExtension(firstFreeName(folder, base, extension)));
}

// Prepares everything the writer's reports rely on before the writer starts: names and paths,
// cleared counters, the recording flag and the current clip. A call during a recording is ignored.
void Recorder::startRecording()
{
    if (m_isRecording.load())
        return;
    VideoSource* source = m_source.load();
    QString folder, base, extension, alertExtension, reel;
    {
        std::lock_guard lock(m_mutex);
        folder = orvane::StandardFolders::expandTilde(m_captureFolder);
        base = m_baseName;
        extension = m_fileExtension;
        alertExtension = m_alertExtension;
        reel = m_reelName;
    }
    // The folder is made whole, outer levels first; a failure shows as the writer's own.
    std::error_code ignored;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), ignored);

    // False only when alerts are on with video and audio both off. With all three off it is still
    // true.
    const bool writesMovie = m_recordVideo.load() || m_recordAudio.load() || !m_recordAlerts.load();
    QString captureName, moviePath;
    if (writesMovie) {
        // The name is reserved (an empty file) until the writer replaces it.
        const QString name = KTFileUtils::makeFilenameUniqueByAppendingNumbers(folder, base, extension);
        // The clip takes its name from the file that was really reserved, not from the base, so
        // the two agree when a number had to be added.
        captureName = withoutExtension(name);
        moviePath = QDir(folder).filePath(name);
    } else {
        captureName = withoutExtension(firstFreeName(folder, base, alertExtension));
        // Marks a recording without a movie; finishRecording compares with this path and then
        // opens no file.
        moviePath = QStringLiteral("/");
    }
    // The alert file is made unique on its own; the export writes it.
    const QString alertPath = QDir(folder).filePath(firstFreeName(folder, captureName, alertExtension));
    {
        // The three values change together, so no reader sees the new name beside an old path.
        std::lock_guard lock(m_mutex);
        m_captureName = captureName;
        m_outputMoviePath = moviePath;
        m_outputAlertPath = alertPath;
    }
    // Cleared here and not at the finish, so a failure and the count of written frames stay
    // readable until the next recording begins.
    m_recordingFailed.store(false);
    m_framesWritten.store(0);
    // The machine stays awake until the recording's finish.
    m_sleepInhibitor = std::make_unique<SleepInhibitor>(QStringLiteral("Recording %1").arg(captureName));
    m_sleepInhibitorHeld = m_sleepInhibitor->isHeld();
    // Raised before the writer starts: drops are counted only while this flag is set, and
    // finishRecording returns at once without it, so an early end would otherwise be lost.
    setIsRecording(true);

    // Without clip services the recording still runs; it just has no clip, and the later steps
    // test for that.
    const auto services = clipListServices();
    if (auto clip = services ? services->makeClip() : nullptr) {
        clip->setName(captureName);
        clip->setSourceName(source ? source->sourceDescription() : QString());
        // Alert-only logging of a movie file points at that movie, which stays the user's.
        auto* movieDevice = source ? qobject_cast<MovieVideoDevice*>(source->videoDevice()) : nullptr;
        if (!writesMovie && movieDevice)
            clip->setFilePath(movieDevice->moviePath(), false);
        else
            clip->setFilePath(moviePath, writesMovie);
        clip->setReelName(reel);
        {
            // Must be in place before startRecordAtPath, since setFirstFrame, setRecordedVideo and
            // addAlert look for the current clip and do nothing to it when there is none.
            std::lock_guard lock(m_mutex);
            m_currentClip = clip;
        }
        services->addClip(clip, true);
    }
    postRecorderChangedState();
    if (const auto writer = m_writer.load())
        writer->startRecordAtPath(moviePath);
    // The start is complete, so checkForLockedRecordingChanges may act on the next difference.
    m_isAlteringRecordStatusDueToLock.store(false);
}

// Only a request. isRecording() stays true until the writer has completed its file and
// finishRecording has run, so callers must not take the return of this method as the end of the
// recording.
void Recorder::stopRecording()
{
    if (const auto writer = m_writer.load())
        writer->stopRecord();
}

void Recorder::setIsRecording(bool recording)
{
    // The exchange returns the old value, so a repeated call with the same value sends no signal,
    // and of two threads setting the same value only one announces it.
    if (m_isRecording.exchange(recording) != recording) {
        emit isRecordingChanged(recording);
        emit stateChanged();
    }
}

void Recorder::postRecorderChangedState()
{
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(VideoSource::kRecorderChangedState),
                                                     m_source.load());
}

// ---- Finish ----------------------------------------------------------------------------------------

void Recorder::writerFinished()
{
    // May be called from a writer's thread: the queued call moves the finish to the recorder's own
    // thread and returns at once, so the writer does not wait for clip and export work.
    QMetaObject::invokeMethod(this, [this] { finishRecording(); }, Qt::QueuedConnection);
}

// The finish for callers that cannot wait for the queued one, such as the destructor and
// setSource. It blocks until the writer is idle, up to 30 s, then finishes directly. A finish the
// writer queued meanwhile finds the recording flag down and returns.
void Recorder::finishRunningRecordingNow()
{
    if (!m_isRecording.load())
        return;
    if (const auto writer = m_writer.load()) {
        writer->stopRecord();
        if (!writer->waitUntilIdle(std::chrono::seconds(30)))
            KTLOG(10, "the recording's file did not complete in 30 s; its clip is finished as it stands");
    }
    finishRecording();
}

// Closes the recording in an order that matters: flag down, alerts closed, clip filled in, alerts
// exported, and only then the clip released. It reads the source's monitors and calls the clip
// services, so it belongs on the recorder's thread.
void Recorder::finishRecording()
{
    // Once per recording: a finish already run for a going source or recorder is not repeated.
    if (!m_isRecording.load())
        return;
    // Lowered before the monitors and services are called, so a finish reached again from one of
    // them returns at the check above.
    setIsRecording(false);
    m_sleepInhibitor.reset();
    VideoSource* source = m_source.load();
    // Monitors close their open alerts, which reach addAlert while the clip is still current.
    if (source) {
        for (VideoSourceAlertMonitor* monitor : source->alertMonitorDelegates())
            if (auto* recordingMonitor = dynamic_cast<RecordingAlertMonitor*>(monitor))
                recordingMonitor->resetAlert();
    }
    std::shared_ptr<RecordedClip> clip;
    KTMFTimeCodeDescription::Ptr first, last;
    QString reel, captureName, alertPath, moviePath;
    {
        // Copied after the monitors have closed their alerts; the clip and service calls below
        // then run without the lock, which addAlert and the getters also need.
        std::lock_guard lock(m_mutex);
        clip = m_currentClip;
        first = m_firstFrameTC;
        last = m_lastWrittenFrameTC;
        reel = m_reelName;
        captureName = m_captureName;
        alertPath = m_outputAlertPath;
        moviePath = m_outputMoviePath;
    }
    const auto services = clipListServices();
    if (clip && services) {
        // The monitors see frames the writer never took (those after the stop): an alert still
        // open at the end ends with the clip's last frame.
        clip->endAlertsAtSync(m_lastWrittenFrameSync.load());
        clip->setReelName(reel);
        clip->setFinishedRecording(true);
        clip->setStartTime(first);
        clip->setEndTime(last);
        // Both ends are needed. If no first frame was reported, the first timecode is null, as the
        // previous finish reset it, and the clip gets a null duration.
        clip->setDuration(first && last ? last->timecodeMinus(*first) : nullptr);
        clip->setName(captureName);
        clip->setRecordAlerts(m_recordAlerts.load());
        clip->setAlertFormat(m_alertFormat.load());
        clip->setAlertExportPath(alertPath);
        services->addClip(clip, true);
    }
    if (moviePath != QLatin1String("/"))
        openCompletedFile(moviePath);
    const int32_t format = m_alertFormat.load();
    // The format range matches alertExtensionForFormat; a number outside 0 to 4 exports nothing.
    // The alert switch is read now, so turning it off during the recording also prevents the
    // export.
    if (clip && services && m_recordAlerts.load() && format >= 0 && format <= 4)
        services->exportAlerts(format, clip, alertPath);
    {
        // Released only after the export. From here on addAlert finds no clip and drops what it is
        // given, and the next recording starts without an old first timecode.
        std::lock_guard lock(m_mutex);
        m_currentClip.reset();
        m_firstFrameTC.reset();
    }
    postRecorderChangedState();
    // The finished movie now occupies its name, so the name shown moves on: after clip.mov is
    // written, the next free one may be clip-1.
    refreshCaptureName();
    m_droppedFrameCount.store(0);
    emit droppedFrameCountChanged(0);
    // Ends the wait that checkForLockedRecordingChanges began when it ordered the stop; until here
    // its timer may not order anything more.
    m_isAlteringRecordStatusDueToLock.store(false);
    emit stateChanged();
}

void Recorder::openCompletedFile(const QString& path) const
{
    auto& defaults = orvane::UserDefaults::standardUserDefaults();
    // Both settings are needed: the switch must be on and an application named, otherwise the file
    // is left closed.
    if (!defaults.boolForKey(QStringLiteral("openCompletedFile")))
        return;
    const QString application = defaults.stringForKey(QStringLiteral("openCompletedFileInAppNamed"));
    if (application.isEmpty())
        return;
    // An argument vector, never a shell: the name comes from a setting.
    QProcess::startDetached(application, {path});
}

// ---- Reports from the writer and the source -----------------------------------------------------------

QString Recorder::reelName() const
{
    std::lock_guard lock(m_mutex);
    return m_reelName;
}

void Recorder::setReelName(const QString& name)
{
    {
        std::lock_guard lock(m_mutex);
        m_reelName = name;
        // An empty name clears the user's mark, and this must happen before
        // updateReelNameFromSource, which returns without a change while the mark is set.
        m_reelNameSetByUser = !name.isEmpty();
    }
    if (name.isEmpty())
        updateReelNameFromSource();
    emit stateChanged();
}

// Notes where the recording begins. The clip is copied under the lock and called outside it, so
// the clip's code never runs with m_mutex held. The sync time and timecode stored here are what
// addAlert uses to place alerts within the file.
void Recorder::setFirstFrame(const KTMFTimeCodeDescription::Ptr& timecode, uint64_t syncTime)
{
    std::shared_ptr<RecordedClip> clip;
    {
        std::lock_guard lock(m_mutex);
        m_firstFrameTC = timecode;
        clip = m_currentClip;
    }
    m_firstFrameSync.store(syncTime);
    if (clip)
        clip->setStartTime(timecode);
    emit stateChanged();
}

KTMFTimeCodeDescription::Ptr Recorder::firstFrameTC() const
{
    std::lock_guard lock(m_mutex);
    return m_firstFrameTC;
}

void Recorder::setLastWrittenFrame(const KTMFTimeCodeDescription::Ptr& timecode, uint64_t syncTime)
{
    {
        std::lock_guard lock(m_mutex);
        m_lastWrittenFrameTC = timecode;
    }
    m_framesWritten.fetch_add(1);
    // A zero sync time counts as unknown: the frame is counted, but the last known time stays,
    // because finishRecording ends open alerts there.
    if (syncTime)
        m_lastWrittenFrameSync.store(syncTime);
    emit stateChanged();
}

KTMFTimeCodeDescription::Ptr Recorder::lastWrittenFrameTC() const
{
    std::lock_guard lock(m_mutex);
    return m_lastWrittenFrameTC;
}

void Recorder::setRecordFormat(uint32_t fourCC, int32_t width, int32_t height, bool constantFrameSize)
{
    m_recordFormatFourCC.store(fourCC);
    // Follows the new format only while video is recorded; otherwise the earlier answer stays.
    if (m_recordVideo.load())
        m_canPreSetDuration.store(constantFrameSize);
    m_transcodeWidth.store(width);
    m_transcodeHeight.store(height);
    emit stateChanged();
}

QString Recorder::recordFormat() const
{
    return KTMFVideoDescription::codecNameAsStringForFourCC(m_recordFormatFourCC.load());
}

void Recorder::setRecordedVideo(int32_t framesPerSecond, uint32_t codec)
{
    // Reported outside a recording, the values have no clip to go to and are dropped.
    if (const auto clip = currentClip()) {
        clip->setFramerate(framesPerSecond);
        clip->setCodec(codec);
    }
}

std::shared_ptr<RecordedClip> Recorder::currentClip() const
{
    std::lock_guard lock(m_mutex);
    return m_currentClip;
}

// The shared part of both kinds of loss: counts the drop and adds an alert for it to the clip. The
// count works without clip services; only the alert needs them.
void Recorder::countRecordingDrop(const KTMFVideoDescription::Ptr& frameInfo)
{
    if (!m_isRecording.load())
        return;
    // fetch_add returns the value before the addition, so the third drop reads 2 and sends 3.
    // Using that result instead of loading again gives two threads that drop at once different
    // numbers.
    emit droppedFrameCountChanged(m_droppedFrameCount.fetch_add(1) + 1);
    if (const auto services = clipListServices())
        if (auto alert = services->makeAlert(QStringLiteral("Dropped Frame"), frameInfo))
            addAlert(alert);
}

void Recorder::incrementDroppedFrameCount(const std::shared_ptr<KTMFVideoDescription>& lostFrame)
{
    // The source counted this frame when its device lost it.
    countRecordingDrop(lostFrame);
}

// A loss on the writer's side, which the source does not know of yet, so it is passed on to the
// source as well. incrementDroppedFrameCount leaves that step out, as the same frame would be
// counted there twice.
void Recorder::writerLostFrame(const KTMFVideoDescription::Ptr& frameInfo)
{
    // A frame refused while nothing records is no loss: the source's caution sign stays off.
    if (!m_isRecording.load())
        return;
    countRecordingDrop(frameInfo);
    if (VideoSource* source = m_source.load())
        source->countFrameLostByRecorder();
}

void Recorder::writerFailed(const QString& path, const QString& errorString)
{
    // Stays set until the next startRecording. This method only reports the failure; the end of
    // the recording still comes through writerFinished or a finish.
    m_recordingFailed.store(true);
    KTLOG(10, "recording to %s failed: %s", qUtf8Printable(path), qUtf8Printable(errorString));
    emit stateChanged();
    // The modal alert must run on the recorder's thread and must not hold up the caller. Path and
    // message are captured by value, because the references may be gone when the queued call runs.
    QMetaObject::invokeMethod(
        this,
        [path, errorString] {
            orvane::AlertRequest alert;
            alert.style = orvane::AlertStyle::Critical;
            alert.messageText = QCoreApplication::translate("Recorder", "There was an error writing the file.");
            alert.informativeText = errorString + QStringLiteral("\n") + KTFileUtils::volumeErrorMessageForPath(path);
            alert.buttons = {QCoreApplication::translate("Recorder", "OK")};
            orvane::AlertPresenter::current()->runModal(alert);
        },
        Qt::QueuedConnection);
}

// Gives an alert its place in the recording and adds it to the current clip. Monitors closing
// their alerts during finishRecording also arrive here, which is why the clip is released so late.
void Recorder::addAlert(const std::shared_ptr<AlertItem>& alert)
{
    const auto services = clipListServices();
    if (!alert || !services)
        return;
    std::shared_ptr<RecordedClip> clip;
    KTMFTimeCodeDescription::Ptr first;
    {
        // Clip and first timecode are read together, so both belong to the same recording.
        std::lock_guard lock(m_mutex);
        clip = m_currentClip;
        first = m_firstFrameTC;
    }
    if (!clip)
        return; // no recording, or its finish has let the clip go
    services->setAlertFileStart(alert, m_firstFrameSync.load(), first);
    const bool added = clip->addAlert(alert);
    // The list is reloaded for a newly added or a finished alert; one the clip did not add and
    // that is still open causes no reload.
    if (added || services->isAlertFinished(alert))
        services->reloadClipList();
}

// ---- Settings -------------------------------------------------------------------------------------------

void Recorder::selectWriter()
{
    // With no writer installed yet none is chosen: the switches are just stored, and the first
    // writer comes from setFileWriter.
    const auto writer = m_writer.load();
    if (!writer)
        return;
    const bool videoOrAudio = m_recordVideo.load() || m_recordAudio.load();
    // Alerts alone need no movie, so the movie writer gives way to the NilWriter. With video or
    // audio on, the test below brings the movie writer back; a writer that already fits is kept.
    if (writer->isMovieWriter() && m_recordAlerts.load() && !videoOrAudio) {
        setFileWriter(std::make_shared<NilWriter>(this));
        return;
    }
    if (!writer->isMovieWriter() && videoOrAudio) {
        // Set before the movie writer is installed, so a name worked out from now on carries the
        // movie's extension.
        setFileExtension(QStringLiteral("mov"));
        setFileWriter(std::make_shared<QuickTimeRecorder>(this));
    }
}

void Recorder::setRecordVideo(bool record)
{
    // Only a real change chooses a writer and sends the signal; the same value again, for instance
    // from the device's own signal, ends here.
    if (m_recordVideo.exchange(record) != record) {
        selectWriter();
        emit stateChanged();
    }
}

void Recorder::setRecordAudio(bool record)
{
    if (m_recordAudio.exchange(record) != record) {
        selectWriter();
        emit stateChanged();
    }
}

void Recorder::setRecordTimecode(bool record)
{
    if (m_recordTimecode.exchange(record) != record) {
        selectWriter();
        emit stateChanged();
    }
}

void Recorder::setRecordAlerts(bool record)
{
    // Matters for the writer too: turning alerts on while video and audio are off replaces the
    // movie writer with the NilWriter.
    if (m_recordAlerts.exchange(record) != record) {
        selectWriter();
        emit stateChanged();
    }
}

void Recorder::setLockToCameraRecord(bool lock)
{
    m_lockToCameraRecord.store(lock);
    postRecorderChangedState();
    emit stateChanged();
}

void Recorder::setEnableTranscode(bool enable)
{
    if (m_enableTranscode.exchange(enable) == enable)
        return;
    // Turning transcoding off also sets the codec to 0, which preferUncompressedFormat reads as no
    // target. Turning it on chooses no codec by itself.
    if (!enable)
        setTranscodeCodec(0);
    emit stateChanged();
}

// Sets the codec and passes it to the writer. The custom value goes to the dialog instead, and any
// other codec discards the dialog's options here and in the writer, so old custom settings cannot
// apply to a codec chosen from the menu.
void Recorder::setTranscodeCodec(uint32_t codec)
{
    if (codec == m_transcodeCodec.load())
        return;
    const auto writer = m_writer.load();
    // Only a movie writer can transcode: with another writer, or none, the codec becomes 0
    // whatever was asked for, and the signal lets the menu show it.
    if (!writer || !writer->isMovieWriter()) {
        m_transcodeCodec.store(0);
        emit stateChanged();
        return;
    }
    if (codec == kCustomCodec) {
        // "Custom..." is the dialog's choice; cancelled, the Format menu keeps the codec it had.
        advancedTranscodeSettings();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_advancedTranscodeOptions.reset();
    }
    m_transcodeCodec.store(codec);
    KTLOG(1, "new video codec chosen = %s", qUtf8Printable(StringFromFourCC(codec)));
    writer->setCodecType(codec);
    writer->setCompressionSessionOptions(std::nullopt);
    emit stateChanged();
}

void Recorder::advancedTranscodeSettings()
{
    // The dialog starts on the options in use, else on the codec the Format menu shows.
    CompressionOptions initial;
    {
        std::lock_guard lock(m_mutex);
        if (m_advancedTranscodeOptions)
            initial = *m_advancedTranscodeOptions;
    }
    // kCustomCodec is a marker and not a codec the dialog could start on, so it is kept out of the
    // initial options.
    if (!initial.codecType && m_transcodeCodec.load() != kCustomCodec)
        initial.codecType = m_transcodeCodec.load();
    const std::optional<CompressionOptions> options = KTMFCompressionSession::getCSessionOptionsFromStdCompression(initial);
    // No options means the dialog was cancelled. Nothing has been stored at this point, so codec,
    // options and writer are all as before.
    if (!options) {
        emit stateChanged(); // the menu shows the codec that stays
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_advancedTranscodeOptions = options;
    }
    // The marker is stored here, while the codec really chosen is in the options' codecType; the
    // writer therefore receives both.
    m_transcodeCodec.store(kCustomCodec);
    KTLOG(1, "custom video codec chosen = %s, quality %d", qUtf8Printable(StringFromFourCC(options->codecType)),
          options->quality);
    if (const auto writer = m_writer.load()) {
        writer->setCodecType(kCustomCodec);
        writer->setCompressionSessionOptions(options);
    }
    emit stateChanged();
}

// Looks for an installed compressor component by its type and the codec's code. It needs no
// recorder state.
bool Recorder::supportsCodecType(uint32_t code)
{
    return ComponentIsInstalled(FourCC("imco"), code, 0);
}

void Recorder::setAlertFormat(int32_t format)
{
    if (m_alertFormat.exchange(format) == format)
        return;
    // Format 2 gives "xml". An unknown number is still stored as the format, but the extension
    // stays as it was.
    const QString extension = alertExtensionForFormat(format);
    if (!extension.isEmpty())
        setAlertExtension(extension);
    emit stateChanged();
}

QString Recorder::alertExtension() const
{
    std::lock_guard lock(m_mutex);
    return m_alertExtension;
}

void Recorder::setAlertExtension(const QString& extension)
{
    {
        std::lock_guard lock(m_mutex);
        m_alertExtension = extension;
    }
    emit stateChanged();
}

void Recorder::setMaxBufferSecondCount(int64_t seconds)
{
    if (m_maxBufferSecondCount.exchange(seconds) == seconds)
        return;
    if (const auto writer = m_writer.load())
        writer->setMaxBufferSecondCount(seconds);
}

// Makes the default on first use and keeps it, so later callers share one object; that is why this
// getter takes the lock and is not const.
KTMFTimeCodeDescription::Ptr Recorder::presetRecordDuration()
{
    std::lock_guard lock(m_mutex);
    if (!m_presetRecordDuration)
        m_presetRecordDuration = KTMFTimeCodeDescription::timecodeWithFrames(0, 5);
    return m_presetRecordDuration;
}

void Recorder::setPresetRecordDuration(const KTMFTimeCodeDescription::Ptr& duration)
{
    {
        std::lock_guard lock(m_mutex);
        m_presetRecordDuration = duration;
    }
    emit stateChanged();
}

// Whole minutes, rounded down, with the frames ignored: 1 h 2 min 59 s is 3779 s and gives 62.
// Without a preset the result is 0, since this const method does not make the default.
int32_t Recorder::totalMinutesForRecord() const
{
    std::lock_guard lock(m_mutex);
    if (!m_presetRecordDuration)
        return 0;
    const auto& d = *m_presetRecordDuration;
    const int64_t seconds = int64_t(d.hours()) * 3600 + int64_t(d.minutes()) * 60 + d.seconds();
    return int32_t(seconds / 60);
}

QString Recorder::outputMoviePath() const
{
    std::lock_guard lock(m_mutex);
    return m_outputMoviePath;
}

QString Recorder::outputAlertPath() const
{
    std::lock_guard lock(m_mutex);
    return m_outputAlertPath;
}

// ---- Lock to camera ----------------------------------------------------------------------------------------

void Recorder::checkForLockedRecordingChanges()
{
    // Called by the timer whether or not the lock is on, so this test comes first and costs
    // little.
    if (!m_lockToCameraRecord.load())
        return;
    VideoSource* source = m_source.load();
    OVVideoDevice* device = source ? source->videoDevice() : nullptr;
    if (!device)
        return;
    const int32_t shouldRecord = device->shouldBeRecording();
    if (shouldRecord == -1)
        return; // the camera's state cannot be told
    const bool cameraRecords = shouldRecord != 0;
    // With the lock on, the camera decides: a recording stopped by hand while the camera still
    // runs is started again at the first check after its finish.
    if (cameraRecords == m_isRecording.load())
        return;
    KTLOG(1, "changing lock status: %i, %i", int(m_isRecording.load()), int(shouldRecord));
    // A stop waits for the writer to complete the file: it is not ordered again meanwhile.
    if (m_isAlteringRecordStatusDueToLock.exchange(true))
        return;
    // A start clears the altering flag before it returns, while after a stop it stays set until
    // finishRecording, possibly many timer ticks later.
    if (m_isRecording.load())
        stopRecording();
    else
        startRecording();
}

// ---- Saved state ---------------------------------------------------------------------------------------------

QVariantMap Recorder::getStateAsDict() const
{
    QVariantMap state;
    KTMFTimeCodeDescription::Ptr preset;
    {
        std::lock_guard lock(m_mutex);
        state.insert(QStringLiteral("captureFolder"), m_captureFolder);
        // The default is made for this dictionary only, because a const method cannot store it as
        // presetRecordDuration() does. Some value is needed, as the pointer is dereferenced below.
        preset = m_presetRecordDuration ? m_presetRecordDuration : KTMFTimeCodeDescription::timecodeWithFrames(0, 5);
        state.insert(QStringLiteral("alertExtension"), m_alertExtension);
    }
    EncodingDict::setNSNumberWithBool(state, m_lockToCameraRecord.load(), QStringLiteral("lockToCamera"));
    EncodingDict::setKTMFTimeCodeDescription(state, *preset, QStringLiteral("presetRecordDuration"));
    EncodingDict::setNSNumberWithBool(state, m_enableTranscode.load(), QStringLiteral("enableTranscode"));
    EncodingDict::setNSNumberWithUnsignedInt(state, m_transcodeCodec.load(), QStringLiteral("transcodeCodec"));
    EncodingDict::setNSNumberWithInt(state, m_alertFormat.load(), QStringLiteral("alertFormat"));
    EncodingDict::setNSNumberWithBool(state, m_recordAudio.load(), QStringLiteral("recordAudio"));
    EncodingDict::setNSNumberWithBool(state, m_recordVideo.load(), QStringLiteral("recordVideo"));
    EncodingDict::setNSNumberWithBool(state, m_recordTimecode.load(), QStringLiteral("recordTimecode"));
    EncodingDict::setNSNumberWithBool(state, m_recordAlerts.load(), QStringLiteral("recordAlerts"));
    if (VideoSource* source = m_source.load()) {
        QVariantList monitors;
        // The cast picks out the monitors that can save their state; other delegates of the source
        // are passed over.
        for (VideoSourceAlertMonitor* monitor : source->alertMonitorDelegates())
            if (auto* recordingMonitor = dynamic_cast<RecordingAlertMonitor*>(monitor))
                monitors.append(recordingMonitor->getStateAsDict());
        // Written only when there is a source. When the key is missing, setStateFromDict reads an
        // empty list and adds no monitors.
        state.insert(QStringLiteral("alertArray"), monitors);
    }
    return state;
}

void Recorder::setStateFromDict(const QVariantMap& state)
{
    // In this order: each setter's side effects follow the ones before it.
    setCaptureFolder(EncodingDict::stringValueForKey(state, QStringLiteral("captureFolder")));
    setLockToCameraRecord(EncodingDict::boolValueForKey(state, QStringLiteral("lockToCamera")));
    setPresetRecordDuration(
        EncodingDict::KTMFTimeCodeDescriptionForKey(state, QStringLiteral("presetRecordDuration")));
    setEnableTranscode(EncodingDict::boolValueForKey(state, QStringLiteral("enableTranscode")));
    // Follows setEnableTranscode, which would otherwise reset the restored codec to 0 when it
    // turns transcoding off.
    setTranscodeCodec(EncodingDict::unsignedIntValueForKey(state, QStringLiteral("transcodeCodec")));
    setAlertFormat(EncodingDict::intValueForKey(state, QStringLiteral("alertFormat")));
    // Must follow setAlertFormat, which puts in the format's standard extension: format 2 sets
    // "xml", and the saved extension then replaces it.
    setAlertExtension(EncodingDict::stringValueForKey(state, QStringLiteral("alertExtension")));
    setRecordAudio(EncodingDict::boolValueForKey(state, QStringLiteral("recordAudio")));
    setRecordVideo(EncodingDict::boolValueForKey(state, QStringLiteral("recordVideo")));
    setRecordTimecode(EncodingDict::boolValueForKey(state, QStringLiteral("recordTimecode")));
    // The last of the switches, and each one that changes runs selectWriter again: for a saved
    // state with alerts alone, video and audio are already off here, so turning alerts on installs
    // the NilWriter.
    setRecordAlerts(EncodingDict::boolValueForKey(state, QStringLiteral("recordAlerts")));
    // Restored monitors join the ones the source has, their controls inside "Record Alerts"; an
    // unregistered kind is skipped.
    for (const QVariant& entry : state.value(QStringLiteral("alertArray")).toList()) {
        // The saved map names its kind under "alertType" and is passed along whole, so the new
        // monitor can take its settings from it.
        const QVariantMap monitorState = entry.toMap();
        addAlertMonitorOfKind(EncodingDict::stringValueForKey(monitorState, QStringLiteral("alertType")), &monitorState);
    }
}
