#pragma once
// The device of a DeckLink capture card (through decklink::Api). It lists the cards, opens one
// card's input in a chosen display mode, pixel format, video and audio connection, and describes
// every frame the card delivers (stream time, display-mode timing, field order, colour space,
// aspect, timecode from the card or a serial deck) and every audio packet (interleaved 16-bit
// PCM at 48 kHz) for its VideoSource. It follows input format changes the card detects, plays its
// sound for monitoring, registers its sidebar rows and keeps its settings in the source's state.
//
// Threads: set-up, stop(), the sidebar setters and every reconfiguration of the input run on the
// main thread. Frames and audio arrive on the card's capture thread; a format change detected
// there is handed to the main thread, which stops any recording, shows the alert and restarts the
// input in the new mode (the capture thread never stops or reconfigures the input it is called
// from). What the capture thread reads of the settings is either atomic or changed only while the
// streams are stopped; the source and the display modes change under the delivery gate.

#include "foundation/AudioTypes.h"
#include "foundation/KTMFImageDescription.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleSource.h"
#include "foundation/KTRecycledBlocks.h"
#include "sources/BlackMagicInputCallback.h"
#include "sources/DeckLinkApi.h"
#include "sources/OVSerialDeckControl.h"
#include "sources/OVVideoDevice.h"
#include "sources/PreviewAudioSink.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class BlackMagicVideoDevice : public OVVideoDevice {
    Q_OBJECT
    Q_PROPERTY(bool enableAutoformatDetection READ enableAutoformatDetection WRITE setEnableAutoformatDetection NOTIFY
                   enableAutoformatDetectionChanged)
    Q_PROPERTY(bool enableFormatSelection READ enableFormatSelection NOTIFY enableFormatSelectionChanged)
    Q_PROPERTY(bool supportsAutoDetect READ supportsAutoDetect WRITE setSupportsAutoDetect NOTIFY supportsAutoDetectChanged)
    Q_PROPERTY(uint selectedVideoInput READ selectedVideoInput WRITE setSelectedVideoInput NOTIFY selectedVideoInputChanged)
    Q_PROPERTY(uint selectedVideoFormat READ selectedVideoFormat WRITE setSelectedVideoFormat NOTIFY selectedVideoFormatChanged)
    Q_PROPERTY(uint selectedVideoConnection READ selectedVideoConnection WRITE setSelectedVideoConnection NOTIFY
                   selectedVideoConnectionChanged)
    Q_PROPERTY(uint selectedAudioConnection READ selectedAudioConnection WRITE setSelectedAudioConnection NOTIFY
                   selectedAudioConnectionChanged)
    Q_PROPERTY(bool usePnotPSF READ usePnotPSF WRITE setUsePnotPSF NOTIFY usePnotPSFChanged)
    Q_PROPERTY(uint audioChannelCount READ audioChannelCount WRITE setAudioChannelCount NOTIFY audioChannelCountChanged)
    Q_PROPERTY(uint audioBitDepth READ audioBitDepth WRITE setAudioBitDepth NOTIFY audioBitDepthChanged)
    Q_PROPERTY(uint selectedTimecodeSource READ selectedTimecodeSource WRITE setSelectedTimecodeSource NOTIFY
                   selectedTimecodeSourceChanged)
    Q_PROPERTY(QString serialPortName READ serialPortName WRITE setSerialPortName NOTIFY serialPortNameChanged)
    Q_PROPERTY(QStringList serialPortList READ serialPortList NOTIFY serialPortListChanged)
    Q_PROPERTY(int deckControlFrameRate READ deckControlFrameRate WRITE setDeckControlFrameRate NOTIFY
                   deckControlFrameRateChanged)
    Q_PROPERTY(bool enableSerialPort READ enableSerialPort WRITE setEnableSerialPort NOTIFY enableSerialPortChanged)
    Q_PROPERTY(float previewVolume READ previewVolume WRITE setPreviewVolume NOTIFY previewVolumeChanged)

public:
    static inline const char* const kClassName = "BlackMagicVideoDevice";
    static inline const char* const kLegacySourceDefault = "BlackMagicLegacySource";
    static constexpr int kMaxCards = 16;
    static inline const char* const kFormatChangedTitle = "Format Changed";
    static inline const char* const kFormatChangedMessage =
        "The input format changed during recording, so the recording was stopped.  To avoid this, you can disable "
        "format detection for this source.\n";

    // Timecode sources.
    static constexpr uint32_t kTimecodeNone = 0;
    static constexpr uint32_t kTimecodeRP188 = 0x72703138; // 'rp18'
    static constexpr uint32_t kTimecodeSerial = 0x73657269; // 'seri'

    struct DisplayModeRecord {
        uint32_t fourCC = 0;
        int64_t frameRateDuration = 0;
        int64_t frameRateScale = 0;
        uint32_t fieldDominance = 0;
    };

    explicit BlackMagicVideoDevice(QObject* parent = nullptr);
    ~BlackMagicVideoDevice() override;

    // The class side: version 2, a blank menu title, one entry per card (at most 16).
    static OVVideoDevicePlugin plugin();
    static QVariantList DeviceList();
    // Registers the class unless the user default "BlackMagicLegacySource" is set, then logs the
    // API version (when there is an API).
    static void registerDeviceClass();

    // Where the serial ports come from; tests give a pty.
    void setSerialPortFinder(std::function<QStringList()> finder);

    // OVVideoDevice
    QString deviceClassName() const override { return QString::fromLatin1(kClassName); }
    void setupAsyncWithAttributes(const QVariantMap& attributes) override;
    bool setupAsyncStatus() const override { return m_asyncSetupSuccess; }
    void stop() override;
    OVVideoDeviceDelegate* sourceDelegate() const override;
    void setSourceDelegate(OVVideoDeviceDelegate* delegate) override;
    bool getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                         std::shared_ptr<KTMFVideoDescription>* metaData) const override;
    QSizeF videoFrameSize() const override;
    bool isRecordable() const override { return true; }
    bool enableAudio() const override { return m_enableAudio.load(); }
    void setEnableAudio(bool value) override;
    bool enableVideo() const override { return m_enableVideo.load(); }
    void setEnableVideo(bool value) override;
    bool enableTimecode() const override { return m_enableTimecode.load(); }
    void setEnableTimecode(bool value) override;
    bool canProvideLockToCameraRecordInfo() const override { return false; }
    int32_t shouldBeRecording() const override { return 0; }
    bool canAlterDeviceSettings() const override { return m_canAlterDeviceSettings; }
    void setCanAlterDeviceSettings(bool value) override;
    QString deviceName() const override { return m_deviceName; }
    void setDeviceName(const QString& name) override;
    std::shared_ptr<KTMFVideoDescription> getNativeFormat() const override;
    std::shared_ptr<KTMFVideoDescription> getDisplayFormat() const override { return getNativeFormat(); }
    // The serial deck serves only as a timecode source.
    bool hasDeckControl() const override { return false; }
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;
    float previewVolume() const override { return m_previewVolume.load(); }
    void setPreviewVolume(float volume) override;
    int32_t deckControlFrameRate() const override { return m_deckControlFrameRate.load(); }
    void setDeckControlFrameRate(int rate);

    // Settings bound by the sidebar.
    bool enableAutoformatDetection() const { return m_enableAutoformatDetection; }
    void setEnableAutoformatDetection(bool value);
    bool enableFormatSelection() const { return !m_enableAutoformatDetection && m_canAlterDeviceSettings; }
    bool supportsAutoDetect() const { return m_supportsAutoDetect; }
    void setSupportsAutoDetect(bool value);
    uint selectedVideoInput() const { return m_selectedVideoInput; }
    void setSelectedVideoInput(uint code);
    uint selectedVideoFormat() const { return m_selectedVideoFormat; }
    void setSelectedVideoFormat(uint code);
    uint selectedVideoConnection() const { return m_selectedVideoConnection; }
    void setSelectedVideoConnection(uint connection);
    uint selectedAudioConnection() const { return m_selectedAudioConnection; }
    void setSelectedAudioConnection(uint connection);
    bool usePnotPSF() const { return m_usePnotPSF; }
    void setUsePnotPSF(bool value);
    uint audioChannelCount() const { return m_audioChannelCount; }
    void setAudioChannelCount(uint count);
    uint audioBitDepth() const { return m_audioBitDepth; }
    void setAudioBitDepth(uint bits);
    uint selectedTimecodeSource() const { return m_selectedTimecodeSource.load(); }
    void setSelectedTimecodeSource(uint source);
    QString serialPortName() const { return m_serialPortName; }
    void setSerialPortName(const QString& name);
    QStringList serialPortList() const { return m_serialPortList; }
    bool enableSerialPort() const { return m_enableSerialPort; }
    void setEnableSerialPort(bool value);

    // What the card can do (the sidebar fixes its menus' enabling from these).
    bool supportsVideoMode(uint32_t displayMode) const;
    bool supportsVideoConnection(uint32_t connection) const;

    // Configures and starts the input with the current settings (main thread).
    void setupDevice();
    bool isSetupAndRunning() const { return m_isSetupAndRunning; }
    const std::vector<DisplayModeRecord>& displayModes() const { return m_displayModeArray; }
    int64_t getTimeScaleForDisplayMode(uint32_t code) const;
    int64_t getFrameDurationForDisplayMode(uint32_t code) const;
    uint32_t getFieldDominanceForDisplayMode(uint32_t code) const;

    // Called by the input callback on the capture thread.
    void videoInputFormatChanged(uint32_t newDisplayMode, uint32_t detectedSignalFlags);
    void videoInputFrameArrived(decklink::VideoInputFrame* frame, decklink::AudioInputPacket* packet);

    // The pure parts of a frame's description.
    static int32_t interlacingForFieldDominance(uint32_t dominance);
    static int32_t colorSpaceForHeight(int32_t height);
    // 1 (4:3 and narrower), 2 (up to 16:9) or 0 (wider): the thresholds are one-sided.
    static int32_t aspectForSize(int32_t width, int32_t height);

signals:
    void enableAutoformatDetectionChanged();
    void enableFormatSelectionChanged();
    void supportsAutoDetectChanged();
    void selectedVideoInputChanged();
    void selectedVideoFormatChanged();
    void selectedVideoConnectionChanged();
    void selectedAudioConnectionChanged();
    void usePnotPSFChanged();
    void audioChannelCountChanged();
    void audioBitDepthChanged();
    void selectedTimecodeSourceChanged();
    void serialPortNameChanged();
    void serialPortListChanged();
    void deckControlFrameRateChanged();
    void enableSerialPortChanged();
    void previewVolumeChanged();

private:
    void rebuildDisplayModes();
    void registerSidebarParameters();
    void handleFormatChangeOnMainThread(uint32_t newDisplayMode);
    // Stops the streams (the capture thread then runs no more callbacks).
    void stopStreams();
    KTMFTimeCodeDescription::Ptr timecodeForFrame(decklink::VideoInputFrame* frame);
    void deliverFrame(decklink::VideoInputFrame* frame, uint64_t syncTime);
    void deliverAudio(decklink::AudioInputPacket* packet, bool anchored, uint64_t frameTime);
    void newAudioSamples(const AudioBufferList& buffers, const AudioStreamBasicDescription& format, uint64_t syncTime);
    OVVideoDeviceDelegate* delegateOnCaptureThread() const { return m_sourceDelegate; }

    const std::shared_ptr<BlackMagicDeliveryGate> m_gate = std::make_shared<BlackMagicDeliveryGate>();
    std::shared_ptr<decklink::Api> m_api;
    std::shared_ptr<decklink::Card> m_deckLinkDevice;
    std::shared_ptr<decklink::Input> m_deckLinkInput;
    BlackMagicInputCallback* m_callback = nullptr; // one reference of ours

    // Main thread.
    int32_t m_decklinkIndex = -1;
    bool m_canAlterDeviceSettings = false;
    bool m_isSetupAndRunning = false;
    bool m_asyncSetupSuccess = false;
    uint32_t m_selectedVideoInput = 0;
    uint32_t m_selectedVideoFormat = 0;
    uint32_t m_selectedVideoConnection = 0;
    uint32_t m_selectedAudioConnection = 0;
    uint32_t m_audioChannelCount = 8;
    uint32_t m_audioBitDepth = 16;
    bool m_usePnotPSF = true;
    bool m_recalledPSF = false;
    bool m_recalledVideoConnection = false;
    bool m_recalledAudioConnection = false;
    bool m_enableAutoformatDetection = false;
    bool m_supportsAutoDetect = false;
    bool m_enableSerialPort = false;
    QString m_deviceName;
    QString m_serialPortName = QStringLiteral("None");
    QStringList m_serialPortList;
    std::function<QStringList()> m_portFinder;

    // Read on the capture thread, changed on the main thread while frames flow.
    std::atomic<bool> m_enableVideo{false};
    std::atomic<bool> m_enableAudio{false};
    std::atomic<bool> m_enableTimecode{false};
    std::atomic<uint32_t> m_selectedTimecodeSource{0};
    std::atomic<int32_t> m_deckControlFrameRate{5};
    std::atomic<float> m_previewVolume{0.1f};
    std::unique_ptr<OVSerialDeckControl> m_deckControl;
    mutable std::mutex m_deckMutex;

    // Under the gate's mutex (the capture thread holds it through a callback).
    OVVideoDeviceDelegate* m_sourceDelegate = nullptr;
    std::vector<DisplayModeRecord> m_displayModeArray;
    // Settings of the running input, copied when the streams start (the capture thread reads these).
    uint32_t m_runningVideoInput = 0;
    uint32_t m_runningChannelCount = 8;
    uint32_t m_runningBitDepth = 16;

    // Capture thread (reset on the main thread only while the streams are stopped).
    uint64_t m_framecount = 0;
    KTMFImageDescription::Ptr m_imageDescription;
    KTMFVideoSampleSource m_videoSampleSource;
    std::vector<uint8_t> m_audioCopy;
    AudioStreamBasicDescription m_announcedAudioFormat;
    bool m_audioAnnounced = false;
    bool m_haveAudioAnchor = false;
    uint64_t m_audioAnchorTime = 0;     // microseconds
    uint64_t m_audioSamplesSinceAnchor = 0;
    const std::shared_ptr<KTRecycledBlocks> m_descriptionBlocks = std::make_shared<KTRecycledBlocks>();
    const std::shared_ptr<KTRecycledBlocks> m_audioDescriptionBlocks = std::make_shared<KTRecycledBlocks>();
    std::mutex m_audioGraphMutex;
    std::unique_ptr<PreviewAudioSink> m_audioGraph;

    // The last frame, for any thread.
    mutable std::mutex m_frameMutex;
    std::shared_ptr<KTMFVideoSampleData> m_lastSample;
    KTMFVideoDescription::Ptr m_lastInfo;
    QSizeF m_videoFrameSize{0, 0};
};
