#pragma once
// A device that captures a camera or capture card through V4L2 (LiveCapture's V4l2Backend). It
// lists the capture nodes for the source menus, opens one, chooses its input and picture format,
// and captures on a thread of its own: every buffer is described (LiveFrameTiming), handed to the
// recorders as captured, and shown after LiveFrameDecoder made a picture of it. Timecode and
// transport come from an optional serial deck.
//
// Settings (inputs, compressors = the node's picture formats, preview level, serial port) stop the
// capture, apply the change with the buffers freed, and start it again.
//
// Sound comes from a sound input device (LiveAudioCapture, on its own thread) chosen in the audio
// device list; the audio input list offers its channel counts, captured at the device's own sample
// rate. Each block reaches the source with its capture time on the pictures' clock and is played
// through the preview sink at the preview volume. Without a sound input "enableAudio" is off and
// the pictures go on.
//
// Threads: set-up, settings and stop() on the main thread; the picture and sound capture threads
// never wait on it, and stop() joins both. The delayed set-up of a recalled source is a timer of the device that
// stop() cancels.

#include "foundation/KTRecycledBlocks.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "platform/audio/AudioInput.h"
#include "sources/LiveAudioCapture.h"
#include "sources/LiveFrameDecoder.h"
#include "sources/LiveFrameTiming.h"
#include "sources/NewestFrame.h"
#include "sources/OVSerialDeckControl.h"
#include "sources/OVVideoDevice.h"
#include "sources/PreviewAudioSink.h"
#include "sources/V4l2Capture.h"

#include <QTimer>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class LiveVideoDevice : public OVVideoDevice, public OVControllableDevice {
    Q_OBJECT
    Q_PROPERTY(QVariantList inputList READ inputList NOTIFY listsChanged)
    Q_PROPERTY(int selectedVideoInputIndex READ selectedVideoInputIndex WRITE setSelectedVideoInputIndex NOTIFY
                   selectionsChanged)
    Q_PROPERTY(QVariantList compressorList READ compressorList NOTIFY listsChanged)
    Q_PROPERTY(int selectedCompressorIndex READ selectedCompressorIndex WRITE setSelectedCompressorIndex NOTIFY
                   selectionsChanged)
    Q_PROPERTY(int mPreviewQuality READ mPreviewQuality WRITE setMPreviewQuality NOTIFY selectionsChanged)
    Q_PROPERTY(bool enableInputSelectionPopup READ enableInputSelectionPopup NOTIFY listsChanged)
    Q_PROPERTY(QVariantList audioDeviceList READ audioDeviceList NOTIFY listsChanged)
    Q_PROPERTY(int selectedAudioDeviceIndex READ selectedAudioDeviceIndex WRITE setSelectedAudioDeviceIndex NOTIFY
                   selectionsChanged)
    Q_PROPERTY(QVariantList audioInputList READ audioInputList NOTIFY listsChanged)
    Q_PROPERTY(int selectedAudioInputIndex READ selectedAudioInputIndex WRITE setSelectedAudioInputIndex NOTIFY
                   selectionsChanged)
    Q_PROPERTY(float previewVolume READ previewVolume WRITE setPreviewVolume NOTIFY selectionsChanged)
    Q_PROPERTY(QVariantList serialPortList READ serialPortList NOTIFY listsChanged)
    Q_PROPERTY(QString serialPortName READ serialPortName WRITE setSerialPortName NOTIFY selectionsChanged)
    Q_PROPERTY(int deckControlFrameRate READ deckControlFrameRate WRITE setDeckControlFrameRate NOTIFY
                   selectionsChanged)

public:
    static inline const char* const kClassName = "LiveVideoDevice";
    static inline const char* const kUnavailableText =
        "This device is reporting itself as unavailable for use currently.  This may be because it is in use by "
        "another application, or you may have already opened it as Orvane source.";
    // Device-list and set-up keys of our own: the node a list entry stands for.
    static inline const char* const kDevicePathKey = "devicePath";
    static constexpr int kSettingsVersion = 1;
    static constexpr std::chrono::milliseconds kRecallDelay{1000};

    // Microseconds on the clock of the drivers' timestamps (CLOCK_MONOTONIC).
    using HostClock = std::function<uint64_t()>;
    // Where sound comes from: the sound input devices and opening one (PortAudio unless a test
    // gives its own).
    struct AudioInputs {
        std::function<std::vector<AudioInputDeviceInfo>(std::string* error)> devices;
        std::function<std::unique_ptr<AudioInput>(const std::string& uid, uint32_t channels, double sampleRate,
                                                  std::string* error)>
            open;
    };
    // The channel counts offered as audio inputs, at most.
    static constexpr uint32_t kMaxAudioChannels = 8;

    explicit LiveVideoDevice(QObject* parent = nullptr);
    ~LiveVideoDevice() override;

    static OVVideoDevicePlugin plugin();
    // One entry per capture node: "Name", "deviceName", "cType", "videoSourceClass", "Enabled",
    // "ErrorDetails" (when it cannot be opened), "Inputs", and "devicePath".
    static QVariantList DeviceList(const std::shared_ptr<V4l2Backend>& backend);

    void setHostClock(HostClock clock) { m_hostClock = std::move(clock); }
    // Where the serial ports come from; tests give a pty.
    void setSerialPortFinder(std::function<QStringList()> finder) { m_portFinder = std::move(finder); }
    // Where devices made from now on take their sound from; empty functions restore PortAudio.
    static void setDefaultAudioInputs(AudioInputs inputs);

    // The settings lists (names for the pop-ups).
    QVariantList inputList() const { return m_inputNames; }
    int selectedVideoInputIndex() const { return m_selectedInput; }
    void setSelectedVideoInputIndex(int index);
    QVariantList compressorList() const;
    int selectedCompressorIndex() const { return m_selectedCompressor; }
    void setSelectedCompressorIndex(int index);
    // Chooses the picture format by four-character code (our byte order).
    void setCompressorType(uint32_t fourcc);
    uint32_t compressorType() const;
    int mPreviewQuality() const { return m_previewQuality; }
    void setMPreviewQuality(int quality);
    bool enableInputSelectionPopup() const { return m_enableInputSelection; }
    QVariantList audioDeviceList() const;
    int selectedAudioDeviceIndex() const { return m_selectedAudioDevice; }
    void setSelectedAudioDeviceIndex(int index);
    QVariantList audioInputList() const;
    int selectedAudioInputIndex() const { return m_selectedAudioInput; }
    void setSelectedAudioInputIndex(int index);
    // The captured sound's format; empty without sound.
    AudioStreamBasicDescription audioFormat() const;
    float previewVolume() const override { return m_previewVolume; }
    void setPreviewVolume(float volume) override;
    QVariantList serialPortList() const;
    QString serialPortName() const { return m_serialPortName; }
    void setSerialPortName(const QString& name);
    int32_t deckControlFrameRate() const override { return m_deckControlFrameRate; }
    void setDeckControlFrameRate(int rate);
    // Opens the dialog of the device's own controls (modal).
    Q_INVOKABLE void showAdvancedSettings();
    // The device's own controls, and setting one (while capturing, too).
    std::vector<V4l2Capture::Control> controls() const;
    void setControlValue(uint32_t id, int32_t value);
    // Our versioned settings blob: node identity, input, format and size, changed controls.
    QByteArray opaqueSettings() const;
    bool isCapturing() const { return m_thread.joinable(); }
    // Whether a recalled source's set-up is still waiting for its delay.
    bool hasPendingSetUp() const { return m_recallTimer.isActive(); }

    // OVVideoDevice
    QString deviceClassName() const override { return QString::fromLatin1(kClassName); }
    void setupAsyncWithAttributes(const QVariantMap& attributes) override;
    bool setupAsyncStatus() const override { return true; }
    void stop() override;
    OVVideoDeviceDelegate* sourceDelegate() const override;
    void setSourceDelegate(OVVideoDeviceDelegate* delegate) override;
    bool getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                         std::shared_ptr<KTMFVideoDescription>* metaData) const override;
    QSizeF videoFrameSize() const override { return QSizeF(m_picture.width, m_picture.height); }
    bool isRecordable() const override { return true; }
    bool enableAudio() const override { return m_enableAudio; }
    void setEnableAudio(bool value) override;
    bool enableVideo() const override { return m_enableVideo; }
    void setEnableVideo(bool value) override;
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
    bool hasDeckControl() const override;
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    // OVControllableDevice: to the serial deck, when there is one.
    void deviceControlPlay() override;
    void deviceControlStop() override;
    void deviceControlRewind() override;
    void deviceControlFastForward() override;
    void deviceControlPause() override;
    void deviceControlStepForward() override {}
    void deviceControlStepBackward() override {}
    TapeTransportStatus deviceControlTapeTransportStatus() const override;

signals:
    void listsChanged();
    void selectionsChanged();

private:
    struct Compressor {
        QString name;
        uint32_t v4l2Format;
    };
    // Opens the node the attributes name; false with the reason on the source.
    bool openDevice(const QVariantMap& attributes);
    QString restoreSettings(const QByteArray& blob);
    bool startCapture();
    void stopCapture();
    void captureLoop();
    void handleFrame(const V4l2Capture::Frame& frame);
    void updateInputList();
    void updateCompressorList();
    void readPicture();
    void reportError(const QString& text);
    void registerSidebarParameters();
    KTMFTimeCodeDescription::Ptr currentTimeCode();
    // Sound: lists the inputs and opens the chosen one; false (logged) when there is none.
    bool setUpAudio(const QString& savedUid, int savedChannels);
    bool openAudio();
    void startAudio();
    void closeAudio();
    void updateAudioInputList(int wantedChannels);
    // Runs `change` with the sound input closed, then opens it again (and restarts it if it ran).
    template <typename Change>
    void reopenAudio(Change change);
    void handleAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& format, uint64_t captureMicros);
    // Runs `change` with the capture stopped, then starts it again if it ran.
    template <typename Change>
    void withCaptureStopped(Change change);

    std::shared_ptr<V4l2Backend> m_backend;
    std::unique_ptr<V4l2Capture> m_capture;
    V4l2Capture::Picture m_picture;
    LiveFrameTiming m_timing;
    LiveFrameDecoder m_decoder;
    HostClock m_hostClock;
    std::function<QStringList()> m_portFinder;

    std::vector<V4l2Capture::Input> m_inputs;
    QVariantList m_inputNames;
    int m_selectedInput = -1;
    bool m_enableInputSelection = false;
    std::vector<Compressor> m_compressors;
    int m_selectedCompressor = -1;
    int m_previewQuality = 1023;
    float m_previewVolume = 0.1f;
    AudioInputs m_audioInputs;
    std::vector<AudioInputDeviceInfo> m_audioDevices;
    int m_selectedAudioDevice = -1;
    std::vector<uint32_t> m_audioChannelChoices;
    int m_selectedAudioInput = -1;
    bool m_enableAudio = false;
    // Made and dropped with the capture thread stopped; the preview sink's volume may change while
    // it plays.
    std::unique_ptr<LiveAudioCapture> m_audio;
    std::unique_ptr<PreviewAudioSink> m_previewSink;
    std::shared_ptr<KTRecycledBlocks> m_audioDescriptionBlocks;
    QStringList m_serialPorts;
    QString m_serialPortName = QStringLiteral("None");
    std::atomic<int> m_deckControlFrameRate{5};
    std::unique_ptr<OVSerialDeckControl> m_deck;
    mutable std::mutex m_deckMutex;

    bool m_enableVideo = false;
    bool m_enableTimecode = false;
    bool m_canAlterDeviceSettings = false;
    QString m_deviceName;

    mutable std::mutex m_delegateMutex;
    OVVideoDeviceDelegate* m_sourceDelegate = nullptr;
    QString m_errorText;

    NewestFrame m_newestFrame;
    std::shared_ptr<KTRecycledBlocks> m_descriptionBlocks;

    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    // The delayed set-up of a recalled source; stop() cancels it.
    QTimer m_recallTimer;
    QVariantMap m_recallAttributes;
};
