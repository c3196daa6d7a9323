#pragma once
// A device that needs no hardware: colour bars, an RGB sweep or a luma sweep in any of 17 frame
// formats and 9 pixel formats, put out on a main-thread timer at a nominal 29.97 frames per second,
// with an optional 1 kHz test tone on eight channels.

#include "foundation/KTMFImageDescription.h"
#include "foundation/KTMFVideoSampleSource.h"
#include "foundation/KTRecycledBlocks.h"
#include "sources/OVVideoDevice.h"
#include "sources/PreviewAudioSink.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TestPatternVideoDevice : public OVVideoDevice {
    Q_OBJECT
    Q_PROPERTY(uint selectedVideoInput READ selectedVideoInput WRITE setSelectedVideoInput NOTIFY selectedVideoInputChanged)
    Q_PROPERTY(uint selectedVideoFormat READ selectedVideoFormat WRITE setSelectedVideoFormat NOTIFY selectedVideoFormatChanged)
    Q_PROPERTY(int selectedTestPattern READ selectedTestPattern WRITE setSelectedTestPattern NOTIFY selectedTestPatternChanged)
    Q_PROPERTY(float decibels READ decibels WRITE setDecibels NOTIFY decibelsChanged)
    Q_PROPERTY(float previewVolume READ previewVolume WRITE setPreviewVolume NOTIFY previewVolumeChanged)

public:
    static inline const char* const kClassName = "TestPatternVideoDevice";

    explicit TestPatternVideoDevice(QObject* parent = nullptr);
    ~TestPatternVideoDevice() override;

    // The class side: version 2, one device "Test Patterns".
    static OVVideoDevicePlugin plugin();

    // Frame formats and pixel formats in menu order ("-" marks a separator).
    struct MenuEntry {
        const char* title;
        uint32_t code;
    };
    static const std::vector<MenuEntry>& frameFormatMenu();
    static const std::vector<MenuEntry>& pixelFormatMenu();
    static const std::vector<MenuEntry>& patternMenu();

    // OVVideoDevice
    QString deviceClassName() const override { return QString::fromLatin1(kClassName); }
    void setupAsyncWithAttributes(const QVariantMap& attributes) override;
    bool setupAsyncStatus() const override { return true; }
    void stop() override;
    OVVideoDeviceDelegate* sourceDelegate() const override { return m_sourceDelegate; }
    void setSourceDelegate(OVVideoDeviceDelegate* delegate) override;
    bool getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                         std::shared_ptr<KTMFVideoDescription>* metaData) const override;
    // The pattern announces no fixed frame size: a zero size (QSizeF() would be -1 x -1).
    QSizeF videoFrameSize() const override { return QSizeF(0, 0); }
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
    std::shared_ptr<KTMFVideoDescription> getNativeFormat() const override { return m_frameInfo; }
    std::shared_ptr<KTMFVideoDescription> getDisplayFormat() const override { return m_frameInfo; }
    bool hasDeckControl() const override { return false; }
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;
    float previewVolume() const override { return m_previewVolume; }
    void setPreviewVolume(float volume) override;
    int32_t deckControlFrameRate() const override { return m_deckControlFrameRate; }
    void setDeckControlFrameRate(int32_t code) { m_deckControlFrameRate = code; }

    uint32_t selectedVideoInput() const { return m_selectedVideoInput; }
    void setSelectedVideoInput(uint32_t code);
    uint32_t selectedVideoFormat() const { return m_selectedVideoFormat; }
    void setSelectedVideoFormat(uint32_t code);
    int32_t selectedTestPattern() const { return m_selectedTestPattern; }
    void setSelectedTestPattern(int32_t code);
    uint32_t audioBitDepth() const { return m_audioBitDepth; }
    void setAudioBitDepth(uint32_t bits);
    // dBFS of the tone, stored as minus its absolute value (6 and -6 both mean -6 dBFS).
    float decibels() const { return m_decibels; }
    void setDecibels(float value);

    // Builds the frame of the chosen pattern and starts the timer.
    void setupDevice();
    // One timer tick: describe, copy and hand on the prepared frame.
    void emitOneFrame();
    bool isSetupAndRunning() const { return m_isSetupAndRunning; }
    uint64_t framecount() const { return m_framecount; }

    // Nanoseconds of a monotonic clock; tests install their own.
    using HostClock = std::function<uint64_t()>;
    void setHostClock(HostClock clock) { m_hostClock = std::move(clock); }

    // The tone's stream format: 48 kHz, 8 channels, 16-bit signed packed integers.
    static AudioStreamBasicDescription toneFormat();

signals:
    void selectedVideoInputChanged();
    void selectedVideoFormatChanged();
    void selectedTestPatternChanged();
    void decibelsChanged();
    void previewVolumeChanged();

private:
    void handOn(const std::shared_ptr<KTMFVideoSampleData>& sample, const std::shared_ptr<KTMFVideoDescription>& frameInfo);
    void emitTone(const std::shared_ptr<KTMFVideoDescription>& frameInfo);
    void registerSidebarParameters();

    OVVideoDeviceDelegate* m_sourceDelegate = nullptr;
    std::shared_ptr<KTPixelBuffer> m_texture;
    std::shared_ptr<KTMFVideoSampleData> m_lastSample;
    std::shared_ptr<KTMFVideoDescription> m_frameInfo;
    bool m_canAlterDeviceSettings = false;
    bool m_isSetupAndRunning = false;
    uint32_t m_selectedVideoInput = 0;
    uint32_t m_selectedVideoFormat = 0;
    int32_t m_selectedTestPattern = 0;
    uint32_t m_audioBitDepth = 0;
    KTMFVideoSampleSource m_videoSampleSource;
    std::vector<uint8_t> m_frameBuffer;
    uint32_t m_frameWidth = 0;
    uint32_t m_frameHeight = 0;
    uint32_t m_frameRowBytes = 0;
    QTimer* m_frameTrigger = nullptr;
    float m_previewVolume = 0.1f;
    uint64_t m_framecount = 0;
    KTMFImageDescription::Ptr m_imageDescription;
    QString m_deviceName;
    int32_t m_deckControlFrameRate = 0;
    bool m_enableAudio = false;
    bool m_enableVideo = false;
    bool m_enableTimecode = false;
    std::unique_ptr<PreviewAudioSink> m_audioGraph;
    bool m_toneFormatAnnounced = false;
    uint32_t m_sineOffset = 0; // kept within one 48-sample period
    float m_decibels = 0.f;
    uint64_t m_lastHostTime = 0;
    std::vector<int16_t> m_toneBuffer; // reused: grows only when a longer buffer is needed
    // Memory of the frame and audio descriptions, reused once their readers let them go.
    const std::shared_ptr<KTRecycledBlocks> m_descriptionBlocks = std::make_shared<KTRecycledBlocks>();
    const std::shared_ptr<KTRecycledBlocks> m_audioDescriptionBlocks = std::make_shared<KTRecycledBlocks>();
    HostClock m_hostClock;
};
