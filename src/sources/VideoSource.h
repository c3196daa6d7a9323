#pragma once
// One open input of the scope monitor. It owns one device, receives the device's frames and audio
// on the device's thread (OVVideoDeviceDelegate) and fans them out: to the palettes bound to it, to
// ProcessingCenter (the scopes' engine on the source's worker), to its alert engine (run here, on
// the device thread), to the texture swizzler that makes the picture previews show, and to its
// recorders. It also keeps what belongs to the input rather than to the device: the colour lookup
// table with its "Preview Adjustments" switch, still capture, the dropped-frame count and the
// recording state.
//
// Threads: the frame road, the audio calls, the save calls and warnOfDroppedFrame run on whatever
// thread the device delivers on; everything else runs on the main thread.
//
// Locks: the source lock (recursive) guards the palette and recorder lists, the held description,
// the LUT object and the display texture. The main thread (videoMetaData, the lists, the LUT) and
// the display link's render thread (getOpenGLTextureforTime) take it, so it is only ever held for a
// few copies: never through a kernel compile (triggerRecompile, called under it on a codec change,
// only sets a flag) nor through the GL work of an upload. The picture lock guards the swizzler and
// the pre-swizzle texture and is held through the upload, the swizzle and a still's render; only
// the delivering thread and captureStill take it. Lock order: the picture lock, then the source
// lock (to publish the display texture or read the LUT) or the shared base OpenGL context; under
// the source lock no other lock is taken (triggerRecompile takes none). No palette, recorder or
// device is called while either is held.
//
// Lifetime: palettes and alert monitors are not owned; they unbind themselves before they go (see
// VideoSourceClients.h). removePaletteFromDelegates waits for a fan-out in flight on another
// thread, so once it returns the palette is never called again. Recorders are shared. The engines
// of a source are keyed by its address; the source keeps both and hands the processing engine to
// its worker with every frame. The destructor drops the source's worker (and any frame waiting for
// it) and releases the engines, so a closed source leaves no thread and no engine behind.

#include "controls/SideBarHost.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "platform/NotificationCenter.h"
#include "sources/OVVideoDevice.h"
#include "sources/VideoSourceClients.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class KTLutObject;
class KTMFFBOTextureSwizzler;
class KTProcessingEngine;
class LutFileWatcher;
class OpenGLTexture;
class OpenGLTextureKTMFSampleData;
class EngineLutSource;

class VideoSource : public QObject, public SideBarHost, public OVVideoDeviceDelegate {
    Q_OBJECT
    Q_PROPERTY(bool enableAdjust READ enableAdjust WRITE setEnableAdjust NOTIFY enableAdjustChanged)
    Q_PROPERTY(QString LUTPathString READ LUTPathString WRITE setLUTPathString NOTIFY LUTPathStringChanged)
    Q_PROPERTY(int droppedFrameCount READ droppedFrameCount NOTIFY droppedFrameCountChanged)
    Q_PROPERTY(bool isBeingRecorded READ isBeingRecorded NOTIFY isBeingRecordedChanged)
    Q_PROPERTY(bool isRecorderLockedToCamera READ isRecorderLockedToCamera NOTIFY isRecorderLockedToCameraChanged)
    Q_PROPERTY(bool hasRecorder READ hasRecorder WRITE setHasRecorder NOTIFY hasRecorderChanged)
    Q_PROPERTY(QString sourceDescription READ sourceDescription WRITE setSourceDescription NOTIFY sourceDescriptionChanged)
    Q_PROPERTY(QString errorDescription READ errorDescription WRITE setErrorDescription NOTIFY errorDescriptionChanged)
    Q_PROPERTY(bool finishedInit READ finishedInit WRITE setFinishedInit NOTIFY finishedInitChanged)

public:
    // Notification names and user defaults this class posts or reads.
    static inline const char* const kSourceListChanged = "SourceListChanged";
    static inline const char* const kRecorderChangedState = "RecorderChangedState";
    static inline const char* const kEnableDefaultRecorderKey = "EnableDefaultRecorder";
    static inline const char* const kDefaultStillFolderKey = "DefaultStillFolder";
    // The address the LUT error alert names; a user default, with kDefaultSupportAddress when unset.
    static inline const char* const kSupportAddressKey = "SupportEmailAddress";
    static inline const char* const kDefaultSupportAddress = "support@orvane.app";

    // Start-up hooks of the higher subsystems. Without a recorder factory sources make no
    // recorders; without a catalog stills are written but not listed.
    static void setRecorderFactory(VideoSourceRecorderFactory factory);
    static void setStillCaptureCatalog(std::shared_ptr<StillCaptureCatalog> catalog);
    // A new recorder from the installed factory; null when none is installed.
    static std::shared_ptr<VideoSourceRecorder> makeRecorder();

    explicit VideoSource(QObject* parent = nullptr);
    ~VideoSource() override;

    // Device (main thread). Attaching replaces and stops the previous device; null empties the slot.
    void setVideoDevice(std::unique_ptr<OVVideoDevice> device);
    OVVideoDevice* videoDevice() const { return m_videoDevice.get(); }
    // The device when it drives a deck (and answers OVControllableDevice), else null.
    OVControllableDevice* deckControlDevice() const;
    bool hasDeckControl() const;
    QSizeF videoFrameSize() const;
    TapeTransportStatus deviceControlTapeTransportStatus() const;
    // Stops the device and detaches every recorder.
    void stop();

    bool finishedInit() const { return m_finishedInit.load(); }
    void setFinishedInit(bool value);

    // OVVideoDeviceDelegate (device thread, except where noted).
    QString errorDescription() const override;
    void setErrorDescription(const QString& text) override;
    void warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>& lostFrame) override;
    // A frame a recorder's writer lost: the source counts it; the recorder has counted it already.
    void countFrameLostByRecorder();
    void resetDroppedFrame() override;
    QString sourceDescription() const override;
    void setSourceDescription(const QString& text) override;
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                        const std::shared_ptr<KTMFVideoDescription>& metaData) override;
    void setAudioFormatASBD(const AudioStreamBasicDescription& format,
                            const std::shared_ptr<KTMFAudioDescription>& metaData) override;
    void setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         const std::shared_ptr<KTMFAudioDescription>& metaData) override;
    void saveaudioToFile(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         uint64_t syncTime) override;
    void saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>& sample,
                         const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime) override;
    void saveDecompedVideoToFile(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                 const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime) override;
    using SideBarHost::registerParameterOfType;
    void registerParameterOfType(const QString& type, const QVariantMap& attributes) override;
    bool isBeingRecorded() const override { return m_isBeingRecorded.load(); }

    int droppedFrameCount() const { return m_droppedFrameCount.load(); }
    AudioStreamBasicDescription sourceasbd() const;

    // Palettes (main thread, and audio-peak monitors that take audio like a palette).
    void addPaletteToDelegates(VideoSourcePalette* palette);
    void removePaletteFromDelegates(VideoSourcePalette* palette);
    std::vector<VideoSourcePalette*> paletteDelegates() const;

    // Alert monitors: kept for the recorders and the source list; the source sends them nothing.
    void addAlertMonitorToDelegates(VideoSourceAlertMonitor* monitor);
    void removeAlertMonitorFromDelegates(VideoSourceAlertMonitor* monitor);
    std::vector<VideoSourceAlertMonitor*> alertMonitorDelegates() const;

    // Recorders (main thread).
    std::vector<std::shared_ptr<VideoSourceRecorder>> recorderDelegates() const;
    // Appends a recorder the source list carried over or recalled; it must already have this source.
    void addRecorder(std::shared_ptr<VideoSourceRecorder> recorder);
    // Lets go of every recorder without detaching it, for a source that takes them over.
    std::vector<std::shared_ptr<VideoSourceRecorder>> takeRecorders();
    bool hasRecorder() const;
    void setHasRecorder(bool value);
    void addNewRecorder();
    void startRecord();
    void stopRecord() override;
    void setNewAlert(const std::shared_ptr<AlertItem>& alert);
    bool isRecorderLockedToCamera() const { return m_isRecorderLockedToCamera.load(); }
    void updateRecorderStatus();

    // Picture. The display texture (null until a picture was uploaded), for any thread.
    std::shared_ptr<OpenGLTexture> getOpenGLTextureforTime(double unusedTime = 0) const;
    std::shared_ptr<KTMFVideoDescription> videoMetaData() const;
    // The display picture read back as RGBA (first row at the top); null before any upload.
    QImage currentPicture() const;
    void triggerSwizzlerRebuild() { m_swizzlerNeedsRebuild.store(true); }
    bool swizzlerNeedsRebuild() const { return m_swizzlerNeedsRebuild.load(); }

    // LUT (main thread). A path of an empty string clears the LUT.
    bool enableAdjust() const { return m_enableAdjust.load(); }
    void setEnableAdjust(bool value);
    QString LUTurl() const { return m_lutUrl; }
    void setLUTurl(const QString& path);
    std::shared_ptr<const KTLutObject> LUTObject() const;
    void setLUTObject(std::shared_ptr<const KTLutObject> lut);
    QString LUTPathString() const { return m_lutPathString; }
    void setLUTPathString(const QString& text);
    QDateTime lutModDate() const { return m_lutModDate; }
    void setLutModDate(const QDateTime& date) { m_lutModDate = date; }
    void startWatchingLUT(const QString& path);
    void stopWatchingLUT();
    bool isWatchingLUT() const { return m_lutWatcher != nullptr; }
    // Reloads the LUT file when it changed since it was loaded.
    void checkForLUTupdates();
    // How long the watch waits for a burst of changes to settle (3 s); tests shorten it.
    void setLUTWatchLatency(int milliseconds) { m_lutWatchLatencyMs = milliseconds; }

    // Writes the picture to "CapturedStill[-n].tiff" in the still folder and lists it in the clip
    // list. False, writing and listing nothing, before any picture was uploaded or when the file
    // cannot be written.
    bool captureStill();

    QVariantMap getStateAsDict() const;
    void setStateFromDict(const QVariantMap& state);

    // The key of this source's worker in ProcessingCenter.
    const QString& sourceKey() const { return m_sourceKey; }

public slots:
    // The "Set Path" button of the LUT row: an open panel for the supported LUT files.
    Q_INVOKABLE void selectLUTFile(QObject* sender);

signals:
    void enableAdjustChanged(bool value);
    void LUTPathStringChanged(const QString& text);
    void droppedFrameCountChanged(int count);
    void isBeingRecordedChanged(bool value);
    void isRecorderLockedToCameraChanged(bool value);
    void hasRecorderChanged(bool value);
    void sourceDescriptionChanged(const QString& text);
    void errorDescriptionChanged(const QString& text);
    void finishedInitChanged(bool value);

private:
    static std::shared_ptr<StillCaptureCatalog> stillCaptureCatalog();
    void setDroppedFrameCount(int count);
    void applyDefaultRecorderRule();
    void removeAllRecorders();
    void setIsBeingRecorded(bool value);
    void setIsRecorderLockedToCamera(bool value);
    void registerOwnParameters();
    void clearLUT();
    void showLUTError() const;
    // The upload (takes the picture lock).
    void loadSample(const std::shared_ptr<KTMFVideoSampleData>& sample,
                    const std::shared_ptr<KTMFVideoDescription>& metaData);
    void rebuildSwizzler(const KTMFVideoDescription& metaData);
    void giveEngineLUT(std::shared_ptr<const KTLutObject> lut);
    void handToRecorders(bool decompressed, const std::shared_ptr<KTMFVideoSampleData>& sample,
                         const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime);
    // Copies the palette list into the calling thread's reusable snapshot.
    std::vector<VideoSourcePalette*>& snapshotPalettes(std::vector<VideoSourcePalette*>& into) const;
    std::vector<std::shared_ptr<VideoSourceRecorder>>& snapshotRecorders(
        std::vector<std::shared_ptr<VideoSourceRecorder>>& into) const;

    mutable std::recursive_mutex m_lock;
    // Held through the upload and swizzle, never taken by the main thread's readers or the render
    // thread (see Locks above).
    mutable std::mutex m_pictureLock;
    // Held (shared) by every fan-out to palettes; removal takes it exclusively to wait them out.
    mutable std::shared_mutex m_paletteCallGate;

    std::unique_ptr<OVVideoDevice> m_videoDevice;
    std::shared_ptr<KTMFVideoDescription> m_videoMetaData;
    std::vector<VideoSourcePalette*> m_paletteDelegates;
    std::vector<VideoSourceAlertMonitor*> m_alertMonitorDelegates;
    std::vector<std::shared_ptr<VideoSourceRecorder>> m_recorderDelegates;

    std::atomic<bool> m_finishedInit{false};
    std::atomic<bool> m_hasError{false};
    QString m_sourceDescription;
    QString m_errorDescription;
    mutable std::mutex m_textLock; // the two texts above
    std::atomic<int32_t> m_droppedFrameCount{0};
    std::atomic<bool> m_isBeingRecorded{false};
    std::atomic<bool> m_isRecorderLockedToCamera{false};
    std::atomic<bool> m_enableAdjust{false};
    AudioStreamBasicDescription m_sourceasbd{};

    std::shared_ptr<OpenGLTexture> m_textureItem; // under the source lock
    std::shared_ptr<KTMFFBOTextureSwizzler> m_swizzler; // this and the next two under the picture lock
    std::shared_ptr<OpenGLTextureKTMFSampleData> m_preswizzleTexture;
    std::atomic<bool> m_swizzlerNeedsRebuild{true};
    bool m_loggedNoContext = false;

    QString m_lutUrl;
    QString m_lutPathString;
    std::shared_ptr<const KTLutObject> m_lutObject;
    // The engine's view of m_lutObject, made once per table so the engine sees one object.
    std::shared_ptr<const EngineLutSource> m_lutEngineView;
    QDateTime m_lutModDate;
    std::shared_ptr<LutFileWatcher> m_lutWatcher;
    int m_lutWatchLatencyMs = 3000;

    const QString m_sourceKey;
    // The source's two engines, made with it and kept for its life, so the frame road never looks
    // them up in the engine registry; the destructor releases them.
    const std::shared_ptr<KTProcessingEngine> m_processingEngine;
    const std::shared_ptr<KTProcessingEngine> m_alertEngine;
    orvane::NotificationCenter::ObserverId m_recorderStateObserver = 0;
};
