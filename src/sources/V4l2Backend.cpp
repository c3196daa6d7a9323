/*
 * Carries V4L2 device calls to libv4l2 and turns its failures into negative errno values, or null
 * for a mapping. One shared backend is kept for the process, made on first request unless another
 * was installed. A mutex guards that slot, and callers get shared ownership, so a swap leaves the
 * backend they already hold alive.
 */
#include "sources/V4l2Backend.h"

#include <QDir>
#include <QFile>

#include <libv4l2.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {

class LibV4l2Backend final : public V4l2Backend {
public:
    QStringList deviceNodes() override
    {
        // Every node the video4linux class lists; the caller keeps those that capture.
        QStringList nodes;
        const QDir sysfs(QStringLiteral("/sys/class/video4linux"));
        for (const QString& name : sysfs.entryList({QStringLiteral("video*")}, QDir::Dirs | QDir::System))
            nodes << QStringLiteral("/dev/") + name;
        // The number starts after the ten characters of "/dev/video", so video2 sorts before
        // video10, which plain text order would reverse.
        std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) {
            return a.mid(10).toInt() < b.mid(10).toInt();
        });
        return nodes;
    }
    int open(const QString& path) override
    {
        const int fd = v4l2_open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }
    void close(int fd) override { v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        int result;
        // A signal can break off the call, so EINTR repeats it rather than reaching the caller.
        do {
            result = v4l2_ioctl(fd, request, argument);
        } while (result < 0 && errno == EINTR);
        return result < 0 ? -errno : 0;
    }
    void* mmap(int fd, size_t length, int64_t offset) override
    {
        void* address = v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        return address == MAP_FAILED ? nullptr : address;
    }
    void munmap(void* address, size_t length) override { v4l2_munmap(address, length); }
    // An interrupted wait counts as a time-out, so the caller can simply poll again. The error and
    // hang-up flags need their own check because poll reports them with a positive result, which
    // would otherwise pass for a ready buffer.
    int poll(int fd, int timeoutMs) override
    {
        pollfd entry{fd, POLLIN | POLLPRI, 0};
        const int result = ::poll(&entry, 1, timeoutMs);
        if (result < 0)
            return errno == EINTR ? 0 : -errno;
        if (result > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return -EIO;
        return result;
    }
};

std::mutex gBackendMutex;
std::shared_ptr<V4l2Backend>& installedBackend()
{
    static std::shared_ptr<V4l2Backend> backend;
    return backend;
}

} // namespace

std::shared_ptr<V4l2Backend> makeLibV4l2Backend()
{
    return std::make_shared<LibV4l2Backend>();
}

std::shared_ptr<V4l2Backend> currentV4l2Backend()
{
    std::lock_guard lock(gBackendMutex);
    if (!installedBackend())
        installedBackend() = makeLibV4l2Backend();
    return installedBackend();
}

// A null backend empties the slot, and the next currentV4l2Backend() makes a libv4l2 one again.
void setV4l2Backend(std::shared_ptr<V4l2Backend> backend)
{
    std::lock_guard lock(gBackendMutex);
    installedBackend() = std::move(backend);
}
