#pragma once
// A device that plays a movie file through a MoviePlayer. Pictures reach the source from the
// player's thread only, also the re-sends while stopped. Transport works as on a deck: play is rate
// 1, stop and pause rate 0, rewind and fast forward rate -3 and 3. Movie sources are not recordable.
//
// Sound: every sound track gets an insert (ACInsertManager) on a MovieAudioPlayer. The inserts hand
// the source each track's audio unscaled (with the track index and count when there is more than
// one track) and play it at the preview volume.

#include "foundation/ACInsertManager.h"
#include "sources/MovieAudioPlayer.h"
#include "sources/MoviePlayer.h"
#include "sources/NewestFrame.h"
#include "sources/OVVideoDevice.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class MovieVideoDevice : public OVVideoDevice, public OVControllableDevice, private ACInsertSampleDelegate {
    Q_OBJECT
    Q_PROPERTY(bool loopMovie READ loopMovie WRITE setLoopMovie NOTIFY loopMovieChanged)
    Q_PROPERTY(QString moviePath READ moviePath NOTIFY moviePathChanged)
    Q_PROPERTY(float previewVolume READ previewVolume WRITE setPreviewVolume NOTIFY previewVolumeChanged)
    Q_PROPERTY(QString videoFormat READ videoFormat NOTIFY formatTextsChanged)
    Q_PROPERTY(QString audioFormat READ audioFormat NOTIFY formatTextsChanged)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY formatTextsChanged)
    Q_PROPERTY(bool hasAudio READ hasAudio NOTIFY formatTextsChanged)
    Q_PROPERTY(bool hasTimecode READ hasTimecode NOTIFY formatTextsChanged)

public:
    static inline const char* const kClassName = "MovieVideoDevice";
    // Attribute and state keys.
    static inline const char* const kMoviePathAttribute = "MoviePath";
    static inline const char* const kMoviePathKey = "moviePath";
    static inline const char* const kLoopMovieKey = "loopMovie";
    static constexpr float kInitialPreviewVolume = 0.1f;

    // Asks the user for a movie (starting in the Movies folder); an empty path when cancelled.
    // Installed by the application; without one, a device with no path opens nothing.
    using MovieChooser = std::function<QString()>;
    static void setMovieChooser(MovieChooser chooser);

    explicit MovieVideoDevice(QObject* parent = nullptr);
    ~MovieVideoDevice() override;

    // The class side: version 2, one entry "Movie File…".
    static OVVideoDevicePlugin plugin();

    // Opens and starts showing a movie; false with the reason on the source when it cannot.
    bool openMovieAtPath(const QString& path);
    QString moviePath() const { return m_moviePath; }
    bool loopMovie() const { return m_player.looping(); }
    void setLoopMovie(bool loop);
    // The playback the movie HUD drives.
    MoviePlayback* movie() { return &m_player; }
    MoviePlayer& player() { return m_player; }
    // The sidebar path field's button: another movie opens as a source of its own (File menu), so
    // this one keeps its movie.
    Q_INVOKABLE void chooseNewMovie() {}
    // Hands the current picture on again, decoded afresh, for a palette just bound.
    void forceOutOneFrame() { m_player.forceOutOneFrame(); }
    // The sound of the open movie.
    MovieAudioPlayer& audioPlayer() { return m_audio; }
    size_t trackInsertCount() const { return m_trackInserts.size(); }

    // The volume the movie's sound is heard at, 0 to 1 (the source gets it unscaled).
    float previewVolume() const override { return m_previewVolume; }
    void setPreviewVolume(float volume) override;
    // The sidebar's information texts: per video track "<codec> (<w> x <h>)\n<fps> fps \n ", per
    // sound track "<codec>, <channel layout>, <rate> Hz\n".
    QString videoFormat() const { return m_videoFormat; }
    QString audioFormat() const { return m_audioFormat; }
    bool hasVideo() const { return m_player.isOpen(); }
    bool hasAudio() const { return !m_audio.tracks().empty(); }
    bool hasTimecode() const { return !m_player.startTimecode().isEmpty(); }

    // OVVideoDevice
    QString deviceClassName() const override { return QString::fromLatin1(kClassName); }
    void setupAsyncWithAttributes(const QVariantMap& attributes) override;
    // Set up once a path was chosen and opening it was tried: a movie that failed to open still
    // becomes a source, which shows why.
    bool setupAsyncStatus() const override { return m_openAttempted; }
    void stop() override;
    OVVideoDeviceDelegate* sourceDelegate() const override;
    void setSourceDelegate(OVVideoDeviceDelegate* delegate) override;
    bool getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                         std::shared_ptr<KTMFVideoDescription>* metaData) const override;
    QSizeF videoFrameSize() const override { return QSizeF(m_player.width(), m_player.height()); }
    bool isRecordable() const override { return false; }
    bool enableAudio() const override { return m_enableAudio; }
    void setEnableAudio(bool value) override;
    bool enableVideo() const override { return true; }
    void setEnableVideo(bool) override {}
    bool enableTimecode() const override { return m_enableTimecode; }
    void setEnableTimecode(bool value) override;
    bool canProvideLockToCameraRecordInfo() const override { return false; }
    int32_t shouldBeRecording() const override { return 0; }
    bool canAlterDeviceSettings() const override { return m_canAlterDeviceSettings; }
    void setCanAlterDeviceSettings(bool value) override;
    QString deviceName() const override { return m_deviceName; }
    void setDeviceName(const QString& name) override;
    std::shared_ptr<KTMFVideoDescription> getNativeFormat() const override;
    std::shared_ptr<KTMFVideoDescription> getDisplayFormat() const override { return getNativeFormat(); }
    bool hasDeckControl() const override { return m_player.isOpen(); }
    // The movie transport HUD from the factory the palettes install; it lets go of the movie when
    // this device goes.
    std::shared_ptr<OrvanePaletteInterface> hudPalette(VideoSource* source) override;
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    // OVControllableDevice
    void deviceControlPlay() override { m_player.setRate(1.f); }
    void deviceControlStop() override { m_player.setRate(0.f); }
    void deviceControlRewind() override { m_player.setRate(-3.f); }
    void deviceControlFastForward() override { m_player.setRate(3.f); }
    void deviceControlPause() override { m_player.setRate(0.f); }
    void deviceControlStepForward() override { m_player.step(1); }
    void deviceControlStepBackward() override { m_player.step(-1); }
    TapeTransportStatus deviceControlTapeTransportStatus() const override;
    // The deck status a playback rate stands for (the player itself may stop at either end of the
    // movie at any moment, so the mapping is kept apart from it).
    static TapeTransportStatus transportStatusForRate(float rate);

signals:
    void loopMovieChanged();
    void moviePathChanged();
    void previewVolumeChanged(float volume);
    void formatTextsChanged();

private:
    void deliver(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info);
    void reportError(const QString& text);
    // Opens the movie's sound tracks and gives each an insert; the sound starts with the pictures.
    void startSound(const QString& path);
    void stopSound();
    void updateFormatTexts();
    void registerSidebarParameters();

    // ACInsertSampleDelegate: from the sound thread, passed on to the source.
    void setAudioFormatASBD(const AudioStreamBasicDescription& format,
                            const std::shared_ptr<KTMFAudioDescription>& metaData, void* userData) override;
    void setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         const std::shared_ptr<KTMFAudioDescription>& metaData, void* userData) override;
    void markTrack(KTMFAudioDescription& description, void* userData) const;

    // Pictures are handed on from the player thread under this lock, so a source being set or taken
    // away never sees a picture after it is gone.
    mutable std::mutex m_delegateMutex;
    OVVideoDeviceDelegate* m_sourceDelegate = nullptr;
    // Why the movie did not open, and what it is: kept for a source set after opening.
    QString m_errorText;
    QString m_descriptionText;
    QString m_moviePath;
    bool m_openAttempted = false;
    QString m_deviceName;
    bool m_enableTimecode = false;
    bool m_enableAudio = true;
    bool m_canAlterDeviceSettings = false;
    float m_previewVolume = kInitialPreviewVolume;
    QString m_videoFormat;
    QString m_audioFormat;
    NewestFrame m_newestFrame;
    MoviePlayer m_player;
    // After the player: its thread reads the player's clock. The inserts go first, as they point at it.
    MovieAudioPlayer m_audio;
    // One per sound track, in track order; read by the sound thread for the track count.
    std::vector<std::unique_ptr<ACInsertManager>> m_trackInserts;
    std::atomic<uint32_t> m_insertCount{0};
};
