#pragma once
// The rendezvous of the relay: the component and the application's relay source of one host each
// register an endpoint; when both are filed the server hands each the other's endpoint, the client
// first. Entries stay filed after a join. An interrupted peer keeps its entry without an endpoint,
// and the next join for its host drops it. Both tables change under one lock, and nothing is sent
// while it is held.

#include "relay-server/FormatStore.h"

#include "platform/ipc/IpcValue.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::relay {

// One peer's connection to the server, as the join table sees it.
class ServerPeer {
public:
    virtual ~ServerPeer() = default;
    // Sends connectionToPeerEstablishedWithEndpoint: with the other peer's endpoint.
    virtual void peerEstablished(const std::string& endpoint) = 0;

    void setEndpoint(std::string endpoint);
    void clearEndpoint();
    std::string endpoint() const; // empty when none

private:
    mutable std::mutex m_mutex;
    std::string m_endpoint;
};

class PeerlineServer {
public:
    explicit PeerlineServer(FormatStore& formats) : m_formats(formats) {}

    void registerComponent(const std::shared_ptr<ServerPeer>& peer, const std::string& endpoint, const std::string& hostId);
    void registerClient(const std::shared_ptr<ServerPeer>& peer, const std::string& endpoint, const std::string& hostId);
    // Clears the peer's endpoint; its entries stay filed.
    void connectionInterrupted(ServerPeer& peer);

    void setDefaultFormat(const ipc::IpcDict& format, const std::string& hostId);
    // The stored format, else the built-in one (also for an empty host id).
    ipc::IpcDict defaultFormat(const std::string& hostId) const;

    size_t clientCount() const;
    size_t componentCount() const;

private:
    using Table = std::map<std::string, std::shared_ptr<ServerPeer>>;
    void registerIn(Table& table, const std::shared_ptr<ServerPeer>& peer, const std::string& endpoint,
        const std::string& hostId);

    FormatStore& m_formats;
    mutable std::mutex m_mutex;
    Table m_clients;
    Table m_components;
};

} // namespace orvane::relay
