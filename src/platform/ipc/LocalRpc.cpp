#include "platform/ipc/LocalRpc.h"

#include "platform/ipc/RuntimeFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>

namespace orvane::ipc {
namespace {

bool makeAddress(const std::string& path, sockaddr_un& address, std::string* error)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        if (error)
            *error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool argMatches(const IpcValue& value, ArgType type)
{
    switch (type) {
    case ArgType::String:
        return value.string() != nullptr;
    case ArgType::Int32:
        return value.integer() && *value.integer() >= INT32_MIN && *value.integer() <= INT32_MAX;
    case ArgType::UInt32:
        return value.integer() && *value.integer() >= 0 && *value.integer() <= int64_t(UINT32_MAX);
    case ArgType::Integer:
        return value.integer() != nullptr;
    case ArgType::Boolean:
        return value.boolean() != nullptr;
    case ArgType::Dictionary:
        return value.dict() != nullptr;
    case ArgType::Endpoint:
        return value.string() && isValidEndpointName(*value.string());
    }
    return false;
}

} // namespace

void ipcLog(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool conformsTo(const IpcMessage& message, const RpcProtocol& protocol)
{
    auto it = protocol.find(message.selector);
    if (it == protocol.end() || it->second.size() != message.args.size())
        return false;
    for (size_t i = 0; i < message.args.size(); ++i)
        if (!argMatches(message.args[i], it->second[i]))
            return false;
    return true;
}

bool peerIsSameUser(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    return credentials.uid == geteuid();
}

int listenAt(const std::string& path, std::string* error)
{
    sockaddr_un address;
    if (!makeAddress(path, address, error))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

int connectTo(const std::string& path, std::string* error)
{
    sockaddr_un address;
    if (!makeAddress(path, address, error))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if (!peerIsSameUser(fd)) {
        if (error)
            *error = path + ": listener runs under another user";
        ::close(fd);
        return -1;
    }
    return fd;
}

int acceptSameUser(int listenFd)
{
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return -1; // errno as accept4 left it
        if (peerIsSameUser(fd))
            return fd;
        ipcLog("refused a connection from another user");
        ::close(fd);
    }
}

bool sendMessage(int fd, const IpcMessage& message)
{
    const std::vector<uint8_t> bytes = encodeMessage(message);
    if (bytes.empty())
        return false;
    ssize_t sent;
    do
        sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(bytes.size());
}

Received receiveMessage(int fd, std::vector<uint8_t>& buffer, IpcMessage& message)
{
    buffer.resize(kMaxMessageBytes + 1);
    ssize_t length;
    do
        length = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    while (length < 0 && errno == EINTR);
    if (length <= 0)
        return Received::Closed; // SEQPACKET has no empty datagrams of ours: 0 is EOF
    if (size_t(length) > kMaxMessageBytes)
        return Received::Oversized;
    auto decoded = decodeMessage(buffer.data(), size_t(length));
    if (!decoded)
        return Received::Invalid;
    message = std::move(*decoded);
    return Received::Message;
}

// ---- RpcConnection

// What the reader needs, shared between the connection and its reader thread: a handler that lets
// go of the connection leaves the reader with everything it still touches.
struct RpcConnection::Core {
    // Guards `fd`: no send or shutdown ever reaches a descriptor the reader closed and the system
    // handed out again.
    std::mutex fdMutex;
    int fd;
    RpcProtocol accepted;
    Handler handler;
    ClosedHandler closedHandler;
    std::atomic<bool> closed{false};
    std::mutex repliesMutex;
    std::map<int64_t, ReplyHandler> replies;
    int64_t nextSeq = 1;
    // The reader runs detached; closing waits for `reading` to drop, except on the reader itself.
    std::mutex readerMutex;
    std::condition_variable readerEnded;
    bool reading = false;
    std::thread::id readerId;

    Core(int fd, RpcProtocol accepted, Handler handler, ClosedHandler closed)
        : fd(fd), accepted(std::move(accepted)), handler(std::move(handler)), closedHandler(std::move(closed))
    {
    }
    ~Core() { closeDescriptor(); }
    void closeDescriptor()
    {
        std::lock_guard lock(fdMutex);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

RpcConnection::RpcConnection(int fd, RpcProtocol accepted, Handler handler, ClosedHandler closed)
    : m_core(std::make_shared<Core>(fd, std::move(accepted), std::move(handler), std::move(closed)))
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
        m_peerPid = credentials.pid;
    // A peer that stops reading must not stall a sender for ever.
    timeval timeout {2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

RpcConnection::~RpcConnection()
{
    close();
}

std::unique_ptr<RpcConnection> RpcConnection::connect(const std::string& path, RpcProtocol accepted, Handler handler,
    ClosedHandler closed, std::string* error)
{
    const int fd = connectTo(path, error);
    if (fd < 0)
        return nullptr;
    return std::make_unique<RpcConnection>(fd, std::move(accepted), std::move(handler), std::move(closed));
}

void RpcConnection::start()
{
    std::lock_guard lock(m_core->readerMutex);
    if (m_core->reading || m_core->closed)
        return;
    m_core->reading = true;
    // The id is set before the reader can reach a handler that closes: close() reads it under the
    // same lock, which start() holds until then.
    std::thread reader([core = m_core, this] { readLoop(core, this); });
    m_core->readerId = reader.get_id();
    reader.detach();
}

bool RpcConnection::isOpen() const
{
    return !m_core->closed.load();
}

bool RpcConnection::sendOn(const IpcMessage& message)
{
    std::lock_guard lock(m_core->fdMutex);
    return m_core->fd >= 0 && sendMessage(m_core->fd, message);
}

bool RpcConnection::send(const std::string& selector, IpcArray args)
{
    if (m_core->closed)
        return false;
    IpcMessage message;
    message.selector = selector;
    message.args = std::move(args);
    return sendOn(message);
}

bool RpcConnection::call(const std::string& selector, IpcArray args, ReplyHandler reply)
{
    if (m_core->closed)
        return false;
    IpcMessage message;
    message.selector = selector;
    message.args = std::move(args);
    {
        std::lock_guard lock(m_core->repliesMutex);
        message.seq = m_core->nextSeq++;
        m_core->replies.emplace(*message.seq, std::move(reply));
    }
    if (sendOn(message))
        return true;
    std::lock_guard lock(m_core->repliesMutex);
    m_core->replies.erase(*message.seq);
    return false;
}

bool RpcConnection::reply(int64_t seq, IpcArray args)
{
    if (m_core->closed)
        return false;
    IpcMessage message;
    message.reply = seq;
    message.args = std::move(args);
    return sendOn(message);
}

void RpcConnection::close()
{
    Core& core = *m_core;
    if (!core.closed.exchange(true)) {
        std::lock_guard lock(core.fdMutex);
        if (core.fd >= 0)
            ::shutdown(core.fd, SHUT_RDWR); // wakes the reader
    }
    std::unique_lock lock(core.readerMutex);
    if (!core.reading) {
        lock.unlock();
        core.closeDescriptor(); // never started, or the reader already ended
        return;
    }
    if (core.readerId == std::this_thread::get_id())
        return; // from a handler: the reader stops when it returns
    core.readerEnded.wait(lock, [&] { return !core.reading; });
}

void RpcConnection::readLoop(const std::shared_ptr<Core>& core, RpcConnection* owner)
{
    std::vector<uint8_t> buffer;
    for (;;) {
        IpcMessage message;
        const Received result = receiveMessage(core->fd, buffer, message);
        // Closed locally (perhaps by a handler that let go of the connection: `owner` may be gone).
        if (core->closed)
            break;
        if (result == Received::Closed || result == Received::Oversized) {
            if (result == Received::Oversized)
                ipcLog("dropped a connection that sent a message over the size limit");
            core->closed = true;
            // The socket goes first: a closed handler may take its time, and a server filing many
            // peers that left must not hold a descriptor for each.
            core->closeDescriptor();
            if (core->closedHandler)
                core->closedHandler();
            break;
        }
        if (result == Received::Invalid) {
            ipcLog("dropped a malformed message");
            continue;
        }
        if (message.reply) {
            ReplyHandler handler;
            {
                std::lock_guard lock(core->repliesMutex);
                auto it = core->replies.find(*message.reply);
                if (it != core->replies.end()) {
                    handler = std::move(it->second);
                    core->replies.erase(it); // a reply runs once; a repeated one finds nothing
                }
            }
            if (handler)
                handler(message.args);
            continue;
        }
        if (!conformsTo(message, core->accepted)) {
            ipcLog("dropped a message with a selector or arguments this connection does not take: " + message.selector);
            continue;
        }
        if (core->handler)
            core->handler(*owner, message);
    }
    // Closed here or by the peer: the socket goes now, not when the last owner lets go.
    core->closeDescriptor();
    std::lock_guard lock(core->readerMutex);
    core->reading = false;
    core->readerEnded.notify_all();
}

// ---- RpcListener

RpcListener::RpcListener(int fd, int wakeFd, std::string path, Accepted accepted)
    : m_fd(fd), m_wakeFd(wakeFd), m_path(std::move(path)), m_accepted(std::move(accepted))
{
    m_thread = std::thread([this] { acceptLoop(); });
}

std::unique_ptr<RpcListener> RpcListener::listen(const std::string& path, Accepted accepted, std::string* error)
{
    const int fd = listenAt(path, error);
    if (fd < 0)
        return nullptr;
    // Non-blocking, so that the accept loop never sits in accept() where the wake-up cannot reach it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int wakeFd = eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::close(fd);
        unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<RpcListener>(new RpcListener(fd, wakeFd, path, std::move(accepted)));
}

RpcListener::~RpcListener()
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    ::close(m_fd);
    ::close(m_wakeFd);
    unlink(m_path.c_str());
}

void RpcListener::acceptLoop()
{
    constexpr int kAcceptBackOffMs = 100;
    bool outOfDescriptors = false; // logged once per spell, not once per try
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = acceptSameUser(m_fd);
        if (fd >= 0) {
            m_accepted(fd);
            outOfDescriptors = false;
            continue;
        }
        // Out of descriptors (or kernel memory) the pending peer stays queued and the socket stays
        // readable: polling again at once would spin a core. Wait for a descriptor to be freed (a
        // peer going away closes its own), waking early only to end.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            if (!outOfDescriptors)
                ipcLog(std::string("cannot accept a connection for now: ") + std::strerror(errno));
            outOfDescriptors = true;
            pollfd wake {m_wakeFd, POLLIN, 0};
            if (poll(&wake, 1, kAcceptBackOffMs) > 0)
                return;
        }
    }
}

// ---- RpcEndpoint

std::unique_ptr<RpcEndpoint> RpcEndpoint::create(RpcListener::Accepted accepted, std::string* error)
{
    auto folder = runtimeFolder(error);
    if (!folder)
        return nullptr;
    auto endpoint = std::unique_ptr<RpcEndpoint>(new RpcEndpoint);
    endpoint->m_name = makeEndpointName();
    endpoint->m_listener = RpcListener::listen(*folder + "/" + endpoint->m_name, std::move(accepted), error);
    if (!endpoint->m_listener)
        return nullptr;
    return endpoint;
}

std::unique_ptr<RpcConnection> RpcEndpoint::connect(const std::string& name, RpcProtocol accepted,
    RpcConnection::Handler handler, RpcConnection::ClosedHandler closed, std::string* error)
{
    if (!isValidEndpointName(name)) {
        if (error)
            *error = "refused endpoint name";
        return nullptr;
    }
    auto folder = runtimeFolder(error);
    if (!folder)
        return nullptr;
    return RpcConnection::connect(*folder + "/" + name, std::move(accepted), std::move(handler), std::move(closed), error);
}

} // namespace orvane::ipc
