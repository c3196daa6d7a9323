#pragma once
// The calls live capture makes on a V4L2 device node, behind one small interface: the real one goes
// through libv4l2 (which also converts formats a driver offers only in exotic layouts), and tests
// put a simulated device in its place. Errors come back as negative errno values.

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

class V4l2Backend {
public:
    virtual ~V4l2Backend() = default;
    // The capture node paths of the machine (/dev/videoN), in number order.
    virtual QStringList deviceNodes() = 0;
    // A descriptor, or a negative errno.
    virtual int open(const QString& path) = 0;
    virtual void close(int fd) = 0;
    // 0, or a negative errno.
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // The mapped buffer, or null.
    virtual void* mmap(int fd, size_t length, int64_t offset) = 0;
    virtual void munmap(void* address, size_t length) = 0;
    // Waits up to `timeoutMs` for a filled buffer: 1 ready, 0 timed out, or a negative errno.
    virtual int poll(int fd, int timeoutMs) = 0;
};

// The backend over libv4l2 and the machine's device nodes.
std::shared_ptr<V4l2Backend> makeLibV4l2Backend();

// The backend live capture devices use: libv4l2 unless another one was installed (tests do).
std::shared_ptr<V4l2Backend> currentV4l2Backend();
void setV4l2Backend(std::shared_ptr<V4l2Backend> backend);
