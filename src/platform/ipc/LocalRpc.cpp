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
            return -1;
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

RpcConnection::RpcConnection(int fd, RpcProtocol accepted, Handler handler, ClosedHandler closed)
    : m_fd(fd), m_accepted(std::move(accepted)), m_handler(std::move(handler)), m_closedHandler(std::move(closed))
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
    if (m_reader.joinable())
        m_reader.detach(); // only when the last owner let go from inside a handler
    ::close(m_fd);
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
    m_reader = std::thread([this] { readLoop(); });
}

bool RpcConnection::send(const std::string& selector, IpcArray args)
{
    if (m_closed)
        return false;
    IpcMessage message;
    message.selector = selector;
    message.args = std::move(args);
    return sendMessage(m_fd, message);
}

bool RpcConnection::call(const std::string& selector, IpcArray args, ReplyHandler reply)
{
    if (m_closed)
        return false;
    IpcMessage message;
    message.selector = selector;
    message.args = std::move(args);
    {
        std::lock_guard lock(m_repliesMutex);
        message.seq = m_nextSeq++;
        m_replies.emplace(*message.seq, std::move(reply));
    }
    if (sendMessage(m_fd, message))
        return true;
    std::lock_guard lock(m_repliesMutex);
    m_replies.erase(*message.seq);
    return false;
}

bool RpcConnection::reply(int64_t seq, IpcArray args)
{
    if (m_closed)
        return false;
    IpcMessage message;
    message.reply = seq;
    message.args = std::move(args);
    return sendMessage(m_fd, message);
}

void RpcConnection::close()
{
    if (!m_closed.exchange(true))
        ::shutdown(m_fd, SHUT_RDWR); // wakes the reader
    // Two threads may close at once; only one of them joins.
    std::lock_guard lock(m_joinMutex);
    if (m_reader.joinable() && m_reader.get_id() != std::this_thread::get_id())
        m_reader.join();
}

void RpcConnection::readLoop()
{
    std::vector<uint8_t> buffer;
    for (;;) {
        IpcMessage message;
        const Received result = receiveMessage(m_fd, buffer, message);
        if (m_closed)
            return; // closed locally: no handler runs any more
        if (result == Received::Closed || result == Received::Oversized) {
            if (result == Received::Oversized)
                ipcLog("dropped a connection that sent a message over the size limit");
            m_closed = true;
            ::shutdown(m_fd, SHUT_RDWR);
            if (m_closedHandler)
                m_closedHandler();
            return;
        }
        if (result == Received::Invalid) {
            ipcLog("dropped a malformed message");
            continue;
        }
        if (message.reply) {
            ReplyHandler handler;
            {
                std::lock_guard lock(m_repliesMutex);
                auto it = m_replies.find(*message.reply);
                if (it != m_replies.end()) {
                    handler = std::move(it->second);
                    m_replies.erase(it); // a reply runs once; a repeated one finds nothing
                }
            }
            if (handler)
                handler(message.args);
            continue;
        }
        if (!conformsTo(message, m_accepted)) {
            ipcLog("dropped a message with a selector or arguments this connection does not take: " + message.selector);
            continue;
        }
        if (m_handler)
            m_handler(*this, message);
    }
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
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const int fd = acceptSameUser(m_fd);
            if (fd >= 0)
                m_accepted(fd);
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
