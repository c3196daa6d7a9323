/*
 * Checks shared memory surfaces from both sides: SharedSurface creates and writes an object, and
 * SurfaceMapping opens it by id and reads it. Further tests cover SurfaceCache, which keeps recent
 * mappings, and removeOrphanedSurfaces, which cleans up after a dead creator. openObject and
 * RawObject go around these classes to the shm object of the same name, so a test can inspect it,
 * alter it or plant a malformed one. An object's name is built from its id and the effective uid.
 */
#include "platform/ipc/SharedSurface.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <numeric>

using namespace orvane::ipc;

namespace {

std::vector<uint8_t> readAll(const SurfaceMapping& mapping)
{
    std::vector<uint8_t> out;
    EXPECT_TRUE(mapping.read([&](const uint8_t* pixels, size_t size) { out.assign(pixels, pixels + size); }));
    return out;
}

int openObject(uint32_t id)
{
    // Returns a negative value when no such object exists; otherwise the caller has to close the
    // descriptor.
    return shm_open(surfaceName(id, geteuid()).c_str(), O_RDWR, 0);
}

// A plain shm object under a surface name, written by the test, not by SharedSurface.
struct RawObject {
    // Adding the pid keeps test processes running side by side apart: with pid 1000 the id is
    // 32343 + 1000 = 33343.
    uint32_t id = 0x7e57u + uint32_t(getpid());
    explicit RawObject(const std::vector<uint8_t>& bytes, mode_t mode = 0600)
    {
        // Clears a leftover from an earlier run with the same pid, which would make O_EXCL fail.
        shm_unlink(surfaceName(id, geteuid()).c_str());
        const int fd = shm_open(surfaceName(id, geteuid()).c_str(), O_CREAT | O_EXCL | O_RDWR, mode);
        EXPECT_GE(fd, 0);
        // shm_open filters its mode through the umask, so the exact mode is set again here.
        fchmod(fd, mode);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }
    ~RawObject() { shm_unlink(surfaceName(id, geteuid()).c_str()); }
};

} // namespace

TEST(SharedSurface, AReaderSeesWhatTheWriterCopiedAndNoMore)
{
    auto surface = SharedSurface::create(1000);
    ASSERT_TRUE(surface);
    EXPECT_NE(surface->id(), 0u);
    std::vector<uint8_t> frame(1500);
    // The values wrap after 255, so byte 256 is 0 again and byte 999, the last one kept, is 231.
    std::iota(frame.begin(), frame.end(), uint8_t(0));
    EXPECT_EQ(surface->write(frame.data(), frame.size()), 1000u); // clamped to the allocation

    auto mapping = SurfaceMapping::open(surface->id());
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->allocationSize(), 1000u);
    EXPECT_EQ(readAll(*mapping), std::vector<uint8_t>(frame.begin(), frame.begin() + 1000));

    struct stat st {};
    const int fd = openObject(surface->id());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const uint32_t id = surface->id();
    surface.reset();
    EXPECT_LT(openObject(id), 0); // unlinked with its writer
    EXPECT_FALSE(SurfaceMapping::open(id));
}

TEST(SharedSurface, TheReaderRefusesObjectsItCannotTrust)
{
    EXPECT_FALSE(SurfaceMapping::open(0));
    EXPECT_FALSE(SurfaceMapping::open(0xfffffffeu)); // unknown id

    auto surface = SharedSurface::create(64);
    ASSERT_TRUE(surface);
    // The descriptor stays open so that mode, owner and size of the same object can be changed
    // between attempts to open it.
    const int fd = openObject(surface->id());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0640), 0);
    std::string error;
    EXPECT_FALSE(SurfaceMapping::open(surface->id(), &error)) << "group-readable";
    EXPECT_FALSE(error.empty());
    ASSERT_EQ(fchmod(fd, 0600), 0);
    // Opening works again once the mode is restored, which shows that the mode caused the refusal
    // above.
    EXPECT_TRUE(SurfaceMapping::open(surface->id()));
    if (geteuid() == 0) {
        ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        EXPECT_FALSE(SurfaceMapping::open(surface->id())) << "another user's";
        ASSERT_EQ(fchown(fd, 0, 0), 0);
    }
    // A header that claims more than the object holds.
    ASSERT_EQ(ftruncate(fd, off_t(kSurfaceHeaderBytes + 32)), 0);
    // The object now has room for 32 bytes after the header, while the header still records an
    // allocation of 64.
    EXPECT_FALSE(SurfaceMapping::open(surface->id())) << "shorter than its allocation";
    close(fd);

    {
        // Mode, owner and length are in order here, so the refusal has to come from the header's
        // contents.
        RawObject junk(std::vector<uint8_t>(kSurfaceHeaderBytes + 16, 0xab));
        EXPECT_FALSE(SurfaceMapping::open(junk.id)) << "bad magic";
    }
    {
        RawObject tiny(std::vector<uint8_t>(16, 0));
        EXPECT_FALSE(SurfaceMapping::open(tiny.id)) << "shorter than a header";
    }
}

TEST(SharedSurface, TheCacheKeepsMappingsUntilTheObjectChanges)
{
    // With room for two mappings, looking up a third surface has to push one out.
    SurfaceCache cache(2);
    auto a = SharedSurface::create(16);
    auto b = SharedSurface::create(16);
    auto c = SharedSurface::create(16);
    ASSERT_TRUE(a && b && c);
    const SurfaceMapping* first = cache.lookup(a->id());
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.lookup(a->id()), first);
    EXPECT_TRUE(cache.lookup(b->id()));
    EXPECT_TRUE(cache.lookup(c->id())); // evicts a, the least recent
    const uint8_t byte = 42;
    a->write(&byte, 1);
    // The mapping is fetched again instead of using first, which may no longer point to anything
    // after the eviction.
    const SurfaceMapping* again = cache.lookup(a->id());
    ASSERT_TRUE(again);
    EXPECT_EQ(readAll(*again)[0], 42);
    const uint32_t gone = b->id();
    b.reset();
    EXPECT_FALSE(cache.lookup(gone)); // an unlinked object is not served from the cache
}

TEST(SharedSurface, SurfacesOfADeadCreatorAreRemoved)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto surface = SharedSurface::create(32);
        // An id of 0 tells the parent that creation failed; the check after waitpid catches it.
        const uint32_t id = surface ? surface->id() : 0;
        [[maybe_unused]] ssize_t written = write(pipeFds[1], &id, sizeof id);
        surface.release(); // dies without unlinking, as a crashed writer would
        _exit(0);
    }
    uint32_t id = 0;
    ASSERT_EQ(read(pipeFds[0], &id, sizeof id), ssize_t(sizeof id));
    close(pipeFds[0]);
    close(pipeFds[1]);
    int status = 0;
    // Reaping the child first means its pid no longer names a process, not even a zombie, when the
    // cleanup runs.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_NE(id, 0u);
    auto mine = SharedSurface::create(8); // a live creator's surface stays
    ASSERT_TRUE(mine);

    // With the pid of a live creator nothing may go, although mine exists. With the child's pid at
    // least its one surface has to be removed.
    EXPECT_EQ(removeOrphanedSurfaces(getpid()), 0);
    EXPECT_GE(removeOrphanedSurfaces(child), 1);
    EXPECT_LT(openObject(id), 0);
    EXPECT_TRUE(SurfaceMapping::open(mine->id()));
}
