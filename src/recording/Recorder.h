#pragma once
// The recording controller of one video source. It holds the recording settings, chooses its
// writer (the movie writer, or the alert-only writer when alerts are logged without video and
// audio), makes the folder and the unique file names, turns every recording into a clip of the
// clip list (when the clip list is installed), counts dropped frames and exports the alerts.
//
// Threads: recorders live on the main thread: start, stop, finish, settings and timers run there.
// The source's device threads read the writer (an atomic shared pointer: no lock, no allocation)
// and hand over frames, audio, dropped frames and alerts; the writer's threads report through
// RecordingWriterClient. The current clip is handed over under a lock, and an alert that arrives
// after the finish has let the clip go is dropped.
//
// Dropped frames are counted once each: a frame the device lost is counted by the source, which
// tells its recorders (incrementDroppedFrameCount: the recording's count and a "Dropped Frame"
// alert); a frame the writer lost (writerLostFrame) raises the recording's count and the source's.

#include "recording/ClipListServices.h"
#include "recording/RecordingWriter.h"

#include "controls/SideBarHost.h"
#include "sources/VideoSourceClients.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class SleepInhibitor;
class VideoSource;

class Recorder final : public QObject, public SideBarHost, public VideoSourceRecorder, public RecordingWriterClient {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(int droppedFrameCount READ droppedFrameCount NOTIFY droppedFrameCountChanged)
    // The keys the sidebar rows and the bar bind to.
    Q_PROPERTY(QString captureFolder READ captureFolder WRITE setCaptureFolder NOTIFY stateChanged)
    Q_PROPERTY(QString baseName READ baseName WRITE setBaseName NOTIFY stateChanged)
    Q_PROPERTY(QString reelName READ reelName WRITE setReelName NOTIFY stateChanged)
    Q_PROPERTY(QString recordFormat READ recordFormat NOTIFY stateChanged)
    Q_PROPERTY(bool lockToCameraRecord READ lockToCameraRecord WRITE setLockToCameraRecord NOTIFY stateChanged)
    Q_PROPERTY(bool canLockToRecord READ canLockToRecord NOTIFY stateChanged)
    Q_PROPERTY(bool canAlterRecorderSettings READ canAlterRecorderSettings NOTIFY stateChanged)
    Q_PROPERTY(std::shared_ptr<KTMFTimeCodeDescription> presetRecordDuration READ presetRecordDuration WRITE
                   setPresetRecordDuration NOTIFY stateChanged)
    Q_PROPERTY(bool canPreSetDurationForCurrentFormat READ canPreSetDurationForCurrentFormat NOTIFY stateChanged)
    Q_PROPERTY(bool enableTranscode READ enableTranscode WRITE setEnableTranscode NOTIFY stateChanged)
    Q_PROPERTY(bool canTranscode READ canTranscode NOTIFY stateChanged)
    Q_PROPERTY(uint transcodeCodec READ transcodeCodec WRITE setTranscodeCodec NOTIFY stateChanged)
    Q_PROPERTY(bool recordVideo READ recordVideo WRITE setRecordVideo NOTIFY stateChanged)
    Q_PROPERTY(bool recordAudio READ recordAudio WRITE setRecordAudio NOTIFY stateChanged)
    Q_PROPERTY(bool recordTimecode READ recordTimecode WRITE setRecordTimecode NOTIFY stateChanged)
    Q_PROPERTY(bool recordAlerts READ recordAlerts WRITE setRecordAlerts NOTIFY stateChanged)
    Q_PROPERTY(int alertFormat READ alertFormat WRITE setAlertFormat NOTIFY stateChanged)
    Q_PROPERTY(bool enableLogging READ enableLogging WRITE setEnableLogging NOTIFY stateChanged)

public:
    static inline const char* const kDefaultMovieName = "Orvane Movie";
    static constexpr uint32_t kCustomCodec = 0x7FFFFFFF;
    static constexpr int32_t kAlertFormatNone = 5;

    Recorder();
    ~Recorder() override;

    // A recorder with a new movie writer: what sources make (the factory installRecorderFactory sets).
    static std::shared_ptr<Recorder> makeWithMovieWriter();
    // Installs that factory for every source.
    static void installRecorderFactory();
    // Quit: stops every running recording and waits up to `timeout` for their files to complete
    // (and their clips to finish). False when one did not complete in time.
    static bool stopAllRecordingsAndWait(std::chrono::milliseconds timeout);

    // Asks for the record folder ("Record Location"), starting in `startFolder`; empty when cancelled.
    using FolderChooser = std::function<QString(const QString& startFolder)>;
    static void setFolderChooser(FolderChooser chooser);

    // Writer.
    void setFileWriter(std::shared_ptr<RecordingWriter> writer);
    std::shared_ptr<RecordingWriter> fileWriter() const { return m_writer.load(); }

    // VideoSourceRecorder.
    void setSource(VideoSource* source) override;
    void setFileExtension(const QString& extension) override;
    bool writerTakesFrames() const override;
    bool preferUncompressedFormat(const std::shared_ptr<KTMFVideoDescription>& displayFormat,
                                  const std::shared_ptr<KTMFVideoDescription>& nativeFormat) const override;
    void bufferFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                     const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime) override;
    bool writerTakesAudio() const override;
    void bufferAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& format, uint64_t syncTime) override;
    void incrementDroppedFrameCount(const std::shared_ptr<KTMFVideoDescription>& lostFrame) override;
    void addAlert(const std::shared_ptr<AlertItem>& alert) override;
    void startRecording() override;
    void stopRecording() override;
    bool isRecording() const override { return m_isRecording.load(); }
    bool lockToCameraRecord() const override { return m_lockToCameraRecord.load(); }
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    // RecordingWriterClient.
    bool recordVideo() const override { return m_recordVideo.load(); }
    bool recordAudio() const override { return m_recordAudio.load(); }
    bool recordTimecode() const override { return m_recordTimecode.load(); }
    QString reelName() const override;
    int32_t totalMinutesForRecord() const override;
    int64_t maxBufferSecondCount() const override { return m_maxBufferSecondCount.load(); }
    void setFirstFrame(const KTMFTimeCodeDescription::Ptr& timecode, uint64_t syncTime) override;
    KTMFTimeCodeDescription::Ptr firstFrameTC() const override;
    void setLastWrittenFrame(const KTMFTimeCodeDescription::Ptr& timecode, uint64_t syncTime) override;
    void setRecordFormat(uint32_t fourCC, int32_t width, int32_t height, bool constantFrameSize) override;
    void setRecordedVideo(int32_t framesPerSecond, uint32_t codec) override;
    void writerLostFrame(const KTMFVideoDescription::Ptr& frameInfo) override;
    void writerFailed(const QString& path, const QString& errorString) override;
    void writerFinished() override;

    // Runs on the main thread once the writer has completed the file (once per recording).
    void finishRecording();
    // Stops a running recording, waits for its file and finishes its clip now: for a recorder or
    // a source that goes away, which a queued finish would no longer reach.
    void finishRunningRecordingNow();

    // Settings (main thread).
    QString captureFolder() const;
    void setCaptureFolder(const QString& folder);
    // The name the next recording gets (the base made unique); setting it sets the base.
    QString baseName() const { return captureName(); }
    void setBaseName(const QString& name);
    QString captureName() const;
    void setCaptureName(const QString& name);
    QString fileExtension() const;
    void setReelName(const QString& name);
    void setLockToCameraRecord(bool lock);
    KTMFTimeCodeDescription::Ptr presetRecordDuration();
    void setPresetRecordDuration(const KTMFTimeCodeDescription::Ptr& duration);
    bool enableTranscode() const { return m_enableTranscode.load(); }
    void setEnableTranscode(bool enable);
    uint32_t transcodeCodec() const { return m_transcodeCodec.load(); }
    void setTranscodeCodec(uint32_t codec);
    // "Advanced" and "Custom...": the compression dialog; its options go to the writer with the
    // custom codec. Cancelled, nothing changes.
    void advancedTranscodeSettings();
    // Opens the bar's logging pane; only a binding sets it.
    bool enableLogging() const { return m_enableLogging.load(); }
    void setEnableLogging(bool enable);
    void setRecordVideo(bool record);
    void setRecordAudio(bool record);
    void setRecordTimecode(bool record);
    bool recordAlerts() const { return m_recordAlerts.load(); }
    void setRecordAlerts(bool record);
    int32_t alertFormat() const { return m_alertFormat.load(); }
    void setAlertFormat(int32_t format);
    QString alertExtension() const;
    void setAlertExtension(const QString& extension);
    void setMaxBufferSecondCount(int64_t seconds);
    // Whether an encoder for the code is installed (the Format menu's enablement).
    static bool supportsCodecType(uint32_t code);

    // Status.
    // Whether the machine is kept awake for the running recording (a logind lock was given).
    bool keepsMachineAwake() const { return m_sleepInhibitorHeld; }
    bool canAlterRecorderSettings() const { return !m_isRecording.load(); }
    // The reel is set by the user while the writer keeps one and no recording has taken it.
    bool canSetReelName() const { return m_canSetReelName.load() && !m_isRecording.load(); }
    bool canLockToRecord() const { return m_canLockToRecord.load(); }
    bool canPreSetDurationForCurrentFormat() const { return m_canPreSetDuration.load(); }
    bool canTranscode() const { return m_canTranscode.load(); }
    int droppedFrameCount() const { return m_droppedFrameCount.load(); }
    // A write failed in the running or last recording.
    bool recordingFailed() const { return m_recordingFailed.load(); }
    QString outputMoviePath() const;
    QString outputAlertPath() const;
    KTMFTimeCodeDescription::Ptr lastWrittenFrameTC() const;
    uint64_t firstFrameSync() const { return m_firstFrameSync.load(); }
    uint64_t lastWrittenFrameSync() const { return m_lastWrittenFrameSync.load(); }
    // Frames written (alert only: seen) in the running or last recording.
    uint32_t framesWritten() const { return m_framesWritten.load(); }
    uint32_t recordFormatFourCC() const { return m_recordFormatFourCC.load(); }
    QString recordFormat() const;
    std::shared_ptr<RecordedClip> currentClip() const;
    VideoSource* source() const { return m_source.load(); }

    // Sidebar actions (main thread). "Record Location": a folder chosen from the user's default
    // record folder becomes the capture folder. "Add Alert": a monitor of the kind named by the
    // chosen menu entry joins the source, its controls inside "Record Alerts". "Advanced": the
    // compression dialog.
    Q_INVOKABLE void setRecordLocation(QObject* sender);
    Q_INVOKABLE void newAlertItemInList(QObject* sender);
    Q_INVOKABLE void advancedTranscodeSettings(QObject* sender);
    // Adds a monitor of a registered kind to the source with its controls registered here; null
    // when the kind is not registered or there is no source or clip list.
    RecordingAlertMonitor* addAlertMonitorOfKind(const QString& kind, const QVariantMap* state = nullptr);

    // The menus of the Format, Alert Format and Add Alert rows (ItemName, ItemTag, ItemEnabled).
    static QVariantList formatMenuItems();
    static QVariantList alertFormatMenuItems();
    static QVariantList addAlertMenuItems(const QStringList& kinds);

    // Lock to camera: one poll of the device's record state (a timer runs it every 1/30 s).
    void checkForLockedRecordingChanges();

signals:
    void isRecordingChanged(bool recording);
    void droppedFrameCountChanged(int count);
    // Any setting or status the bar and sidebar show changed (any thread; queue UI work).
    void stateChanged();

private:
    void setIsRecording(bool recording);
    void selectWriter();
    void updateReelNameFromSource();
    // The name the next recording gets: the base made unique in the capture folder.
    void refreshCaptureName();
    void postRecorderChangedState();
    void countRecordingDrop(const KTMFVideoDescription::Ptr& frameInfo);
    void openCompletedFile(const QString& path) const;
    void setupTimers();
    void registerSidebarItems();

    mutable std::mutex m_mutex; // strings, timecodes, the clip, the options
    QString m_captureFolder;
    QString m_baseName = QString::fromLatin1(kDefaultMovieName);
    QString m_captureName = QString::fromLatin1(kDefaultMovieName);
    QString m_fileExtension = QStringLiteral("mov");
    QString m_reelName = QStringLiteral("untitled reel");
    bool m_reelNameSetByUser = false;
    QString m_alertExtension = QStringLiteral("csv");
    QString m_outputMoviePath;
    QString m_outputAlertPath;
    KTMFTimeCodeDescription::Ptr m_presetRecordDuration;
    KTMFTimeCodeDescription::Ptr m_firstFrameTC;
    KTMFTimeCodeDescription::Ptr m_lastWrittenFrameTC;
    std::shared_ptr<RecordedClip> m_currentClip;
    std::optional<CompressionOptions> m_advancedTranscodeOptions;

    std::atomic<std::shared_ptr<RecordingWriter>> m_writer;
    std::atomic<VideoSource*> m_source{nullptr};
    QMetaObject::Connection m_sourceDescriptionConnection, m_enableVideoConnection, m_enableAudioConnection;

    std::atomic<bool> m_isRecording{false};
    std::atomic<bool> m_recordVideo{true}, m_recordAudio{true}, m_recordTimecode{true}, m_recordAlerts{false};
    std::atomic<bool> m_lockToCameraRecord{false}, m_enableTranscode{false};
    std::atomic<uint32_t> m_transcodeCodec{0};
    std::atomic<int32_t> m_alertFormat{kAlertFormatNone};
    std::atomic<int64_t> m_maxBufferSecondCount{0};
    std::atomic<bool> m_canSetReelName{false}, m_canLockToRecord{false}, m_canTranscode{false};
    std::atomic<bool> m_canPreSetDuration{false};
    std::atomic<bool> m_isAlteringRecordStatusDueToLock{false};
    std::atomic<bool> m_recordingFailed{false};
    std::atomic<bool> m_enableLogging{false};
    std::atomic<int> m_droppedFrameCount{0};
    std::atomic<uint64_t> m_firstFrameSync{0}, m_lastWrittenFrameSync{0};
    std::atomic<uint32_t> m_framesWritten{0};
    std::atomic<uint32_t> m_recordFormatFourCC{0};
    std::atomic<int32_t> m_transcodeWidth{0}, m_transcodeHeight{0};

    QTimer* m_lockToCameraRecordTimer = nullptr;
    // Held from the start of a recording to its finish (main thread).
    std::unique_ptr<SleepInhibitor> m_sleepInhibitor;
    bool m_sleepInhibitorHeld = false;
};
