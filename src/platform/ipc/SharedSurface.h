#pragma once
// Frames cross between processes in POSIX shared memory "/peerline.<uid>.<id>": created O_EXCL with
// mode 0600 and a random non-zero 32-bit id, a one-page header (magic, version, allocation size,
// creator pid and its start time) followed by the pixels. Writers hold flock(LOCK_EX), readers
// flock(LOCK_SH). A reader builds the name from the id and its own uid, and refuses an object that
// another user owns, that group or others can reach, that is shorter than its header claims, or
// whose magic is wrong.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace orvane::ipc {

constexpr size_t kSurfaceHeaderBytes = 4096;

std::string surfaceName(uint32_t id, uid_t uid);

// The writer's end: owns the object and unlinks it when destroyed.
class SharedSurface {
public:
    static std::unique_ptr<SharedSurface> create(size_t allocationSize, std::string* error = nullptr);
    ~SharedSurface();
    SharedSurface(const SharedSurface&) = delete;
    SharedSurface& operator=(const SharedSurface&) = delete;

    uint32_t id() const { return m_id; }
    size_t allocationSize() const { return m_size; }
    // Copies min(length, allocation size) bytes under the exclusive lock; returns the count copied.
    // Each write counts one up in the header.
    size_t write(const void* data, size_t length);
    // The header's count after this writer's last write.
    uint32_t lastWriteCount() const { return m_writeCount; }

private:
    SharedSurface() = default;
    uint32_t m_id = 0;
    int m_fd = -1;
    size_t m_size = 0;
    uint8_t* m_map = nullptr;
    uint32_t m_writeCount = 0;
};

// A reader's view of one surface, mapped read-only.
class SurfaceMapping {
public:
    static std::unique_ptr<SurfaceMapping> open(uint32_t id, std::string* error = nullptr);
    ~SurfaceMapping();
    SurfaceMapping(const SurfaceMapping&) = delete;
    SurfaceMapping& operator=(const SurfaceMapping&) = delete;

    uint32_t id() const { return m_id; }
    ino_t inode() const { return m_inode; }
    size_t allocationSize() const { return m_size; }
    // Runs `reader` on the pixels while holding the shared lock; false when the lock failed.
    bool read(const std::function<void(const uint8_t* pixels, size_t size)>& reader) const;
    // The same, also handing over the header's write count at that moment.
    bool read(const std::function<void(const uint8_t* pixels, size_t size, uint32_t writeCount)>& reader) const;

private:
    SurfaceMapping() = default;
    uint32_t m_id = 0;
    int m_fd = -1;
    ino_t m_inode = 0;
    size_t m_size = 0;
    const uint8_t* m_map = nullptr;
    size_t m_mapBytes = 0;
};

// A few recent mappings kept by id and inode: a writer alternates two surfaces, and mapping 4 MB
// afresh for every frame costs about a thousand page faults. An id whose object was replaced (a new
// inode) is mapped again.
class SurfaceCache {
public:
    explicit SurfaceCache(size_t capacity = 4) : m_capacity(capacity) {}
    const SurfaceMapping* lookup(uint32_t id, std::string* error = nullptr);
    void clear() { m_entries.clear(); }

private:
    size_t m_capacity;
    std::list<std::unique_ptr<SurfaceMapping>> m_entries; // most recent first
};

// Unlinks this user's surfaces whose creator is gone: exited, a zombie, or its pid reused (crash
// left-overs: shm outlives its owner).
// With `pid` > 0, only the surfaces that process created (once it is gone).
// Returns how many were removed.
int removeOrphanedSurfaces(pid_t pid = 0);

} // namespace orvane::ipc
