/*
 * Runs real sockets inside one process to check message filtering, replies, closing, endpoints and
 * the peer's uid check. Recorder plays the server: its listener wraps an accepted descriptor in an
 * RpcConnection, whose handlers store messages and count closings under one mutex. Those handlers
 * run on other threads, so tests poll with waitUntil before they look at the results. A
 * FreshRuntimeDir comes first in the tests because socket paths are derived from XDG_RUNTIME_DIR;
 * declared first, it is also destroyed last, after the sockets inside it.
 */
#include "platform/ipc/LocalRpc.h"
#include "platform/ipc/RuntimeFolder.h"

#include "FreshRuntimeDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

using namespace orvane::ipc;
using orvane::test::FreshRuntimeDir;
using orvane::test::waitUntil;

namespace {

// Maps a selector to the exact list of argument types the server end accepts for it. The clients
// below pass an empty protocol instead, as they only send messages and take replies.
const RpcProtocol kTestProtocol = {
    {"note:", {ArgType::String}},
    {"frame:surface:", {ArgType::Int32, ArgType::UInt32}},
    {"ask:", {ArgType::String}},
    {"peer:", {ArgType::Endpoint}},
};

// A server end: accepts connections and records what arrives, in order.
struct Recorder {
    // Guards received, connections and closedCount, which the accept, message and closed handlers
    // change while the test thread reads them.
    std::mutex mutex;
    std::vector<IpcMessage> received;
    std::vector<std::unique_ptr<RpcConnection>> connections;
    int closedCount = 0;
    std::unique_ptr<RpcListener> listener;

    explicit Recorder(const std::string& path)
    {
        listener = RpcListener::listen(path, [this](int fd) {
            auto connection = std::make_unique<RpcConnection>(fd, kTestProtocol,
                [this](RpcConnection& from, const IpcMessage& message) {
                    // Replies go out before the lock is taken and before the message is recorded,
                    // so a caller may have its answer while count() has not risen yet.
                    if (message.selector == "ask:" && message.seq) {
                        from.reply(*message.seq, {IpcValue("answer")});
                        from.reply(*message.seq, {IpcValue("again")}); // must not reach the caller twice
                    }
                    std::lock_guard lock(mutex);
                    received.push_back(message);
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++closedCount;
                });
            // The connection starts before it joins the list, so a message can be recorded while
            // connections is still empty. A test that needs the entry has to wait for it.
            connection->start();
            std::lock_guard lock(mutex);
            connections.push_back(std::move(connection));
        });
    }
    ~Recorder()
    {
        // The listener goes first so that no new connection is added during the teardown. The list
        // is then swapped out under the lock and closed without it, because the closed handler
        // takes the same mutex and holding it here could deadlock.
        listener.reset();
        std::vector<std::unique_ptr<RpcConnection>> ending;
        {
            std::lock_guard lock(mutex);
            ending.swap(connections);
        }
        for (auto& c : ending)
            c->close();
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return received.size();
    }
    int closed()
    {
        std::lock_guard lock(mutex);
        return closedCount;
    }
};

std::string socketPath()
{
    // Dereferences the result unchecked, so a usable runtime folder must already be in place.
    return *serviceSocketPath("test.service");
}

} // namespace

TEST(LocalRpc, DeliversOnlyWhitelistedSelectorsWithExactTypesInOrder)
{
    FreshRuntimeDir runtime;
    Recorder server(socketPath());
    ASSERT_TRUE(server.listener);
    auto client = RpcConnection::connect(socketPath(), {}, {});
    ASSERT_TRUE(client);
    client->start();

    // send() is expected to return true even for messages the server drops; filtering happens at
    // the receiving end, and the sender is not told.
    EXPECT_TRUE(client->send("unknown:", {IpcValue("x")}));
    EXPECT_TRUE(client->send("note:", {IpcValue(3)}));                        // wrong type
    EXPECT_TRUE(client->send("note:", {IpcValue("a"), IpcValue("b")}));        // too many
    EXPECT_TRUE(client->send("frame:surface:", {IpcValue(int64_t(1) << 40), IpcValue(1)})); // not 32-bit
    EXPECT_TRUE(client->send("frame:surface:", {IpcValue(1), IpcValue(-1)}));  // negative unsigned
    EXPECT_TRUE(client->send("peer:", {IpcValue("ep-1-0123456789abcdef/../x")}));
    // The first accepted message sits on the edges of its types: -1 needs a signed Int32, and
    // 4294967295 is the largest UInt32.
    EXPECT_TRUE(client->send("frame:surface:", {IpcValue(-1), IpcValue(uint32_t(0xffffffffu))}));
    EXPECT_TRUE(client->send("note:", {IpcValue("last")}));

    // Messages on one connection keep their order, so once "last" has arrived the six bad ones
    // before it have been dealt with. Had one of them been delivered, the two entries checked
    // below would not match.
    ASSERT_TRUE(waitUntil([&] { return server.count() == 2; }));
    std::lock_guard lock(server.mutex);
    EXPECT_EQ(server.received[0].selector, "frame:surface:");
    EXPECT_EQ(*server.received[1].args[0].string(), "last");
}

TEST(LocalRpc, ARepliedCallRunsItsHandlerOnce)
{
    FreshRuntimeDir runtime;
    Recorder server(socketPath());
    auto client = RpcConnection::connect(socketPath(), {}, {});
    ASSERT_TRUE(client);
    client->start();
    std::mutex mutex;
    std::vector<std::string> replies;
    ASSERT_TRUE(client->call("ask:", {IpcValue("h")}, [&](const IpcArray& args) {
        std::lock_guard lock(mutex);
        // "?" stands for a reply of the wrong shape, so that it shows up in the final comparison
        // instead of being dereferenced.
        replies.push_back(args.size() == 1 && args[0].string() ? *args[0].string() : "?");
    }));
    // A later message on the same connection is delivered after the repeated reply was read.
    ASSERT_TRUE(client->call("ask:", {IpcValue("h")}, [&](const IpcArray&) {
        std::lock_guard lock(mutex);
        replies.push_back("second");
    }));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return replies.size() == 2;
    }));
    // Closing comes before the comparison because replies is then read without the mutex, and the
    // callbacks refer to these local variables.
    client->close();
    EXPECT_EQ(replies, (std::vector<std::string> {"answer", "second"}));
}

TEST(LocalRpc, ADatagramOverTheLimitClosesTheConnection)
{
    FreshRuntimeDir runtime;
    Recorder server(socketPath());
    // A bare descriptor is used because encodeMessage refuses anything over the limit, so the
    // oversized datagram has to be sent by hand.
    const int fd = connectTo(socketPath());
    ASSERT_GE(fd, 0);
    IpcMessage good;
    good.selector = "note:";
    good.args = {IpcValue("before")};
    ASSERT_TRUE(sendMessage(fd, good));
    std::vector<uint8_t> huge(kMaxMessageBytes + 1, 'x');
    ASSERT_EQ(send(fd, huge.data(), huge.size(), MSG_NOSIGNAL), ssize_t(huge.size()));
    ASSERT_TRUE(waitUntil([&] { return server.closed() == 1; }));
    // The message sent ahead of the oversized one still counts; closing does not undo what was
    // delivered.
    EXPECT_EQ(server.count(), 1u);
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0); // the server end is gone
    close(fd);
}

TEST(LocalRpc, APeerGoingAwayRunsTheClosedHandlerOnce)
{
    FreshRuntimeDir runtime;
    Recorder server(socketPath());
    auto client = RpcConnection::connect(socketPath(), {}, {});
    ASSERT_TRUE(client);
    client->start();
    // Without this wait the client could be gone before the server has listed its end, and
    // connections[0] below would index an empty vector.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(server.mutex);
        return server.connections.size() == 1;
    }));
    client.reset();
    ASSERT_TRUE(waitUntil([&] { return server.closed() == 1; }));
    EXPECT_FALSE(server.connections[0]->isOpen());
}

// A handler that lets go of the connection's last owner (a peer table dropping the entry whose
// message it handles): the reader stops after that handler, reads nothing more, and the socket closes.
TEST(LocalRpc, AHandlerMayLetGoOfItsOwnConnection)
{
    FreshRuntimeDir runtime;
    std::mutex mutex;
    std::shared_ptr<RpcConnection> owner;
    std::atomic<int> handled {0};
    auto listener = RpcListener::listen(socketPath(), [&](int fd) {
        auto connection = std::make_shared<RpcConnection>(fd, kTestProtocol, [&](RpcConnection&, const IpcMessage&) {
            // The last reference is moved out under the lock but dropped after it is released,
            // when the handler returns. Whatever the connection's destructor does therefore runs
            // without the mutex held.
            std::shared_ptr<RpcConnection> last;
            {
                std::lock_guard lock(mutex);
                last = std::move(owner);
            }
            ++handled;
        }); // `last` goes here, on the connection's own reader thread
        // owner is set before start(), so the first message is sure to find it.
        std::lock_guard lock(mutex);
        owner = connection;
        connection->start();
    });
    ASSERT_TRUE(listener);
    auto client = RpcConnection::connect(socketPath(), {}, {});
    ASSERT_TRUE(client);
    client->start();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return owner != nullptr;
    }));
    // Neither result is checked, since the server end may already have closed its socket when the
    // second message is sent.
    client->send("note:", {IpcValue("one")});
    client->send("note:", {IpcValue("two")});
    EXPECT_TRUE(waitUntil([&] { return !client->isOpen(); })) << "the server end closed its socket";
    EXPECT_EQ(handled, 1);
}

TEST(LocalRpc, EndpointsAreReachedByNameOnly)
{
    FreshRuntimeDir runtime;
    std::atomic<int> accepted {0};
    std::vector<int> fds;
    std::mutex mutex;
    // The callback receives a bare descriptor and the test owns it from then on, closing it at the
    // end. accepted is raised after the push, so a count of 1 means the descriptor is in fds.
    auto endpoint = RpcEndpoint::create([&](int fd) {
        std::lock_guard lock(mutex);
        fds.push_back(fd);
        ++accepted;
    });
    ASSERT_TRUE(endpoint);
    EXPECT_TRUE(isValidEndpointName(endpoint->name()));
    std::string error;
    // Read as paths, this string and the next both lead to the real socket file: "../orvane/"
    // steps out of the folder and back in. Their refusal shows that the argument is checked as a
    // name.
    EXPECT_FALSE(RpcEndpoint::connect("../orvane/" + endpoint->name(), {}, {}, {}, &error));
    EXPECT_FALSE(RpcEndpoint::connect(runtime.path() + "/orvane/" + endpoint->name(), {}, {}));
    auto connection = RpcEndpoint::connect(endpoint->name(), {}, {});
    ASSERT_TRUE(connection);
    ASSERT_TRUE(waitUntil([&] { return accepted == 1; }));
    const std::string file = *runtimeFolder() + "/" + endpoint->name();
    struct stat st {};
    EXPECT_EQ(lstat(file.c_str(), &st), 0);
    endpoint.reset();
    EXPECT_NE(lstat(file.c_str(), &st), 0); // the socket file goes with the endpoint
    for (int fd : fds)
        close(fd);
}

TEST(LocalRpc, APeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer under another uid";
    FreshRuntimeDir runtime;
    const std::string path = socketPath();
    const std::string folder = *runtimeFolder();
    Recorder server(path);
    // Open the folder to the other user for this test only, so that the uid check itself refuses it.
    ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    // On Linux, connecting to a Unix socket needs write permission on its file, and the two
    // folders above need search permission to be passed through.
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    // The child leaves through _exit on each path, so it runs no destructors and does not remove
    // the socket file or folder the parent still uses. Its exit code tells which step failed: 10
    // for changing ids, 11 for connecting, 12 for the uid check, 13 for the final read.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first; after setuid the process no longer has the privilege to
        // call setgid.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(11);
        // Its own end refuses a listener of another uid too.
        if (peerIsSameUser(fd))
            _exit(12);
        IpcMessage message;
        message.selector = "note:";
        message.args = {IpcValue("from another user")};
        sendMessage(fd, message);
        char byte;
        // Closed by the server: end of file, or a reset when our message was still unread.
        const ssize_t got = recv(fd, &byte, 1, 0);
        _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::lock_guard lock(server.mutex);
    // An empty list means the accept callback never ran: the peer is refused before its descriptor
    // is handed over.
    EXPECT_TRUE(server.connections.empty());
    EXPECT_TRUE(server.received.empty());
}
