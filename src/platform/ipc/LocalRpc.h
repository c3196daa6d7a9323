#pragma once
// Local RPC between processes of one user: AF_UNIX SOCK_SEQPACKET sockets in the runtime folder,
// one binary property list per datagram (IpcValue.h). Every accepted and every connected peer must
// run under this process's effective uid (SO_PEERCRED), else the socket is closed at once. Each
// connection takes only the selectors of the protocol it was given, with exactly their argument
// types; anything else is logged and dropped, and a datagram longer than the limit closes the
// connection.

#include "platform/ipc/IpcValue.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::ipc {

enum class ArgType { String, Int32, UInt32, Integer, Boolean, Dictionary, Endpoint };

// Selector -> exact argument types. A selector outside the map is refused.
using RpcProtocol = std::map<std::string, std::vector<ArgType>>;
bool conformsTo(const IpcMessage& message, const RpcProtocol& protocol);

void ipcLog(const std::string& line);

// Low-level calls; each returns -1 (and a reason) on failure. Descriptors are close-on-exec.
int listenAt(const std::string& path, std::string* error = nullptr);
int connectTo(const std::string& path, std::string* error = nullptr);
// accept() that closes and skips peers of another uid; -1 when nothing acceptable is pending
// (on a non-blocking listener; a blocking one waits for the next peer).
int acceptSameUser(int listenFd);
bool peerIsSameUser(int fd);

bool sendMessage(int fd, const IpcMessage& message);
enum class Received { Message, Closed, Invalid, Oversized };
// `buffer` is resized to hold one datagram beyond the limit, so a longer one is detected.
Received receiveMessage(int fd, std::vector<uint8_t>& buffer, IpcMessage& message);

// One connection with a reader thread that delivers accepted messages and replies in order.
// Its handlers may close it, and may even let go of its last owner: the reader holds on to what it
// reads with (the descriptor, the handlers, the pending replies) and stops once the handler
// returns. When the peer goes away the reader closes the descriptor itself, so a connection that
// is kept (filed somewhere) after its peer left holds no socket.
class RpcConnection {
public:
    using Handler = std::function<void(RpcConnection&, const IpcMessage&)>;
    using ReplyHandler = std::function<void(const IpcArray&)>;
    // Runs once when the peer goes away (EOF or error) while the connection was open.
    using ClosedHandler = std::function<void()>;

    // Takes ownership of a connected, uid-checked descriptor. start() begins reading.
    RpcConnection(int fd, RpcProtocol accepted, Handler handler, ClosedHandler closed = {});
    ~RpcConnection();
    RpcConnection(const RpcConnection&) = delete;
    RpcConnection& operator=(const RpcConnection&) = delete;

    static std::unique_ptr<RpcConnection> connect(const std::string& path, RpcProtocol accepted, Handler handler,
        ClosedHandler closed = {}, std::string* error = nullptr);

    void start();
    bool send(const std::string& selector, IpcArray args);
    // The reply is delivered on the reader thread at most once; nothing happens without one.
    bool call(const std::string& selector, IpcArray args, ReplyHandler reply);
    bool reply(int64_t seq, IpcArray args);
    // Stops reading and closes the socket; no handler runs after it returns (unless called from one,
    // when the reader stops as soon as that handler returns).
    void close();
    bool isOpen() const;
    pid_t peerPid() const { return m_peerPid; }

private:
    struct Core;
    static void readLoop(const std::shared_ptr<Core>& core, RpcConnection* owner);
    bool sendOn(const IpcMessage& message);

    pid_t m_peerPid = 0;
    std::shared_ptr<Core> m_core;
};

// A listening socket with an accept thread; each accepted same-user descriptor goes to `accepted`.
class RpcListener {
public:
    using Accepted = std::function<void(int fd)>;
    // Binds `path`; the socket file is removed again when the listener ends.
    static std::unique_ptr<RpcListener> listen(const std::string& path, Accepted accepted, std::string* error = nullptr);
    ~RpcListener();
    const std::string& path() const { return m_path; }

private:
    RpcListener(int fd, int wakeFd, std::string path, Accepted accepted);
    void acceptLoop();

    int m_fd;
    int m_wakeFd;
    std::string m_path;
    Accepted m_accepted;
    std::thread m_thread;
};

// An anonymous listener: "ep-<pid>-<random>" in the runtime folder, handed to peers by name.
class RpcEndpoint {
public:
    static std::unique_ptr<RpcEndpoint> create(RpcListener::Accepted accepted, std::string* error = nullptr);
    const std::string& name() const { return m_name; }

    // Connects to an endpoint name a peer sent; refuses any name outside the pattern.
    static std::unique_ptr<RpcConnection> connect(const std::string& name, RpcProtocol accepted,
        RpcConnection::Handler handler, RpcConnection::ClosedHandler closed = {}, std::string* error = nullptr);

private:
    std::string m_name;
    std::unique_ptr<RpcListener> m_listener;
};

} // namespace orvane::ipc
