#include "relay-component/PeerlineConnection.h"

#include "platform/ipc/LocalRpc.h"
#include "platform/ipc/PeerlineProtocol.h"
#include "platform/ipc/RuntimeFolder.h"
#include "platform/ipc/SharedSurface.h"
#include "relay-component/HostBundleId.h"

#include <unistd.h>

#include <utility>

namespace orvane::relay {

namespace peerline = ipc::peerline;

namespace {
// Bands retry a failed set-up one after another: "no server" is logged once until one succeeds.
std::atomic<bool> gNoServerReported{false};
}

std::shared_ptr<PeerlineConnection> PeerlineConnection::create(Options options)
{
    return std::shared_ptr<PeerlineConnection>(new PeerlineConnection(std::move(options)));
}

PeerlineConnection::PeerlineConnection(Options options)
    : m_options(std::move(options))
    , m_hostBundleID(m_options.hostBundleID.empty() ? currentHostBundleId() : remapHostBundleId(m_options.hostBundleID))
{
}

PeerlineConnection::~PeerlineConnection()
{
    // The server connection first: its reader may still deliver a pairing that touches the client.
    if (m_server)
        m_server->close();
    std::shared_ptr<ipc::RpcConnection> client;
    {
        std::lock_guard lock(m_clientMutex);
        client = std::move(m_client);
    }
    if (client)
        client->close();
}

bool PeerlineConnection::setupConnection()
{
    // Shared memory outlives a host that crashed: its surfaces are swept once per process.
    static std::once_flag swept;
    std::call_once(swept, [] { ipc::removeOrphanedSurfaces(); });
    std::lock_guard setupLock(m_setupMutex);
    m_lastRegistration = std::chrono::steady_clock::now();
    std::string error;
    auto path = ipc::serviceSocketPath(peerline::kServiceName, &error);
    // Messages from the server reach this object only while something still owns it: a pairing
    // that arrives while the host releases the connection finds nothing to pair.
    std::weak_ptr<PeerlineConnection> weakSelf = weak_from_this();
    std::unique_ptr<ipc::RpcConnection> server;
    if (path) {
        server = ipc::RpcConnection::connect(*path, peerline::peerConnectionProtocol(),
            [weakSelf](ipc::RpcConnection&, const ipc::IpcMessage& message) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                if (message.selector == peerline::kPeerEstablished)
                    self->peerEstablished(*message.args[0].string());
                else if (message.selector == peerline::kPeerInterrupted)
                    self->peerInterrupted();
            },
            [lost = m_serverLost] { *lost = true; }, &error);
    }
    if (!server) {
        // The component never starts the server: without its socket there is nobody to wait for.
        // Every band tries again, so the line is written once until a set-up succeeds.
        if (!gNoServerReported.exchange(true))
            ipc::ipcLog("Failed to connect to login item: " + error);
        return false;
    }
    server->start();

    // The reply may come after this call gave up; it then lands in the shared record, never in
    // freed memory.
    auto reply = m_formatReply;
    const bool asked = server->call(peerline::kGetDefaultFormat, {ipc::IpcValue(m_hostBundleID)},
        [reply](const ipc::IpcArray& args) {
            std::lock_guard lock(reply->mutex);
            if (!args.empty() && args[0].dict())
                reply->format = *args[0].dict();
            reply->answered = true;
            reply->arrived.notify_all();
        });
    if (!asked) {
        ipc::ipcLog("Failed to communicate with peerline server: the request could not be sent");
        server->close();
        return false;
    }
    bool answered;
    {
        std::unique_lock lock(reply->mutex);
        answered = reply->arrived.wait_for(lock, m_options.replyTimeout, [&] { return reply->answered; });
    }
    if (!answered) {
        ipc::ipcLog("Didn't get reply from peerline server");
        server->close(); // a failed set-up must not leave a connection behind for every retried band
        return false;
    }

    // The listener only gives the server an endpoint to file; nobody is meant to connect to it.
    auto listener = ipc::RpcEndpoint::create([](int fd) { ::close(fd); }, &error);
    if (!listener || !server->send(peerline::kInitializeFromComponent, {ipc::IpcValue(listener->name()), ipc::IpcValue(m_hostBundleID)})) {
        ipc::ipcLog("Failed to communicate with peerline server: " + (listener ? std::string("send failed") : error));
        server->close();
        return false;
    }
    if (m_server)
        m_server->close();
    m_server = std::move(server);
    m_listener = std::move(listener);
    *m_serverLost = false;
    gNoServerReported = false;
    return true;
}

void PeerlineConnection::peerEstablished(const std::string& endpoint)
{
    ipc::ipcLog("connection to p2p server endpoint completed: " + endpoint);
    {
        // The server joins again whenever either side registers anew; the same application still
        // connected keeps its connection, so frames already on their way are not cut off.
        std::lock_guard lock(m_clientMutex);
        if (m_client && m_client->isOpen() && m_clientEndpoint == endpoint)
            return;
    }
    std::string error;
    std::shared_ptr<ipc::RpcConnection> client = ipc::RpcEndpoint::connect(endpoint, {}, {}, {}, &error);
    if (!client) {
        ipc::ipcLog("Failed to connect to client endpoint: " + error);
        return;
    }
    // The application going away ends the pairing; frames keep filling the surfaces unsent. The
    // closed connection stays owned here until the next pairing replaces it.
    client->start();
    std::shared_ptr<ipc::RpcConnection> replaced;
    {
        std::lock_guard lock(m_clientMutex);
        replaced = std::exchange(m_client, std::move(client));
        m_clientEndpoint = endpoint;
    }
    if (replaced)
        replaced->close();
    announceHeldFrame();
}

void PeerlineConnection::announceHeldFrame()
{
    // Under the frames lock, so the held surface is not refilled before its message is sent; a
    // frame that arrives meanwhile waits and is announced after it, in order.
    std::lock_guard lock(m_framesMutex);
    if (!m_heldFrame)
        return;
    if (auto client = currentClient()) {
        client->send(peerline::kDisplayFrame, peerline::displayFrameArgs(m_heldFrame->surfaceID, std::move(m_heldFrame->attributes)));
        m_heldFrame.reset();
    }
}

void PeerlineConnection::peerInterrupted()
{
    ipc::ipcLog("connection to p2p server endpoint interrupted");
    std::shared_ptr<ipc::RpcConnection> dropped;
    {
        std::lock_guard lock(m_clientMutex);
        dropped = std::move(m_client);
    }
    if (dropped)
        dropped->close();
}

std::shared_ptr<ipc::RpcConnection> PeerlineConnection::currentClient() const
{
    std::lock_guard lock(m_clientMutex);
    if (m_client && m_client->isOpen())
        return m_client;
    return nullptr;
}

bool PeerlineConnection::isPaired() const
{
    return currentClient() != nullptr;
}

bool PeerlineConnection::setupIOSurfacesOfSize(size_t size)
{
    std::lock_guard lock(m_framesMutex);
    return makeSurfaces(size);
}

bool PeerlineConnection::makeSurfaces(size_t size)
{
    m_surfaces[0].reset();
    m_surfaces[1].reset();
    m_surfaceAllocSize = 0;
    m_heldFrame.reset(); // its surface is gone
    std::string error;
    auto first = ipc::SharedSurface::create(size, &error);
    auto second = first ? ipc::SharedSurface::create(size, &error) : nullptr;
    if (!second) {
        ipc::ipcLog("Failed to make the relay's shared surfaces: " + error);
        return false;
    }
    m_surfaces[0] = std::move(first);
    m_surfaces[1] = std::move(second);
    m_surfaceAllocSize = size;
    return true;
}

void PeerlineConnection::sendImageDataToClient(const void* bytes, size_t length, const ipc::IpcDict& attributes)
{
    {
        // One band at a time, whichever decompressor thread it comes from: the alternation and the
        // surface pair must not interleave.
        std::lock_guard lock(m_framesMutex);
        if ((length != m_surfaceAllocSize || !m_surfaces[0]) && !makeSurfaces(length))
            return; // dropped without touching a surface; the next frame tries again
        ipc::SharedSurface& surface = *m_surfaces[m_nextFrameIndex];
        surface.write(bytes, length);
        ipc::IpcDict withHost = attributes;
        withHost[peerline::kHostBundleID] = ipc::IpcValue(m_hostBundleID);
        withHost[peerline::kSurfaceWriteCount] = ipc::IpcValue(surface.lastWriteCount());
        if (auto client = currentClient()) {
            client->send(peerline::kDisplayFrame, peerline::displayFrameArgs(surface.id(), std::move(withHost)));
            m_heldFrame.reset();
        } else {
            m_heldFrame = HeldFrame {surface.id(), std::move(withHost)};
        }
        m_nextFrameIndex ^= 1u;
    }
    registerAgainIfServerLost();
}

// A paired application keeps receiving while the server is gone, but a later pairing needs this
// host filed with the server the application starts again. No server socket costs nothing: the
// attempt answers at once.
void PeerlineConnection::registerAgainIfServerLost()
{
    if (!*m_serverLost)
        return;
    {
        std::lock_guard setupLock(m_setupMutex);
        if (std::chrono::steady_clock::now() - m_lastRegistration < std::chrono::seconds(1))
            return;
    }
    setupConnection();
}

ipc::IpcDict PeerlineConnection::formatAttributes() const
{
    std::lock_guard lock(m_formatReply->mutex);
    return m_formatReply->format;
}

size_t PeerlineConnection::surfaceAllocSize() const
{
    std::lock_guard lock(m_framesMutex);
    return m_surfaceAllocSize;
}

unsigned PeerlineConnection::nextFrameIndex() const
{
    std::lock_guard lock(m_framesMutex);
    return m_nextFrameIndex;
}

uint32_t PeerlineConnection::surfaceID(unsigned index) const
{
    std::lock_guard lock(m_framesMutex);
    return index < 2 && m_surfaces[index] ? m_surfaces[index]->id() : 0;
}

} // namespace orvane::relay
