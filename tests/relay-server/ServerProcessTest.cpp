// The real server binary on a fresh runtime folder, with fake peers speaking the protocol.
#include "platform/ipc/LocalRpc.h"
#include "platform/ipc/PeerlineProtocol.h"
#include "platform/ipc/RuntimeFolder.h"
#include "platform/ipc/SharedSurface.h"

#include "FreshRuntimeDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

using namespace orvane::ipc;
using orvane::test::FreshRuntimeDir;
using orvane::test::waitUntil;

namespace {

pid_t spawnServer(const char* argument = nullptr, int stdoutFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    char* argv[] = {const_cast<char*>(RELAY_SERVER_PATH), const_cast<char*>(argument), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, RELAY_SERVER_PATH, &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitExit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool serverAnswers()
{
    const int fd = connectTo(*serviceSocketPath(peerline::kServiceName));
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// A peer: its connection to the server, its endpoint, and the endpoints it was sent.
struct FakePeer {
    std::mutex mutex;
    std::vector<std::string> established;
    std::unique_ptr<RpcEndpoint> endpoint = RpcEndpoint::create([](int fd) { close(fd); });
    std::unique_ptr<RpcConnection> server;

    FakePeer()
    {
        server = RpcConnection::connect(*serviceSocketPath(peerline::kServiceName), peerline::peerConnectionProtocol(),
            [this](RpcConnection&, const IpcMessage& message) {
                if (message.selector == peerline::kPeerEstablished) {
                    std::lock_guard lock(mutex);
                    established.push_back(*message.args[0].string());
                }
            });
        if (server)
            server->start();
    }
    std::vector<std::string> seen()
    {
        std::lock_guard lock(mutex);
        return established;
    }
    // Nothing when no reply came in time. A reply that comes later still lands in the record the
    // callback owns, never in this frame.
    std::optional<IpcDict> askFormat(const std::string& host)
    {
        struct Reply {
            std::mutex mutex;
            std::optional<IpcDict> format;
        };
        auto reply = std::make_shared<Reply>();
        server->call(peerline::kGetDefaultFormat, {IpcValue(host)}, [reply](const IpcArray& args) {
            std::lock_guard lock(reply->mutex);
            reply->format = args.size() == 1 && args[0].dict() ? *args[0].dict() : IpcDict {};
        });
        waitUntil([&] {
            std::lock_guard lock(reply->mutex);
            return reply->format.has_value();
        });
        std::lock_guard lock(reply->mutex);
        return reply->format;
    }
};

struct ServerFixture : ::testing::Test {
    FreshRuntimeDir runtime;
    std::string config = runtime.path() + "/config";
    pid_t server = -1;

    ServerFixture()
    {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        server = spawnServer();
        EXPECT_GT(server, 0);
        EXPECT_TRUE(waitUntil(serverAnswers));
    }
    ~ServerFixture() override
    {
        if (server > 0) {
            kill(server, SIGTERM);
            waitExit(server);
        }
        unsetenv("XDG_CONFIG_HOME");
    }
};

} // namespace

TEST(ServerProcess, PrintsItsIdentifier)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = spawnServer("--print-id", pipeFds[1]);
    close(pipeFds[1]);
    char text[128] = {};
    const ssize_t length = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    EXPECT_EQ(waitExit(pid), 0);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(text), std::string(peerline::kServiceName) + "\n");
    EXPECT_EQ(std::filesystem::path(RELAY_SERVER_PATH).filename(), peerline::kServiceName);
}

TEST_F(ServerFixture, PairsAComponentAndAClientAndKeepsFormats)
{
    FakePeer component, client;
    ASSERT_TRUE(component.server && client.server && component.endpoint && client.endpoint);
    EXPECT_EQ(component.askFormat("com.example.Host"), peerline::builtInFormat());

    component.server->send(peerline::kInitializeFromComponent, {IpcValue(component.endpoint->name()), IpcValue("com.example.Host")});
    // Registration is one-way; the reply to a later call on the same connection shows it was handled.
    component.askFormat("com.example.Host");
    EXPECT_TRUE(component.seen().empty());
    client.server->send(peerline::kInitializeFromClient, {IpcValue(client.endpoint->name()), IpcValue("com.example.Host")});
    ASSERT_TRUE(waitUntil([&] { return client.seen().size() == 1 && component.seen().size() == 1; }));
    EXPECT_EQ(client.seen()[0], component.endpoint->name());
    EXPECT_EQ(component.seen()[0], client.endpoint->name());

    const IpcDict format = {{peerline::kVideoFormat, IpcValue(peerline::fourCC("v210"))}, {"odd key", IpcValue(1)}};
    client.server->send(peerline::kSetDefaultFormat, {IpcValue(format), IpcValue("com.example.Host")});
    EXPECT_EQ(client.askFormat("com.example.Host"), format);
    EXPECT_EQ(client.askFormat(""), peerline::builtInFormat());

    // Kept across a restart of the server.
    kill(server, SIGTERM);
    EXPECT_EQ(waitExit(server), 0);
    server = spawnServer();
    ASSERT_TRUE(waitUntil(serverAnswers));
    FakePeer later;
    EXPECT_EQ(later.askFormat("com.example.Host"), format);
}

TEST_F(ServerFixture, OneServerPerUserAndAStaleSocketIsReplaced)
{
    const pid_t second = spawnServer();
    EXPECT_EQ(waitExit(second), 0); // sees the first and leaves
    EXPECT_TRUE(serverAnswers());

    kill(server, SIGKILL);
    waitExit(server);
    // A killed server leaves its socket file; the next one must not be kept out by it.
    EXPECT_TRUE(std::filesystem::exists(*serviceSocketPath(peerline::kServiceName)));
    EXPECT_FALSE(serverAnswers());
    server = spawnServer();
    ASSERT_TRUE(waitUntil(serverAnswers));
}

TEST_F(ServerFixture, ADeadHostsSurfacesAreRemovedWhenItsConnectionEnds)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        const int fd = connectTo(*serviceSocketPath(peerline::kServiceName));
        auto surface = SharedSurface::create(64);
        const uint32_t id = fd >= 0 && surface ? surface->id() : 0;
        [[maybe_unused]] ssize_t written = write(pipeFds[1], &id, sizeof id);
        surface.release();
        pause(); // killed by the parent, as a crashing host editor would die
        _exit(0);
    }
    close(pipeFds[1]);
    uint32_t id = 0;
    ASSERT_EQ(read(pipeFds[0], &id, sizeof id), ssize_t(sizeof id));
    close(pipeFds[0]);
    ASSERT_NE(id, 0u);
    kill(host, SIGKILL);
    waitExit(host);
    const std::string name = surfaceName(id, geteuid());
    EXPECT_TRUE(waitUntil([&] {
        const int fd = shm_open(name.c_str(), O_RDONLY, 0);
        if (fd >= 0)
            close(fd);
        return fd < 0;
    }));
}

TEST_F(ServerFixture, MalformedAndForeignMessagesChangeNothing)
{
    FakePeer peer;
    ASSERT_TRUE(peer.server);
    peer.server->send(peerline::kInitializeFromClient, {IpcValue("ep-1-0123456789abcdef/x"), IpcValue("h")});
    peer.server->send(peerline::kDisplayFrame, peerline::displayFrameArgs(1, {}));
    peer.server->send(peerline::kSetDefaultFormat, {IpcValue("not a dictionary"), IpcValue("h")});
    EXPECT_EQ(peer.askFormat("h"), peerline::builtInFormat()); // and the server still answers
    const int raw = connectTo(*serviceSocketPath(peerline::kServiceName));
    ASSERT_GE(raw, 0);
    std::vector<uint8_t> huge(kMaxMessageBytes + 1, 0);
    send(raw, huge.data(), huge.size(), MSG_NOSIGNAL);
    char byte;
    EXPECT_EQ(recv(raw, &byte, 1, 0), 0); // dropped
    close(raw);
    EXPECT_EQ(peer.askFormat("h"), peerline::builtInFormat());
}

namespace {

// The server's CPU time so far (user and system), from /proc.
std::chrono::milliseconds cpuTime(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

} // namespace

// Run under a small descriptor limit: hosts that registered and went away keep their entries but
// not their sockets, and at the limit the server waits for a descriptor instead of spinning.
TEST_F(ServerFixture, PeersThatLeftHoldNoDescriptorAndTheLimitIsWaitedOut)
{
    constexpr rlim_t kLimit = 48;
    const rlimit limit {kLimit, kLimit};
    ASSERT_EQ(prlimit(server, RLIMIT_NOFILE, &limit, nullptr), 0);

    // Twice as many hosts as descriptors, each registering and going away.
    for (int host = 0; host < int(kLimit) * 2; ++host) {
        FakePeer peer;
        ASSERT_TRUE(peer.server && peer.endpoint);
        const std::string hostId = "com.example.Host" + std::to_string(host);
        peer.server->send(peerline::kInitializeFromClient, {IpcValue(peer.endpoint->name()), IpcValue(hostId)});
        ASSERT_TRUE(peer.askFormat(hostId)) << "host " << host << " was not served";
    }

    // More live peers than descriptors: the rest wait in the listen queue while the server idles.
    std::vector<int> held;
    for (rlim_t i = 0; i < kLimit + 8; ++i) {
        const int fd = connectTo(*serviceSocketPath(peerline::kServiceName));
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto before = cpuTime(server);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpuTime(server) - before, std::chrono::milliseconds(250)) << "the server spins at its descriptor limit";

    for (int fd : held)
        close(fd);
    FakePeer later;
    ASSERT_TRUE(later.server);
    EXPECT_EQ(later.askFormat("com.example.Host0"), peerline::builtInFormat()) << "a new peer is served once descriptors are free";
}
