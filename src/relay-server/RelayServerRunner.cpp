/*
 * Runs the one server instance and carries messages between its sockets and the PeerlineServer.
 * start takes the lock file, clears a dead socket and then listens; accepted wraps each new
 * descriptor in a ServerConnection, lists it and starts it. The connection's handle dispatches
 * messages by selector, and closed clears the endpoint and then cleans up after the peer's
 * process. The join tables share ownership of connections with the runner's list, so a closed
 * connection is swept out by a later accept, once the list is its only owner.
 */
#include "relay-server/RelayServerRunner.h"

#include "platform/ipc/PeerlineProtocol.h"
#include "platform/ipc/RuntimeFolder.h"
#include "platform/ipc/SharedSurface.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::relay {

using namespace orvane::ipc;

// One accepted peer: its messages go to the join table and the format store.
class ServerConnection : public ServerPeer, public std::enable_shared_from_this<ServerConnection> {
public:
    ServerConnection(PeerlineServer& server, int fd)
        : m_server(server)
        , m_rpc(fd, peerline::serverProtocol(),
              [this](RpcConnection& from, const IpcMessage& message) { handle(from, message); },
              [this] { closed(); })
    {
    }
    // Separate from the constructor because handle uses shared_from_this, which throws until a
    // shared_ptr owns the object; accepted calls this after make_shared has returned.
    void start() { m_rpc.start(); }
    bool isOpen() const { return m_rpc.isOpen(); }
    void close() { m_rpc.close(); }

    // Called from registerIn by whichever peer completed the pair, so it can write to a connection
    // other than the one whose message is being handled. A failed send is logged and both entries
    // stay filed.
    void peerEstablished(const std::string& endpoint) override
    {
        if (!m_rpc.send(peerline::kPeerEstablished, {IpcValue(endpoint)}))
            ipcLog("Failed to query Peerline connection: " + std::string(std::strerror(errno)));
    }

private:
    // Argument positions and kinds must stay in step with serverProtocol(). A format request is
    // answered only when it carries a sequence number, since the reply is matched by it; an
    // unknown selector is ignored.
    void handle(RpcConnection& from, const IpcMessage& message)
    {
        const std::string& selector = message.selector;
        if (selector == peerline::kInitializeFromComponent)
            m_server.registerComponent(shared_from_this(), *message.args[0].string(), *message.args[1].string());
        else if (selector == peerline::kInitializeFromClient)
            m_server.registerClient(shared_from_this(), *message.args[0].string(), *message.args[1].string());
        else if (selector == peerline::kSetDefaultFormat)
            m_server.setDefaultFormat(*message.args[0].dict(), *message.args[1].string());
        else if (selector == peerline::kGetDefaultFormat && message.seq)
            from.reply(*message.seq, {IpcValue(m_server.defaultFormat(*message.args[0].string()))});
    }

    void closed()
    {
        // Comes before the wait below, so that a join during those 250 ms does not hand out the
        // endpoint of a closed connection.
        m_server.connectionInterrupted(*this);
        // A host that died leaves its surfaces behind: shm outlives its creator. A dying process
        // closes its sockets before it has exited, so give it a moment to finish dying.
        const pid_t pid = m_rpc.peerPid();
        if (pid <= 0)
            return;
        // A pidfd becomes readable when its process exits, so the poll ends at the exit or after
        // 250 ms, whichever is first. If no pidfd can be opened, for instance because the process
        // is already gone, cleanup follows at once.
        const int pidFd = int(syscall(SYS_pidfd_open, pid, 0));
        if (pidFd >= 0) {
            pollfd exited {pidFd, POLLIN, 0};
            poll(&exited, 1, 250);
            ::close(pidFd);
        }
        removeOrphanedSurfaces(pid);
    }

    PeerlineServer& m_server;
    RpcConnection m_rpc;
};

RelayServerRunner::RelayServerRunner(FormatStore& formats, int lockFd) : m_server(formats), m_lockFd(lockFd) {}

// Returns null on failure, with the reason in status, which must not be null; error may be.
// AlreadyRunning is kept apart from Failed because main exits with 0 for it and with 1 otherwise.
std::unique_ptr<RelayServerRunner> RelayServerRunner::start(FormatStore& formats, StartError* status, std::string* error)
{
    *status = StartError::Failed;
    auto socketPath = serviceSocketPath(peerline::kServiceName, error);
    if (!socketPath)
        return nullptr;
    const std::string lockPath = *socketPath + ".lock";
    // O_CLOEXEC keeps the descriptor, and with it the lock, from passing to an executed program;
    // O_NOFOLLOW makes the open fail if the path is a symbolic link.
    const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        if (error)
            *error = lockPath + ": " + std::strerror(errno);
        return nullptr;
    }
    // The kernel drops an flock when its holder dies, so a crashed server leaves a lock file but
    // no lock. LOCK_NB makes a second server give up instead of waiting.
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd);
        *status = StartError::AlreadyRunning;
        if (error)
            *error = "another relay server runs for this user";
        return nullptr;
    }
    // Holding the lock, a socket file can only be a dead server's; still, remove it only when
    // nothing answers on it.
    if (access(socketPath->c_str(), F_OK) == 0) {
        std::string ignored;
        const int probe = connectTo(*socketPath, &ignored);
        if (probe >= 0) {
            close(probe);
            close(lockFd);
            *status = StartError::AlreadyRunning;
            if (error)
                *error = "a relay server answers on " + *socketPath;
            return nullptr;
        }
        // Refused means the socket file exists but nobody listens on it. Any other error leaves
        // the file alone. errno still has to be the one from connectTo, so no call may come
        // between.
        if (errno == ECONNREFUSED)
            unlink(socketPath->c_str());
    }
    // Plain new, because make_unique cannot reach the private constructor. From here the runner
    // owns lockFd, and the failure return below closes it through the destructor.
    auto runner = std::unique_ptr<RelayServerRunner>(new RelayServerRunner(formats, lockFd));
    RelayServerRunner* self = runner.get();
    runner->m_listener = RpcListener::listen(*socketPath, [self](int fd) { self->accepted(fd); }, error);
    if (!runner->m_listener)
        return nullptr;
    *status = StartError::None;
    return runner;
}

RelayServerRunner::~RelayServerRunner()
{
    m_listener.reset(); // no more accepts
    std::list<std::shared_ptr<ServerConnection>> ending;
    {
        // With the listener gone nothing adds to the list, so the swap takes the final set; the
        // connections are then closed without holding the mutex.
        std::lock_guard lock(m_connectionsMutex);
        ending.swap(m_connections);
    }
    for (auto& connection : ending)
        connection->close();
    // Released last, after the listener is down. The lock file stays on disk: if it were removed,
    // one process could hold a lock on the old file while another locks a new one of the same
    // name.
    close(m_lockFd);
}

void RelayServerRunner::accepted(int fd)
{
    auto connection = std::make_shared<ServerConnection>(m_server, fd);
    // Outside the lock's scope, so swept connections are destroyed after the mutex is released.
    // Splicing moves the list node without touching the use count, and it++ steps on before the
    // node leaves. An interrupted client still filed in a table has a count of at least 2 and
    // stays.
    std::list<std::shared_ptr<ServerConnection>> finished;
    {
        std::lock_guard lock(m_connectionsMutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // Closed and filed nowhere: its reader has ended, so it can go.
            if (!(*it)->isOpen() && it->use_count() == 1)
                finished.splice(finished.end(), m_connections, it++);
            else
                ++it;
        }
        m_connections.push_back(connection);
    }
    connection->start();
}

} // namespace orvane::relay
