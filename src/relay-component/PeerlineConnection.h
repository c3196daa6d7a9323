#pragma once
// The component's end of the relay: registers the host with the relay server, pairs with the
// application's relay source when the server joins them, and hands each frame over in one of two
// shared surfaces that alternate, naming the surface in a message. Pixels are copied once, into
// the surface; no pixel crosses a socket.
//
// Threads: setupConnection and sendImageDataToClient run on the host's decompression threads (a
// lock keeps bands of several decompressors in order); server messages arrive on the server
// connection's reader thread.

#include "platform/ipc/IpcValue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::ipc {
class RpcConnection;
class RpcEndpoint;
class SharedSurface;
}

namespace orvane::relay {

class PeerlineConnection : public std::enable_shared_from_this<PeerlineConnection> {
public:
    struct Options {
        // How long setupConnection waits for a connected server's answer.
        std::chrono::milliseconds replyTimeout{5000};
        // Empty: the running host's id (PEERLINE_HOST_BUNDLE_ID, else the executable name).
        std::string hostBundleID;
    };

    static std::shared_ptr<PeerlineConnection> create(Options options);
    static std::shared_ptr<PeerlineConnection> create() { return create(Options{}); }
    ~PeerlineConnection();
    PeerlineConnection(const PeerlineConnection&) = delete;
    PeerlineConnection& operator=(const PeerlineConnection&) = delete;

    // Connects to the server (never starting it), asks for the host's default format and, with an
    // answer, registers. False at once without a server, after the reply timeout with a silent one;
    // a false set-up leaves no connection open.
    bool setupConnection();

    // Copies min(length, surface size) bytes into the next surface, remaking both surfaces when the
    // length changed, and tells the paired application which surface holds the frame. Unpaired, the
    // frame only fills the surface, and the newest such frame is announced as soon as an application
    // pairs: a host that shows one still picture would otherwise show nothing until it sends again.
    void sendImageDataToClient(const void* bytes, size_t length, const ipc::IpcDict& attributes);

    // Replaces both surfaces by two of `size` bytes; false (and no surfaces) when they can't be made.
    bool setupIOSurfacesOfSize(size_t size);

    const std::string& hostBundleID() const { return m_hostBundleID; }
    ipc::IpcDict formatAttributes() const;
    size_t surfaceAllocSize() const;
    unsigned nextFrameIndex() const;
    uint32_t surfaceID(unsigned index) const;
    bool isPaired() const;

private:
    struct FormatReply {
        std::mutex mutex;
        std::condition_variable arrived;
        bool answered = false;
        ipc::IpcDict format;
    };

    explicit PeerlineConnection(Options options);
    void peerEstablished(const std::string& endpoint);
    void peerInterrupted();
    void announceHeldFrame(); // with no lock held
    std::shared_ptr<ipc::RpcConnection> currentClient() const;
    bool makeSurfaces(size_t size); // with m_framesMutex held
    void registerAgainIfServerLost();

    Options m_options;
    std::string m_hostBundleID;
    std::shared_ptr<FormatReply> m_formatReply = std::make_shared<FormatReply>();

    // Set by the server connection's reader when the server goes away (a flag of its own, so the
    // reader never has to own this object); frames then register again, at most once a second.
    std::shared_ptr<std::atomic<bool>> m_serverLost = std::make_shared<std::atomic<bool>>(false);
    std::chrono::steady_clock::time_point m_lastRegistration;

    std::mutex m_setupMutex;
    std::unique_ptr<ipc::RpcConnection> m_server;
    std::unique_ptr<ipc::RpcEndpoint> m_listener;

    mutable std::mutex m_clientMutex;
    std::shared_ptr<ipc::RpcConnection> m_client;
    std::string m_clientEndpoint;

    mutable std::mutex m_framesMutex; // the surface pair and the alternation
    std::unique_ptr<ipc::SharedSurface> m_surfaces[2];
    size_t m_surfaceAllocSize = 0;
    unsigned m_nextFrameIndex = 0;
    // The newest frame that filled a surface while nobody was paired, until it is announced.
    struct HeldFrame {
        uint32_t surfaceID;
        ipc::IpcDict attributes;
    };
    std::optional<HeldFrame> m_heldFrame;
};

} // namespace orvane::relay
