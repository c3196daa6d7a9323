/*
 * Passes pixel buffers between processes through named shared memory, with a header page in front
 * that describes the buffer and its creator. A writer creates the object, fills in the header and
 * then copies frames in under an exclusive lock; a reader opens it by id, checks owner, mode, size
 * and header, and reads under a shared lock. The cache keeps recent reader mappings and compares
 * inodes to notice a replaced object. The clean-up pass uses the pid and start time from the
 * header to find objects whose creator has ended.
 */
#include "platform/ipc/SharedSurface.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace orvane::ipc {
namespace {

constexpr uint32_t kMagic = 0x504c5346; // "PLSF"
constexpr uint32_t kVersion = 1;

// This layout is shared between processes, so a change to its fields must come with a new
// kVersion; SurfaceMapping::open refuses a version other than its own.
struct SurfaceHeader {
    uint32_t magic;
    uint32_t version;
    uint64_t allocationSize;
    int32_t creatorPid;
    uint32_t writeCount; // one more for every write, so a reader can tell which write it sees
    uint64_t creatorStartTime;
};
static_assert(sizeof(SurfaceHeader) <= kSurfaceHeaderBytes);

// Fields of /proc/<pid>/stat after the command name: 3 is the state, 22 the start time, which
// tells a live creator from a later process that reused its pid.
std::string statField(pid_t pid, int wanted)
{
    // Plain read(2): the process may end between the open and the read, which fails with ESRCH,
    // and a C++ file stream throws on that failure instead of reporting it.
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text(1024, '\0');
    ssize_t got;
    do
        got = read(fd, text.data(), text.size());
    while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0)
        return {};
    text.resize(size_t(got));
    // The command name may itself contain spaces and parentheses, so fields are counted from the
    // last one. In "12 (a) b) S 1" the text after it starts at S, which is field 3.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size())
        return {};
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= wanted && (fields >> field); ++i) {
        if (i == wanted)
            return field;
    }
    return {};
}

uint64_t processStartTime(pid_t pid)
{
    // An unreadable stat gives an empty string and so 0.
    return std::strtoull(statField(pid, 22).c_str(), nullptr, 10);
}

// Gone: no such process, a zombie, or a later process under the same pid.
bool creatorIsGone(pid_t pid, uint64_t startTime)
{
    // Signal 0 delivers nothing and only tests for the process. A failure other than ESRCH, such
    // as EPERM, still means that it exists.
    if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH))
        return true;
    const std::string state = statField(pid, 3);
    // An empty state means that the process ended after the kill test. A different start time
    // means that the pid now belongs to another process.
    return state.empty() || state == "Z" || processStartTime(pid) != startTime;
}

int lockFile(int fd, int operation)
{
    int result;
    do
        result = flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

std::string surfaceName(uint32_t id, uid_t uid)
{
    return "/peerline." + std::to_string(uid) + "." + std::to_string(id);
}

// ---- SharedSurface

std::unique_ptr<SharedSurface> SharedSurface::create(size_t allocationSize, std::string* error)
{
    // The upper bound is 2 GiB inclusive.
    if (allocationSize == 0 || allocationSize > (size_t(1) << 31)) {
        setError(error, "surface size out of range");
        return nullptr;
    }
    auto surface = std::unique_ptr<SharedSurface>(new SharedSurface);
    // A name that is already taken or an id of 0 costs one attempt and a new id is drawn; other
    // shm_open errors end the search at once.
    for (int attempt = 0; attempt < 16 && surface->m_fd < 0; ++attempt) {
        uint32_t id = 0;
        if (getrandom(&id, sizeof id, 0) != sizeof id || id == 0)
            continue;
        // O_EXCL makes the call fail on an existing name, so a surface never takes over an object
        // that something else created.
        const int fd = shm_open(surfaceName(id, geteuid()).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            surface->m_fd = fd;
            surface->m_id = id;
        } else if (errno != EEXIST) {
            setError(error, std::string("shm_open: ") + std::strerror(errno));
            return nullptr;
        }
    }
    if (surface->m_fd < 0) {
        setError(error, "no free surface id");
        return nullptr;
    }
    surface->m_size = allocationSize;
    const size_t total = kSurfaceHeaderBytes + allocationSize;
    void* map = MAP_FAILED;
    // A new object is empty, and touching mapped pages beyond its end raises SIGBUS, so it must be
    // sized before use. If ftruncate fails, map stays MAP_FAILED and one branch handles both
    // errors.
    if (ftruncate(surface->m_fd, off_t(total)) == 0)
        map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, surface->m_fd, 0);
    if (map == MAP_FAILED) {
        setError(error, std::string("surface: ") + std::strerror(errno));
        return nullptr; // the destructor unlinks the half-made object
    }
    surface->m_map = static_cast<uint8_t*>(map);
    SurfaceHeader header {kMagic, kVersion, allocationSize, int32_t(getpid()), 0, processStartTime(getpid())};
    std::memcpy(surface->m_map, &header, sizeof header);
    return surface;
}

SharedSurface::~SharedSurface()
{
    // The id is set only after shm_open created the object, so a failed create unlinks nothing of
    // others. Unlinking removes just the name: readers that have it mapped keep their memory until
    // they unmap it.
    if (m_id)
        shm_unlink(surfaceName(m_id, geteuid()).c_str());
    if (m_map)
        munmap(m_map, kSurfaceHeaderBytes + m_size);
    if (m_fd >= 0)
        ::close(m_fd);
}

size_t SharedSurface::write(const void* data, size_t length)
{
    // Excess input is cut off, and after a shorter write the bytes beyond count still hold the
    // earlier frame.
    const size_t count = std::min(length, m_size);
    // flock belongs to the open file description, so this excludes readers that opened the surface
    // themselves, even within the same process.
    if (lockFile(m_fd, LOCK_EX) != 0)
        return 0;
    std::memcpy(m_map + kSurfaceHeaderBytes, data, count);
    auto* header = reinterpret_cast<SurfaceHeader*>(m_map);
    // Counted before the unlock, so a reader under the shared lock sees the pixels together with
    // their own count. The count wraps to 0 after 4294967295.
    m_writeCount = ++header->writeCount;
    lockFile(m_fd, LOCK_UN);
    return count;
}

// ---- SurfaceMapping

std::unique_ptr<SurfaceMapping> SurfaceMapping::open(uint32_t id, std::string* error)
{
    if (id == 0) {
        setError(error, "surface id 0");
        return nullptr;
    }
    const int fd = shm_open(surfaceName(id, geteuid()).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) {
        setError(error, "no surface " + std::to_string(id));
        return nullptr;
    }
    auto mapping = std::unique_ptr<SurfaceMapping>(new SurfaceMapping);
    // The mapping owns the descriptor from here on, so each early return below closes it through
    // the destructor.
    mapping->m_fd = fd;
    mapping->m_id = id;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, "surface " + std::to_string(id) + " is not a private object of this user");
        return nullptr;
    }
    // This must come before the header check, whose unsigned subtraction would wrap around for a
    // shorter object.
    if (size_t(st.st_size) < kSurfaceHeaderBytes) {
        setError(error, "surface " + std::to_string(id) + " is shorter than its header");
        return nullptr;
    }
    mapping->m_inode = st.st_ino;
    mapping->m_mapBytes = size_t(st.st_size);
    void* map = mmap(nullptr, mapping->m_mapBytes, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        mapping->m_mapBytes = 0;
        setError(error, std::string("surface mmap: ") + std::strerror(errno));
        return nullptr;
    }
    mapping->m_map = static_cast<const uint8_t*>(map);
    // The header is copied out first, so the size that is checked is also the size that is kept,
    // even if the shared page changes meanwhile. An object of 12288 bytes allows an allocationSize
    // of up to 8192.
    SurfaceHeader header;
    std::memcpy(&header, mapping->m_map, sizeof header);
    if (header.magic != kMagic || header.version != kVersion
        || header.allocationSize > mapping->m_mapBytes - kSurfaceHeaderBytes) {
        setError(error, "surface " + std::to_string(id) + " has a bad header");
        return nullptr;
    }
    mapping->m_size = size_t(header.allocationSize);
    return mapping;
}

SurfaceMapping::~SurfaceMapping()
{
    if (m_map)
        munmap(const_cast<uint8_t*>(m_map), m_mapBytes);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SurfaceMapping::read(const std::function<void(const uint8_t*, size_t)>& reader) const
{
    // The lambda takes three arguments, which selects the other overload instead of calling this
    // one again.
    return read([&](const uint8_t* pixels, size_t size, uint32_t) { reader(pixels, size); });
}

bool SurfaceMapping::read(const std::function<void(const uint8_t*, size_t, uint32_t writeCount)>& reader) const
{
    if (lockFile(m_fd, LOCK_SH) != 0)
        return false;
    const auto* header = reinterpret_cast<const SurfaceHeader*>(m_map);
    // The pixel pointer is covered by the lock only during this call. The reader must not call
    // read on the same mapping, because the inner unlock would release the outer lock too.
    reader(m_map + kSurfaceHeaderBytes, m_size, header->writeCount);
    lockFile(m_fd, LOCK_UN);
    return true;
}

// ---- SurfaceCache

const SurfaceMapping* SurfaceCache::lookup(uint32_t id, std::string* error)
{
    // The object under this name now: a cached mapping of an unlinked or replaced object is stale.
    const int fd = id ? shm_open(surfaceName(id, geteuid()).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0) : -1;
    struct stat st {};
    const bool present = fd >= 0 && fstat(fd, &st) == 0;
    if (fd >= 0)
        ::close(fd);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->id() != id)
            continue;
        // The same id with another inode is a new object under an old name, so that entry is
        // dropped below and mapped afresh.
        if (present && (*it)->inode() == st.st_ino) {
            m_entries.splice(m_entries.begin(), m_entries, it);
            // The cache keeps ownership: the pointer lasts until its entry is evicted, replaced or
            // cleared, which a later lookup can do.
            return m_entries.front().get();
        }
        m_entries.erase(it);
        break;
    }
    if (!present) {
        setError(error, "no surface " + std::to_string(id));
        return nullptr;
    }
    // open takes its own descriptor and records the inode of what it really maps, so the entry
    // stays consistent even if the object was replaced since the probe above.
    auto mapping = SurfaceMapping::open(id, error);
    if (!mapping)
        return nullptr;
    m_entries.push_front(std::move(mapping));
    // With the default capacity of 4, a fifth id pushes out the one that was used least recently.
    if (m_entries.size() > m_capacity)
        m_entries.pop_back();
    return m_entries.front().get();
}

// ---- crash left-overs

int removeOrphanedSurfaces(pid_t pid)
{
    // The closing dot keeps uid 100 from matching the surfaces of uid 1000. There is no leading
    // slash, because readdir returns bare file names.
    const std::string prefix = "peerline." + std::to_string(geteuid()) + ".";
    DIR* dir = opendir("/dev/shm");
    if (!dir)
        return 0;
    int removed = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        char* end = nullptr;
        const unsigned long id = std::strtoul(name.c_str() + prefix.size(), &end, 10);
        // Only a whole decimal number in the 32-bit id range counts, so a name such as
        // peerline.1000.7x is left alone.
        if (!end || *end || id == 0 || id > UINT32_MAX)
            continue;
        const int fd = shm_open(("/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
        if (fd < 0)
            continue;
        SurfaceHeader header {};
        struct stat st {};
        // An object whose creator has not yet written the header has no magic, so it is skipped
        // instead of being taken for an orphan.
        const bool readable = fstat(fd, &st) == 0 && st.st_uid == geteuid()
            && pread(fd, &header, sizeof header, 0) == ssize_t(sizeof header) && header.magic == kMagic;
        ::close(fd);
        if (!readable)
            continue;
        // Naming a pid only narrows the search: a surface of that process still stays while its
        // creator is alive.
        const bool orphan = (pid <= 0 || header.creatorPid == pid)
            && creatorIsGone(header.creatorPid, header.creatorStartTime);
        if (orphan && shm_unlink(("/" + name).c_str()) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

} // namespace orvane::ipc
