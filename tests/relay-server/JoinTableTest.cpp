/*
 * Exercises the table that pairs one client and one component per host id, and the messages a
 * pairing sends. Registering either side files it; when the other side is already filed under the
 * same host, the client is told the component's endpoint first and then the component is told the
 * client's. The fake peers write into one shared log, so the order across peers can be compared as
 * a list of lines. Interrupted peers, the host cap and concurrent registration use the same
 * fixture.
 */
#include "relay-server/PeerlineServer.h"

#include "platform/ipc/PeerlineProtocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

using namespace orvane::relay;
using namespace orvane::ipc;

namespace {

// Every message the server sends, in order, across all fake peers.
struct SentLog {
    std::mutex mutex;
    // Tests read this without the lock, which works only while no other thread is registering: the
    // threaded test joins its threads first.
    std::vector<std::string> lines;
    void add(std::string line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
};

class FakePeer : public ServerPeer {
public:
    FakePeer(std::string name, SentLog& log) : m_name(std::move(name)), m_log(log) {}
    void peerEstablished(const std::string& endpoint) override { m_log.add(m_name + " <- " + endpoint); }

private:
    std::string m_name;
    SentLog& m_log;
};

struct JoinFixture : ::testing::Test {
    std::string storePath = std::filesystem::temp_directory_path() / ("relay-join-" + std::to_string(getpid()) + ".plist");
    // Must stay above server, which is constructed from it and destroyed before it.
    FormatStore store {storePath};
    PeerlineServer server {store};
    SentLog log;
    std::shared_ptr<FakePeer> peer(const std::string& name) { return std::make_shared<FakePeer>(name, log); }
    ~JoinFixture() override { std::filesystem::remove(storePath); }
};

const std::string kHost = "com.example.Host";
const std::string kEpClient = "ep-1-000000000000000c";
const std::string kEpClient2 = "ep-1-00000000000000c2";
const std::string kEpComponent = "ep-2-000000000000000d";

} // namespace

TEST_F(JoinFixture, ComponentThenClientTellsTheClientFirstAndKeepsBothFiled)
{
    auto component = peer("component");
    auto client = peer("client");
    server.registerComponent(component, kEpComponent, kHost);
    EXPECT_TRUE(log.lines.empty());
    server.registerClient(client, kEpClient, kHost);
    EXPECT_EQ(log.lines, (std::vector<std::string> {"client <- " + kEpComponent, "component <- " + kEpClient}));
    EXPECT_EQ(server.clientCount(), 1u);
    EXPECT_EQ(server.componentCount(), 1u);
}

TEST_F(JoinFixture, ClientThenComponentGivesTheSameOrder)
{
    // The temporary pointer is the test's only reference, so the line logged for this client shows
    // that the server keeps its filed peers alive.
    server.registerClient(peer("client"), kEpClient, kHost);
    server.registerComponent(peer("component"), kEpComponent, kHost);
    EXPECT_EQ(log.lines, (std::vector<std::string> {"client <- " + kEpComponent, "component <- " + kEpClient}));
}

TEST_F(JoinFixture, EachNewClientIsJoinedWithTheFiledComponent)
{
    server.registerComponent(peer("component"), kEpComponent, kHost);
    server.registerClient(peer("client1"), kEpClient, kHost);
    server.registerClient(peer("client2"), kEpClient2, kHost);
    EXPECT_EQ(log.lines, (std::vector<std::string> {"client1 <- " + kEpComponent, "component <- " + kEpClient,
                             "client2 <- " + kEpComponent, "component <- " + kEpClient2}));
    EXPECT_EQ(server.clientCount(), 1u); // the second replaced the first
}

TEST_F(JoinFixture, AnInterruptedPeerIsDroppedAtTheNextJoinAndNobodyIsTold)
{
    auto client = peer("client");
    server.registerClient(client, kEpClient, kHost);
    server.connectionInterrupted(*client);
    EXPECT_EQ(server.clientCount(), 1u); // stays filed until a join finds it
    server.registerComponent(peer("component"), kEpComponent, kHost);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(server.clientCount(), 0u);
    EXPECT_EQ(server.componentCount(), 1u);

    // The same with the component interrupted.
    auto component = peer("component2");
    server.registerComponent(component, kEpComponent, "other");
    server.connectionInterrupted(*component);
    server.registerClient(peer("client2"), kEpClient, "other");
    EXPECT_TRUE(log.lines.empty());
    // Counts span both hosts: the one client is client2, filed under "other", and the one
    // component is the first host's, since component2 was dropped.
    EXPECT_EQ(server.clientCount(), 1u);
    EXPECT_EQ(server.componentCount(), 1u);
}

TEST_F(JoinFixture, HostsAreKeptApartAndHostIdsAreCapped)
{
    server.registerComponent(peer("component"), kEpComponent, "a");
    server.registerClient(peer("client"), kEpClient, "b");
    EXPECT_TRUE(log.lines.empty());
    server.registerClient(peer("long"), kEpClient, std::string(peerline::kMaxHostIdBytes + 1, 'h'));
    server.registerClient(peer("empty"), kEpClient, "");
    // Only the client on "b" counts; the overlong and the empty host id were turned away.
    EXPECT_EQ(server.clientCount(), 1u);
    // Starts at 1, as "a" is already filed, and adds kMaxHosts - 1 new hosts to land exactly on
    // the cap.
    for (size_t i = server.componentCount(); i < peerline::kMaxHosts; ++i)
        server.registerComponent(peer("c"), kEpComponent, "host" + std::to_string(i));
    EXPECT_EQ(server.componentCount(), peerline::kMaxHosts);
    server.registerComponent(peer("one too many"), kEpComponent, "past the cap");
    EXPECT_EQ(server.componentCount(), peerline::kMaxHosts);
    server.registerComponent(peer("replacing"), kEpComponent, "a"); // a filed host may still be replaced
    EXPECT_EQ(server.componentCount(), peerline::kMaxHosts);
}

TEST_F(JoinFixture, FiftyThreadsRegisteringRandomHosts)
{
    std::vector<std::thread> threads;
    std::atomic<int> done {0};
    for (int t = 0; t < 50; ++t) {
        threads.emplace_back([&, t] {
            // Seeded by thread number: each thread's draws repeat from run to run, though the
            // interleaving does not.
            std::mt19937 random(t);
            for (int i = 0; i < 200; ++i) {
                // Eight ids shared by 50 threads force frequent collisions, and give the bound of
                // 8 checked at the end.
                const std::string host = "host" + std::to_string(random() % 8);
                auto p = peer("p");
                switch (random() % 4) {
                case 0: server.registerClient(p, kEpClient, host); break;
                case 1: server.registerComponent(p, kEpComponent, host); break;
                // p is new in this pass and was never registered, so this interrupts a peer the
                // table doesn't hold.
                case 2: server.connectionInterrupted(*p); break;
                default: server.defaultFormat(host); break;
                }
            }
            ++done;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(done, 50);
    EXPECT_LE(server.clientCount(), 8u);
    EXPECT_LE(server.componentCount(), 8u);
    // Every join sent a pair: client line, then component line.
    EXPECT_EQ(log.lines.size() % 2, 0u);
}
