/*
 * Pairs the two sides of a host by filing each registration in one of two tables and telling both
 * once each side has an endpoint. Both register methods funnel into registerIn, which checks,
 * files and joins under the table mutex and sends only after releasing it. Each peer's endpoint
 * has its own mutex, which a join takes while holding the table mutex, so code holding a peer's
 * mutex must not reach for the tables. Default formats bypass the tables and go straight to the
 * FormatStore.
 */
#include "relay-server/PeerlineServer.h"

#include "platform/ipc/LocalRpc.h"
#include "platform/ipc/PeerlineProtocol.h"

namespace orvane::relay {

void ServerPeer::setEndpoint(std::string endpoint)
{
    std::lock_guard lock(m_mutex);
    m_endpoint = std::move(endpoint);
}

void ServerPeer::clearEndpoint()
{
    std::lock_guard lock(m_mutex);
    m_endpoint.clear();
}

std::string ServerPeer::endpoint() const
{
    std::lock_guard lock(m_mutex);
    return m_endpoint;
}

void PeerlineServer::registerComponent(const std::shared_ptr<ServerPeer>& peer, const std::string& endpoint,
    const std::string& hostId)
{
    ipc::ipcLog("received connection from component");
    registerIn(m_components, peer, endpoint, hostId);
}

void PeerlineServer::registerClient(const std::shared_ptr<ServerPeer>& peer, const std::string& endpoint,
    const std::string& hostId)
{
    ipc::ipcLog("received connection from client");
    registerIn(m_clients, peer, endpoint, hostId);
}

void PeerlineServer::registerIn(Table& table, const std::shared_ptr<ServerPeer>& peer, const std::string& endpoint,
    const std::string& hostId)
{
    // A refused registration leaves both tables and the peer's endpoint untouched; the peer gets
    // no answer, only the log records it.
    if (hostId.empty() || !ipc::peerline::isAcceptableHostId(hostId)) {
        ipc::ipcLog("refused a registration without a usable host id");
        return;
    }
    // Entries taken out of the tables are moved into these, declared outside the lock's scope so
    // that a peer losing its last reference is destroyed with m_mutex already free.
    std::shared_ptr<ServerPeer> replaced, droppedClient, droppedComponent;
    std::shared_ptr<ServerPeer> client, component;
    std::string clientEndpoint, componentEndpoint;
    {
        std::lock_guard lock(m_mutex);
        auto it = table.find(hostId);
        // The cap is per table and counts distinct hosts, so a host already filed can still
        // register again when the table is full.
        if (it == table.end() && table.size() >= ipc::peerline::kMaxHosts) {
            ipc::ipcLog("refused a registration: too many hosts");
            return;
        }
        peer->setEndpoint(endpoint);
        if (it != table.end()) {
            replaced = std::move(it->second); // released after the lock, like everything else
            it->second = peer;
        } else {
            table.emplace(hostId, peer);
        }

        // The join: both sides filed, each with an endpoint, else the side without one is dropped.
        auto clientIt = m_clients.find(hostId);
        auto componentIt = m_components.find(hostId);
        if (clientIt == m_clients.end() || componentIt == m_components.end())
            return;
        // Copies, so an interruption after the lock is released cannot change the strings being
        // sent.
        clientEndpoint = clientIt->second->endpoint();
        componentEndpoint = componentIt->second->endpoint();
        // If the client was interrupted and the component now registers, the client's endpoint is
        // empty: its entry goes and the component waits for a new client. The client is tested
        // first, so with both empty only the client is dropped.
        if (clientEndpoint.empty()) {
            droppedClient = std::move(clientIt->second);
            m_clients.erase(clientIt);
            return;
        }
        if (componentEndpoint.empty()) {
            droppedComponent = std::move(componentIt->second);
            m_components.erase(componentIt);
            return;
        }
        // These references keep both peers alive through the sends, even if another registration
        // replaces their entries meanwhile.
        client = clientIt->second;
        component = componentIt->second;
    }
    // Sent outside the lock, the client first.
    client->peerEstablished(componentEndpoint);
    component->peerEstablished(clientEndpoint);
}

void PeerlineServer::connectionInterrupted(ServerPeer& peer)
{
    // Needs only the peer's own mutex. If a newer peer has already taken over the host's entry,
    // that one keeps its endpoint.
    peer.clearEndpoint();
    ipc::ipcLog("connection to Peerline server severed");
}

void PeerlineServer::setDefaultFormat(const ipc::IpcDict& format, const std::string& hostId)
{
    if (hostId.empty() || !m_formats.setFormat(hostId, format))
        ipc::ipcLog("refused a default format: host id or format too large, or too many hosts");
}

ipc::IpcDict PeerlineServer::defaultFormat(const std::string& hostId) const
{
    if (!hostId.empty()) {
        if (auto stored = m_formats.format(hostId))
            return *stored;
    }
    return ipc::peerline::builtInFormat();
}

size_t PeerlineServer::clientCount() const
{
    std::lock_guard lock(m_mutex);
    return m_clients.size();
}

size_t PeerlineServer::componentCount() const
{
    std::lock_guard lock(m_mutex);
    return m_components.size();
}

} // namespace orvane::relay
