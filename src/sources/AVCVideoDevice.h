#pragma once
// The base of the FireWire video devices (DV and HDV camcorders and decks): the process-wide AV/C
// bus and its device list for the source menus, a one-time point-to-point connection on each newly
// seen device's output plug (IEC 61883-1 plug control registers), opening a device by GUID on a
// set-up thread, reacting to unplugging and bus resets, deck control through AV/C VCR commands,
// the settings and their sidebar controls, and the saved state. The base itself never streams:
// openDevice() answers -50 and each format's subclass opens its receiver.
//
// Threads: the main thread (source control, sidebar, restore, transport commands), the set-up
// thread (joined by stop() and the destructor), and the bus's callback threads (device messages).
// A device message that arrives while the device is being destroyed is dropped, never delivered to
// a dead object.

#include "sources/OVVideoDevice.h"
#include "sources/PreviewAudioSink.h"
#include "sources/firewire/AvcBus.h"

#include <QTimer>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class KTMFVideoSampleData;

class AVCVideoDevice : public OVVideoDevice, public OVControllableDevice {
    Q_OBJECT
    Q_PROPERTY(bool onlyDecodeIFrames READ onlyDecodeIFrames WRITE setOnlyDecodeIFrames NOTIFY onlyDecodeIFramesChanged)
    Q_PROPERTY(bool removeDuplicateFrames READ removeDuplicateFrames WRITE setRemoveDuplicateFrames NOTIFY
                   removeDuplicateFramesChanged)
    Q_PROPERTY(int previewQuality READ previewQualityTag WRITE setPreviewQualityTag NOTIFY previewQualityChanged)
    Q_PROPERTY(float previewVolume READ previewVolume WRITE setPreviewVolume NOTIFY previewVolumeChanged)

public:
    // Preview quality values.
    static constexpr uint32_t kQualityMaximum = 1023, kQualityHigh = 768, kQualityMedium = 512, kQualityLow = 256;
    static constexpr int32_t kParameterError = -50;

    explicit AVCVideoDevice(QObject* parent = nullptr);
    ~AVCVideoDevice() override;

    // --- class side
    // The process-wide bus: made on first use from the factory (the machine's FireWire stack
    // unless a test installed another), never destroyed; nullptr when there is no FireWire.
    static std::shared_ptr<avc::AvcBus> controller();
    // Tests: the bus to use from now on, and a fresh class state (connections, channel counter).
    static void setBusFactory(std::function<std::shared_ptr<avc::AvcBus>()> factory);
    // One entry per AV/C device of the bus ("Name", "VendorName", "GUID", "refCon",
    // "videoSourceClass", "Enabled", "ErrorDetails"); empty without FireWire.
    static QVariantList DeviceList();
    // The one-time connection of a device's output plug 0 to the next free channel.
    static void setDeviceToP2PConnection(avc::AvcDevice& device);
    static void registerDeviceClass();

    // --- OVVideoDevice
    QString deviceClassName() const override { return QStringLiteral("AVCVideoDevice"); }
    void setupAsyncWithAttributes(const QVariantMap& attributes) override;
    bool setupAsyncStatus() const override { return true; }
    void stop() override;
    OVVideoDeviceDelegate* sourceDelegate() const override { return m_sourceDelegate; }
    void setSourceDelegate(OVVideoDeviceDelegate* delegate) override;
    bool getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                         std::shared_ptr<KTMFVideoDescription>* metaData) const override;
    QSizeF videoFrameSize() const override { return m_videoFrameSize; }
    bool isRecordable() const override { return true; }
    bool enableAudio() const override { return m_enableAudio; }
    void setEnableAudio(bool value) override;
    bool enableVideo() const override { return m_enableVideo; }
    void setEnableVideo(bool value) override;
    bool enableTimecode() const override { return m_enableTimecode; }
    void setEnableTimecode(bool value) override;
    bool canProvideLockToCameraRecordInfo() const override { return true; }
    int32_t shouldBeRecording() const override;
    bool canAlterDeviceSettings() const override { return m_canAlterDeviceSettings; }
    void setCanAlterDeviceSettings(bool value) override;
    QString deviceName() const override;
    void setDeviceName(const QString& name) override;
    std::shared_ptr<KTMFVideoDescription> getNativeFormat() const override;
    std::shared_ptr<KTMFVideoDescription> getDisplayFormat() const override;
    bool hasDeckControl() const override;
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;
    float previewVolume() const override { return m_previewVolume; }
    void setPreviewVolume(float value) override;

    // --- OVControllableDevice (AV/C VCR subunit commands)
    void deviceControlPlay() override;
    void deviceControlStop() override;
    void deviceControlRewind() override;
    void deviceControlFastForward() override;
    void deviceControlPause() override;
    void deviceControlStepForward() override {}
    void deviceControlStepBackward() override {}
    TapeTransportStatus deviceControlTapeTransportStatus() const override;
    // The status of a transport-state query's outcome (status, response, mode and state bytes).
    static TapeTransportStatus transportStatusForResponse(uint32_t status, const uint8_t* response, uint32_t length);

    // --- settings
    bool onlyDecodeIFrames() const { return m_onlyDecodeIFrames; }
    virtual void setOnlyDecodeIFrames(bool value);
    bool removeDuplicateFrames() const { return m_removeDuplicateFrames; }
    void setRemoveDuplicateFrames(bool value);
    uint32_t previewQuality() const { return m_previewQuality; }
    void setPreviewQuality(uint32_t quality);
    int previewQualityTag() const { return int(m_previewQuality); }
    void setPreviewQualityTag(int quality) { setPreviewQuality(uint32_t(quality)); }

    // --- for the format subclasses
    // An AV/C transaction with the held device: kGeneralError while none is held.
    uint32_t DoAVCTransactionCommand(const uint8_t* command, uint32_t length, uint8_t* response,
                                     uint32_t* responseLength) const;
    virtual void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                const std::shared_ptr<KTMFVideoDescription>& metaData);
    std::shared_ptr<KTMFVideoDescription> generateVideoFrameDescriptorForNextFrame();
    void errorReceivingFrame();
    void deviceDisconnectedError();
    void busWasResetError();
    uint64_t wasDisconnectedFromDeviceOfGUID() const { return m_disconnectedGuid; }
    // A restore's open is waiting for its 2 s timer (stop() cancels it).
    bool restorePending() const { return m_restoreTimer.isActive(); }
    std::shared_ptr<avc::AvcDevice> captureDevice() const;

signals:
    void onlyDecodeIFramesChanged(bool value);
    void removeDuplicateFramesChanged(bool value);
    void previewQualityChanged(int value);
    void previewVolumeChanged(float value);

protected:
    // Waits for a set-up still running. A format's destructor calls it first: the set-up thread
    // calls the format's own overrides, which must not run once its part of the object is gone.
    void joinSetupThread();
    // Opens the format's receiver on an opened framework device: 0 on success. The base streams
    // nothing and answers -50.
    virtual int32_t openDevice(const std::shared_ptr<avc::AvcDevice>& device);
    // Stops the format's threads and receiver (the receiver before the threads it feeds).
    virtual void stopStreaming() {}
    // Drops the decoder, so the next frame makes one with the current settings.
    virtual void destroyDecompressionSession() {}
    virtual void setupAudioPipeline() {}
    // Monitoring audio through a preview audio graph (PreviewAudioSink), at the preview volume:
    // opened by the format's setupAudioPipeline(), closed at stop(). Without a sink factory
    // (no audio output) nothing plays.
    void openPreviewAudio(const AudioStreamBasicDescription& format);
    void closePreviewAudio();
    // Streaming thread: one buffer of the format opened.
    void playPreviewAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& format, uint64_t syncTime);
    void setNativeFrameInfo(std::shared_ptr<KTMFVideoDescription> info);
    void setVideoFrameSize(QSizeF size) { m_videoFrameSize = size; }
    avc::MessageCallback messageCallback();
    // The format's running receiver, held until stopReceiver().
    void holdReceiver(std::unique_ptr<avc::AvcReceiver> receiver);
    // Stops and releases the held receiver: no receiver callback runs after this returns.
    void stopReceiver();
    // Joins a streaming thread unless it is the calling one.
    static void joinStreamingThread(std::thread& thread);

private:
    struct CallbackGate;

    void setupDevice(const QVariantMap& attributes);
    void finishOpen(const std::shared_ptr<avc::AvcDevice>& device);
    void reportError(const QString& text);
    void registerSidebarParameters();
    void sendVcrCommand(uint8_t opcode, uint8_t operand) const;
    bool queryTransportState(uint8_t* response, uint32_t* status) const;
    void handleDeviceMessage(uint32_t message);

    OVVideoDeviceDelegate* m_sourceDelegate = nullptr;
    std::shared_ptr<CallbackGate> m_gate;
    mutable std::mutex m_mutex; // frame, descriptions, held device, name
    std::shared_ptr<KTMFVideoSampleData> m_texture;
    std::shared_ptr<KTMFVideoDescription> m_displayFrameInfo;
    std::shared_ptr<KTMFVideoDescription> m_nativeFrameInfo;
    QSizeF m_videoFrameSize;
    std::atomic<uint64_t> m_frameNumber{0};
    std::shared_ptr<avc::AvcDevice> m_captureDevice;
    mutable std::unique_ptr<avc::AvcCommandInterface> m_commandInterface;
    std::atomic<uint64_t> m_disconnectedGuid{0};
    // Settings are changed on the main thread and read by the streaming threads.
    std::atomic<float> m_previewVolume{0.1f};
    std::atomic<bool> m_onlyDecodeIFrames{false};
    std::atomic<bool> m_removeDuplicateFrames{false};
    std::atomic<bool> m_enableVideo{true};
    std::atomic<bool> m_enableAudio{true};
    std::atomic<bool> m_enableTimecode{true};
    std::atomic<uint32_t> m_previewQuality{0};
    QString m_deviceName;
    bool m_canAlterDeviceSettings = false;
    std::thread m_setupThread;
    std::mutex m_receiverMutex;
    std::unique_ptr<avc::AvcReceiver> m_receiver;
    std::mutex m_previewAudioMutex;
    std::unique_ptr<PreviewAudioSink> m_previewAudio;
    QTimer m_restoreTimer;
    QVariantMap m_restoreAttributes;
};
