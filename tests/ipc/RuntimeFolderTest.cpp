/*
 * Checks where the runtime folder lies, which folders are refused, and which names may become
 * socket files in it. Tests that touch the folder create a FreshRuntimeDir first, so "orvane" does
 * not exist until runtimeFolder() or the test makes it.
 */
#include "platform/ipc/RuntimeFolder.h"

#include "FreshRuntimeDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvane::ipc;
using orvane::test::FreshRuntimeDir;

TEST(RuntimeFolder, IsAPrivateFolderInsideXdgRuntimeDir)
{
    FreshRuntimeDir runtime;
    auto folder = runtimeFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, runtime.path() + "/orvane");
    struct stat st {};
    ASSERT_EQ(lstat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(serviceSocketPath("com.kestova.peerlineserver"), runtime.path() + "/orvane/com.kestova.peerlineserver");
    EXPECT_FALSE(serviceSocketPath("../x"));
    EXPECT_FALSE(serviceSocketPath("a/b"));
}

TEST(RuntimeFolder, RefusesASymlinkOrAnOpenFolder)
{
    FreshRuntimeDir runtime;
    const std::string target = runtime.path() + "/elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    // The target is itself a 0700 folder of this user, so the link alone is the reason for the
    // refusal.
    ASSERT_EQ(symlink(target.c_str(), (runtime.path() + "/orvane").c_str()), 0);
    std::string error;
    EXPECT_FALSE(runtimeFolder(&error));
    EXPECT_FALSE(error.empty());

    ASSERT_EQ(unlink((runtime.path() + "/orvane").c_str()), 0);
    ASSERT_EQ(mkdir((runtime.path() + "/orvane").c_str(), 0700), 0);
    // chmod sets the group bits exactly, whatever the umask is.
    ASSERT_EQ(chmod((runtime.path() + "/orvane").c_str(), 0750), 0);
    EXPECT_FALSE(runtimeFolder());
}

TEST(RuntimeFolder, FallsBackToAPerUserTmpFolder)
{
    FreshRuntimeDir runtime;
    // The destructor of runtime puts the variable back to its earlier state.
    unsetenv("XDG_RUNTIME_DIR");
    const std::string expected = "/tmp/orvane-" + std::to_string(geteuid());
    auto folder = runtimeFolder();
    // This path lies outside the test's own folder, so its state depends on the machine.
    if (!folder)
        GTEST_SKIP() << expected << " exists but is not a private folder of this user";
    EXPECT_EQ(*folder, expected);
}

TEST(RuntimeFolder, EndpointNamesFollowOnePattern)
{
    const std::string made = makeEndpointName();
    EXPECT_TRUE(isValidEndpointName(made)) << made;
    EXPECT_NE(made, makeEndpointName());
    // Several entries are near misses: upper-case digits, 15 or 17 hex digits instead of 16, or an
    // 11-digit number in the middle.
    for (const char* bad : {"", "ep-", "ep-12-0123456789abcdef/", "ep-12/../0123456789abcdef", "ep--0123456789abcdef",
             "ep-12-0123456789ABCDEF", "ep-12-0123456789abcde", "ep-12-0123456789abcdef0", "xp-12-0123456789abcdef",
             "../ep-12-0123456789abcdef", "ep-12345678901-0123456789abcdef", "com.kestova.peerlineserver"})
        EXPECT_FALSE(isValidEndpointName(bad)) << bad;
    EXPECT_TRUE(isValidEndpointName("ep-1-0123456789abcdef"));
}
