// The component's relay connection against a real relay server in this process and a stand-in
// for the application's relay source: set-up outcomes, the surface alternation, pairing and
// unpairing, and the host id.

#include "relay-component/HostBundleId.h"
#include "relay-component/PeerlineConnection.h"

#include "platform/ipc/LocalRpc.h"
#include "platform/ipc/PeerlineProtocol.h"
#include "platform/ipc/RuntimeFolder.h"
#include "platform/ipc/SharedSurface.h"
#include "relay-server/RelayServerRunner.h"
#include "support/Waiting.h"

#include "FreshRuntimeDir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <list>

using namespace orvane::relay;
using namespace orvane::ipc;
using orvane::test::waitUntil;
namespace peerline = orvane::ipc::peerline;

namespace {

// Opens the surface by id as another process would and copies its bytes out. A surface that cannot
// be opened gives an empty vector, which makes the comparison with the expected frame fail instead
// of crashing the test.
std::vector<uint8_t> surfaceBytes(uint32_t id)
{
    std::vector<uint8_t> bytes;
    auto mapping = SurfaceMapping::open(id);
    if (mapping)
        mapping->read([&](const uint8_t* pixels, size_t size) { bytes.assign(pixels, pixels + size); });
    return bytes;
}

// The application's side: an endpoint the component connects to, registered with the server.
class FakeRelaySource {
public:
    struct Frame {
        int64_t firstId;
        int64_t secondId;
        IpcDict attributes;
    };

    explicit FakeRelaySource(const std::string& hostId)
    {
        // The endpoint comes first because its name is what the server is told below. Each
        // descriptor it hands over becomes a connection kept in m_connections, which holds it
        // alive until close().
        m_endpoint = RpcEndpoint::create([this](int fd) {
            auto connection = std::make_shared<RpcConnection>(fd, peerline::clientProtocol(),
                [this](RpcConnection&, const IpcMessage& message) {
                    std::lock_guard lock(m_mutex);
                    m_frames.push_back({*message.args[0].integer(), *message.args[1].integer(), *message.args[2].dict()});
                });
            connection->start();
            std::lock_guard lock(m_mutex);
            m_connections.push_back(std::move(connection));
        });
        m_server = RpcConnection::connect(*serviceSocketPath(peerline::kServiceName), peerline::peerConnectionProtocol(),
            [](RpcConnection&, const IpcMessage&) {});
        // Without a server or an endpoint the source registers nothing, and a test sees that as a
        // wait for frames that runs out.
        if (m_server && m_endpoint) {
            m_server->start();
            m_server->send(peerline::kInitializeFromClient, {IpcValue(m_endpoint->name()), IpcValue(hostId)});
        }
    }
    ~FakeRelaySource() { close(); }

    // Can run twice, from a test and again from the destructor: the second pass finds the list
    // empty and the endpoint already gone.
    void close()
    {
        if (m_server)
            m_server->close();
        std::list<std::shared_ptr<RpcConnection>> connections;
        {
            // The list is swapped out under the lock but closed outside it, so a message handler
            // waiting for m_mutex can still finish while its connection is being closed.
            std::lock_guard lock(m_mutex);
            connections.swap(m_connections);
        }
        for (auto& connection : connections)
            connection->close();
        m_endpoint.reset();
    }
    // Returns a copy, so a test can look through the frames while further messages arrive.
    std::vector<Frame> frames()
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    size_t frameCount() { return frames().size(); }

private:
    // Guards m_frames and m_connections, which the endpoint and connection callbacks fill while
    // the test reads.
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
    std::list<std::shared_ptr<RpcConnection>> m_connections;
    std::unique_ptr<RpcEndpoint> m_endpoint;
    std::unique_ptr<RpcConnection> m_server;
};

// Member order matters: the store's path comes from the runtime folder and the server is started
// on the store, so destruction in reverse takes the server down first.
struct RelayFixture : ::testing::Test {
    orvane::test::FreshRuntimeDir runtime;
    std::string storePath = runtime.path() + "/formats.plist";
    FormatStore store {storePath};
    std::unique_ptr<RelayServerRunner> server;

    // Called by the pairing test alone; the others need no server, or listen on its socket
    // themselves.
    void startServer()
    {
        RelayServerRunner::StartError status;
        server = RelayServerRunner::start(store, &status);
        ASSERT_TRUE(server);
    }
    static std::shared_ptr<PeerlineConnection> component(const std::string& hostId,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        return PeerlineConnection::create({timeout, hostId});
    }
};

// Byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17 and so on. Two frames of equal
// length with different seeds differ in every byte, so a stale or partly written surface cannot
// match.
std::vector<uint8_t> frameOf(size_t length, uint8_t seed)
{
    std::vector<uint8_t> frame(length);
    for (size_t i = 0; i < length; ++i)
        frame[i] = uint8_t(seed + i * 7);
    return frame;
}

} // namespace

TEST_F(RelayFixture, WithoutAServerSetupAnswersNoAtOnce)
{
    // The component never starts the server; with no socket there is nobody to wait for, so even
    // an hour's reply timeout is not waited out.
    auto connection = component("com.example.Host", std::chrono::hours(1));
    EXPECT_FALSE(connection->setupConnection());
    EXPECT_FALSE(connection->isPaired());
}

TEST_F(RelayFixture, ASilentServerMeansNoAfterTheTimeoutAndTheConnectionIsClosed)
{
    std::mutex mutex;
    std::vector<int> accepted;
    // Accepts and never answers. The descriptors stay open in the list, so the component meets
    // silence and not a closed connection, and the test has to close them itself.
    auto listener = RpcListener::listen(*serviceSocketPath(peerline::kServiceName), [&](int fd) {
        std::lock_guard lock(mutex);
        accepted.push_back(fd);
    });
    ASSERT_TRUE(listener);
    auto connection = component("com.example.Host", std::chrono::milliseconds(100));
    EXPECT_FALSE(connection->setupConnection());
    connection.reset();

    std::lock_guard lock(mutex);
    ASSERT_EQ(accepted.size(), 1u);
    // The failed set-up left nothing open: the server side reads the end of the connection.
    pollfd ready {accepted[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 10000), 1);
    char buffer[65536];
    ssize_t got;
    // Whatever the component sent before it gave up is read first. Only then does read return 0
    // for a closed peer; an error would leave -1 and fail the check below.
    while ((got = read(accepted[0], buffer, sizeof buffer)) > 0) {
    }
    EXPECT_EQ(got, 0);
    ::close(accepted[0]);
}

TEST_F(RelayFixture, SurfacesAlternateAndAreRemadeWhenTheLengthChanges)
{
    // No server is started and no set-up is made: filling surfaces does not depend on either.
    auto connection = component("com.example.Host");
    struct Step {
        size_t length;
        unsigned surface; // where the frame lands
        bool newPair;
    };
    uint32_t ids[2] = {};
    uint8_t seed = 1;
    // A new length replaces both surfaces but does not restart the alternation: the fourth frame,
    // the first of 4096 bytes, lands in surface 1 because the third went into 0.
    for (const Step& step : {Step{1000, 0, true}, Step{1000, 1, false}, Step{1000, 0, false}, Step{4096, 1, true},
             Step{4096, 0, false}}) {
        // The ids start at 0, so the pair made for the first frame counts as new too.
        const uint32_t before[2] = {ids[0], ids[1]};
        const auto frame = frameOf(step.length, seed++);
        connection->sendImageDataToClient(frame.data(), frame.size(), {});
        ids[0] = connection->surfaceID(0);
        ids[1] = connection->surfaceID(1);
        EXPECT_EQ(connection->surfaceAllocSize(), step.length);
        EXPECT_EQ(connection->nextFrameIndex(), step.surface ^ 1u);
        EXPECT_EQ(ids[0] != before[0] && ids[1] != before[1], step.newPair);
        EXPECT_EQ(surfaceBytes(ids[step.surface]), frame) << "frame " << int(seed - 1);
    }
}

TEST_F(RelayFixture, FramesNameTheSurfaceJustFilledAndTheNewestUnpairedOneComesAtPairing)
{
    startServer();
    // This host name is remapped, and the source below registers under the remapped one, not under
    // the name given here.
    auto connection = component("com.adobe.Adobe QT32 Server.application");
    EXPECT_EQ(connection->hostBundleID(), "com.adobe.QT32Server");
    ASSERT_TRUE(connection->setupConnection());
    EXPECT_EQ(connection->formatAttributes(), peerline::builtInFormat());

    // The numbers fit together: 2vuy takes two bytes a pixel, so 4 pixels make a row of 8 bytes
    // and 2 rows make the 16-byte frames used below.
    const IpcDict attributes = {{peerline::kWidth, IpcValue(4)}, {peerline::kHeight, IpcValue(2)},
        {peerline::kRowBytes, IpcValue(8)}, {peerline::kIsFlipped, IpcValue(false)},
        {peerline::kCodecType, IpcValue(peerline::fourCC("2vuy"))}};
    const auto unpaired = frameOf(16, 3);
    connection->sendImageDataToClient(unpaired.data(), unpaired.size(), attributes); // fills surface 0, tells nobody yet
    // The component adds two entries to the caller's attributes. The write count is kept per
    // surface, so the second frame, the first into surface 1, is expected to carry 1 as well.
    IpcDict expected = attributes;
    expected[peerline::kHostBundleID] = IpcValue("com.adobe.QT32Server");
    expected[peerline::kSurfaceWriteCount] = IpcValue(1); // the first write into each surface

    // The pairing announces the newest frame that waited for it: a host showing one still picture
    // sends nothing more, and the application would show nothing.
    auto source = std::make_unique<FakeRelaySource>("com.adobe.QT32Server");
    ASSERT_TRUE(waitUntil([&] { return source->frameCount() == 1; }));
    EXPECT_TRUE(connection->isPaired());
    auto frame = source->frames()[0];
    EXPECT_EQ(frame.secondId, int64_t(connection->surfaceID(0)));
    EXPECT_EQ(frame.attributes, expected);
    EXPECT_EQ(surfaceBytes(uint32_t(frame.secondId)), unpaired);

    const auto paired = frameOf(16, 9);
    connection->sendImageDataToClient(paired.data(), paired.size(), attributes); // surface 1
    ASSERT_TRUE(waitUntil([&] { return source->frameCount() == 2; }));
    frame = source->frames()[1];
    EXPECT_EQ(frame.secondId, int64_t(connection->surfaceID(1)));
    EXPECT_EQ(uint32_t(frame.firstId), connection->surfaceID(1)) << "the id goes in both integers";
    EXPECT_EQ(frame.attributes, expected);
    EXPECT_EQ(surfaceBytes(uint32_t(frame.secondId)), paired);

    // The application goes away: frames keep filling surfaces, unsent; a new one pairs again and
    // is sent the newest of them first.
    source->close();
    // The component has to notice the loss before the next frames are sent; while it still counts
    // as paired they would not be held for the next source.
    ASSERT_TRUE(waitUntil([&] { return !connection->isPaired(); }));
    connection->sendImageDataToClient(paired.data(), paired.size(), attributes);   // surface 0, overwritten next
    connection->sendImageDataToClient(unpaired.data(), unpaired.size(), attributes); // surface 1
    connection->sendImageDataToClient(paired.data(), paired.size(), attributes);   // surface 0: the newest
    // The new source is built before the old object is destroyed, so it is the explicit close
    // above, not the destructor, that ended the first pairing.
    source = std::make_unique<FakeRelaySource>("com.adobe.QT32Server");
    // The new source starts with an empty list, so a count of 1 means that the two older unpaired
    // frames were not announced.
    ASSERT_TRUE(waitUntil([&] { return source->frameCount() == 1; }));
    EXPECT_EQ(source->frames()[0].secondId, int64_t(connection->surfaceID(0)));
    connection->sendImageDataToClient(unpaired.data(), unpaired.size(), attributes);
    ASSERT_TRUE(waitUntil([&] { return source->frameCount() == 2; }));
    EXPECT_EQ(source->frames()[1].secondId, int64_t(connection->surfaceID(1)));
    // Waits for something that must not happen: a third message within 200 ms would mean a held
    // frame was sent again.
    EXPECT_FALSE(waitUntil([&] { return source->frameCount() > 2; }, std::chrono::milliseconds(200))) << "each frame once";
}

TEST(HostBundleId, FromTheEnvironmentElseTheExecutableWithTheOneRemap)
{
    // Cleared first, so that a value inherited from the calling shell cannot decide the fallback
    // case.
    unsetenv("PEERLINE_HOST_BUNDLE_ID");
    // The fallback is the name of this test's own executable, so renaming that binary changes the
    // expected value. The checks that follow also need the variable to be read anew on each call.
    EXPECT_EQ(currentHostBundleId(), "test_relay_component");
    setenv("PEERLINE_HOST_BUNDLE_ID", "com.adobe.Adobe QT32 Server.application", 1);
    EXPECT_EQ(currentHostBundleId(), "com.adobe.QT32Server");
    setenv("PEERLINE_HOST_BUNDLE_ID", "com.example.Editor", 1);
    EXPECT_EQ(currentHostBundleId(), "com.example.Editor");
    unsetenv("PEERLINE_HOST_BUNDLE_ID");
}
