/*
 * Checks how default formats are kept per host id, both through PeerlineServer and on the store
 * directly. A dictionary set for a host must come back unchanged from the same store and from a
 * new one opened on the same path, so the file is what links the two. Unknown hosts get a built-in
 * format from the server, while the bare store reports nothing for them.
 */
#include "relay-server/FormatStore.h"
#include "relay-server/PeerlineServer.h"

#include "platform/ipc/PeerlineProtocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace orvane::relay;
using namespace orvane::ipc;

namespace {

struct StoreFixture : ::testing::Test {
    // The process id keeps test processes running at once apart; tests within one process reuse
    // the folder, so the destructor must empty it.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("relay-store-" + std::to_string(getpid()));
    std::string path = folder / "formats.plist";
    StoreFixture() { std::filesystem::create_directories(folder); }
    ~StoreFixture() override { std::filesystem::remove_all(folder); }
};

} // namespace

TEST_F(StoreFixture, UnknownAndEmptyHostsGetTheBuiltInFormat)
{
    FormatStore store(path);
    PeerlineServer server(store);
    const IpcDict builtIn = {{"videoFormat", IpcValue(0x32767579)}, {"videoFrameSize", IpcValue(0x31393130)},
        {"videoFrameRate", IpcValue(0x66333069)}, {"videoColorSpace", IpcValue(2)}};
    EXPECT_EQ(server.defaultFormat("never.stored"), builtIn);
    EXPECT_EQ(server.defaultFormat(""), builtIn);
}

TEST_F(StoreFixture, AStoredFormatComesBackExactlyAndSurvivesARestart)
{
    const IpcDict odd = {{"anything", IpcValue("goes")}, {"videoFrameRate", IpcValue(5)}, {"nested", IpcValue(IpcArray {IpcValue(true)})}};
    {
        FormatStore store(path);
        PeerlineServer server(store);
        server.setDefaultFormat(odd, "a/b");
        server.setDefaultFormat(odd, "../..");
        EXPECT_EQ(server.defaultFormat("a/b"), odd);
    }
    // Host ids are keys in one file, never paths.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    FormatStore reread(path);
    EXPECT_EQ(reread.format("a/b"), odd);
    EXPECT_EQ(reread.format("../.."), odd);
    EXPECT_FALSE(reread.format("a"));
}

TEST_F(StoreFixture, OversizedInputIsRefusedAndBrokenFilesAreIgnored)
{
    FormatStore store(path);
    EXPECT_FALSE(store.setFormat(std::string(peerline::kMaxHostIdBytes + 1, 'x'), {}));
    // The string alone fills kMaxFormatBytes, so the key and encoding around it push the format
    // over.
    EXPECT_FALSE(store.setFormat("h", {{"big", IpcValue(std::string(peerline::kMaxFormatBytes, 'x'))}}));
    EXPECT_TRUE(store.setFormat(std::string(peerline::kMaxHostIdBytes, 'x'), {}));
    // Starts at 1 because the host with the longest id already takes one place. The loop fills the
    // rest, so a new id is refused while h1 can still be overwritten.
    for (size_t i = 1; i < peerline::kMaxHosts; ++i)
        ASSERT_TRUE(store.setFormat("h" + std::to_string(i), {}));
    EXPECT_FALSE(store.setFormat("one more", {}));
    EXPECT_TRUE(store.setFormat("h1", {{"k", IpcValue(1)}}));

    std::ofstream(path, std::ios::binary | std::ios::trunc) << "bplist00 garbage";
    FormatStore broken(path);
    EXPECT_FALSE(broken.format("h1"));
    EXPECT_TRUE(broken.setFormat("h1", {})); // and it can write a good file again
}
