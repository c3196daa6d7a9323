#pragma once
// The running relay server: one per user. It takes an flock on a lock file in the runtime folder
// before binding, removes a socket left by a dead server only after a test connect is refused,
// listens on the service socket and serves each accepted same-user peer on its own reader thread.

#include "relay-server/FormatStore.h"
#include "relay-server/PeerlineServer.h"

#include "platform/ipc/LocalRpc.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::relay {

class ServerConnection;

class RelayServerRunner {
public:
    enum class StartError { None, AlreadyRunning, Failed };
    static std::unique_ptr<RelayServerRunner> start(FormatStore& formats, StartError* status, std::string* error = nullptr);
    ~RelayServerRunner();

    PeerlineServer& server() { return m_server; }

private:
    RelayServerRunner(FormatStore& formats, int lockFd);
    void accepted(int fd);

    PeerlineServer m_server;
    int m_lockFd;
    std::mutex m_connectionsMutex;
    // Every live connection, and closed ones until no table files them any more: connections are
    // only destroyed here, on the accept thread, never on their own reader thread.
    std::list<std::shared_ptr<ServerConnection>> m_connections;
    std::unique_ptr<ipc::RpcListener> m_listener;
};

} // namespace orvane::relay
