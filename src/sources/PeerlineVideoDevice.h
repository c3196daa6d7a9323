#pragma once
// The relay source: receives a host editor's viewer frames through the relay. It registers with
// the relay server for one host, listens for the host's relay component, and turns each frame the
// component names (a shared surface and its attributes) into a pooled sample for the source. The
// sidebar's format choice goes to the server as the host's default format, and a host that sends
// something else shows "Host needs restart" until it sends what was chosen.
//
// Threads: set-up, the sidebar and the format properties live on the main thread; the server's
// reply is applied there too. Frames arrive on the component connection's reader thread and run
// the source's frame road on it, one connection (and so one frame) at a time.

#include "foundation/KTMFVideoSampleSource.h"
#include "foundation/KTRecycledBlocks.h"
#include "platform/ipc/IpcValue.h"
#include "platform/ipc/SharedSurface.h"
#include "sources/NewestFrame.h"
#include "sources/PeerlineFrameRules.h"
#include "sources/OVVideoDevice.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::ipc {
class RpcConnection;
class RpcEndpoint;
}

class PeerlineVideoDevice : public OVVideoDevice {
    Q_OBJECT
    Q_PROPERTY(uint selectedVideoFormat READ selectedVideoFormat WRITE setSelectedVideoFormat NOTIFY selectedVideoFormatChanged)
    Q_PROPERTY(int selectedVideoFrameSize READ selectedVideoFrameSize WRITE setSelectedVideoFrameSize NOTIFY
                   selectedVideoFrameSizeChanged)
    Q_PROPERTY(int selectedColorSpace READ selectedColorSpace WRITE setSelectedColorSpace NOTIFY selectedColorSpaceChanged)
    Q_PROPERTY(int deckControlFrameRate READ deckControlFrameRate WRITE setDeckControlFrameRate NOTIFY
                   deckControlFrameRateChanged)

public:
    static inline const char* const kClassName = "PeerlineVideoDevice";
    static inline const char* const kBundleIDKey = "bundleID";

    explicit PeerlineVideoDevice(QObject* parent = nullptr);
    ~PeerlineVideoDevice() override;

    // The class side: version 2, a blank menu title, one entry per supported host.
    static OVVideoDevicePlugin plugin();
    // Called as each relay device is made on the main thread: the application checks there that
    // the relay component the hosts send through is installed and current (and offers it).
    static void setCreationCheck(std::function<void()> check);

    QString hostBundleID() const;
    void setHostBundleID(const QString& hostId);
    bool hostSupportsFormatSelection() const;
    bool hostSupportsFramesizeSelection() const;

    uint selectedVideoFormat() const { return m_selectedVideoFormat; }
    void setSelectedVideoFormat(uint value);
    int selectedVideoFrameSize() const { return m_selectedVideoFrameSize; }
    void setSelectedVideoFrameSize(int value);
    int selectedColorSpace() const { return m_selectedColorSpace; }
    void setSelectedColorSpace(int value);
    int32_t deckControlFrameRate() const override { return m_deckControlFrameRate; }
    void setDeckControlFrameRate(int value);

    // Registered with the relay server (set-up reached it), and the server's process.
    bool isConnectedToServer() const;
    pid_t relayServerPid() const;
    uint64_t framecount() const { return m_framecount; }

    // OVVideoDevice
    QString deviceClassName() const override { return QString::fromLatin1(kClassName); }
    void setupAsyncWithAttributes(const QVariantMap& attributes) override;
    bool setupAsyncStatus() const override { return true; }
    void stop() override {} // the relay stays connected while the source exists
    OVVideoDeviceDelegate* sourceDelegate() const override;
    void setSourceDelegate(OVVideoDeviceDelegate* delegate) override;
    bool getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                         std::shared_ptr<KTMFVideoDescription>* metaData) const override;
    QSizeF videoFrameSize() const override;
    bool isRecordable() const override { return false; }
    bool enableAudio() const override { return false; }
    void setEnableAudio(bool) override {}
    bool enableVideo() const override { return m_enableVideo; }
    void setEnableVideo(bool value) override;
    bool enableTimecode() const override { return false; }
    void setEnableTimecode(bool) override {}
    bool canProvideLockToCameraRecordInfo() const override { return false; }
    int32_t shouldBeRecording() const override { return 0; }
    bool canAlterDeviceSettings() const override { return m_canAlterDeviceSettings; }
    void setCanAlterDeviceSettings(bool value) override;
    QString deviceName() const override { return m_deviceName; }
    void setDeviceName(const QString& name) override;
    std::shared_ptr<KTMFVideoDescription> getNativeFormat() const override;
    std::shared_ptr<KTMFVideoDescription> getDisplayFormat() const override { return getNativeFormat(); }
    bool hasDeckControl() const override { return false; }
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

signals:
    void selectedVideoFormatChanged();
    void selectedVideoFrameSizeChanged();
    void selectedColorSpaceChanged();
    void deckControlFrameRateChanged();

private:
    static std::function<void()>& creationCheck();
    void setupConnection();
    bool registerWithServer();
    void closeConnections();
    void serverWentAway();
    void retryRegistration();
    void applyDefaultFormat(const orvane::ipc::IpcDict& format);
    void syncFormatSettingsToPeerlineServer();
    void componentConnected(int fd);
    void displayFrame(uint32_t surfaceID, const orvane::ipc::IpcDict& attributes);
    std::shared_ptr<KTMFVideoDescription> describeFrame(const PeerlineFrameRules::RelayedFrame& frame, size_t allocationSize);
    void deliverFrame(const KTMFVideoSampleDataRef& sample, const std::shared_ptr<KTMFVideoDescription>& info);
    void setHostNeedsRestart(bool needsRestart);
    void logDroppedFrame(const QString& why);
    void registerSidebarParameters();

    QString m_deviceName;
    bool m_enableVideo = true;
    bool m_canAlterDeviceSettings = true;
    std::atomic<uint32_t> m_selectedVideoFormat;
    std::atomic<int32_t> m_selectedVideoFrameSize;
    std::atomic<int32_t> m_selectedColorSpace{2};
    std::atomic<int32_t> m_deckControlFrameRate{5};

    mutable std::mutex m_hostMutex;
    std::string m_hostBundleID;

    // The server connection and the listener the component connects to; main thread only.
    std::unique_ptr<orvane::ipc::RpcConnection> m_server;
    std::unique_ptr<orvane::ipc::RpcEndpoint> m_listener;
    int m_reconnectTries = 0;

    // The component's connection: one at a time, replaced by the next one accepted.
    std::mutex m_componentMutex;
    std::unique_ptr<orvane::ipc::RpcConnection> m_component;

    // The frame thread's own.
    orvane::ipc::SurfaceCache m_surfaces;
    KTMFVideoSampleSource m_videoSampleSource;
    const std::shared_ptr<KTRecycledBlocks> m_descriptionBlocks = std::make_shared<KTRecycledBlocks>();
    KTMFImageDescription::Ptr m_imageDescription;
    std::atomic<uint64_t> m_framecount{0};
    bool m_hostNeedsRestart = false;
    QString m_lastDropReason;

    mutable std::mutex m_delegateMutex; // a source set or taken away never sees a frame after it is gone
    OVVideoDeviceDelegate* m_sourceDelegate = nullptr;
    NewestFrame m_newestFrame;
    std::atomic<int32_t> m_boundsWidth{0};
    std::atomic<int32_t> m_boundsHeight{0};
};
