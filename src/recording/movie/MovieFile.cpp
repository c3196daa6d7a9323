/*
 * Wraps a file descriptor with positioned writes, write-back in strides and syncing. The first
 * failure is stored in m_error and later ones are only logged, so a failed write still shows in
 * the result of sync() and close(). Three offsets track the highest byte written, where write-back
 * was last started and what has been synced.
 */
#include "recording/movie/MovieFile.h"

#include "foundation/KTLogging.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Closes without syncing or reporting; call close() first to learn the outcome.
MovieFile::~MovieFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Reads errno, so it must be called before another call can change it.
void MovieFile::fail(const char* what)
{
    const QString message = QString("%1: %2").arg(what, strerror(errno));
    KTLOG(KTLogging::Error, "movie file %s", qUtf8Printable(message));
    if (m_error.isEmpty())
        m_error = message;
}

bool MovieFile::open(const QString& path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        fail("open");
        return false;
    }
    return true;
}

bool MovieFile::reserve(uint64_t offset, uint64_t length)
{
    if (m_fd < 0)
        return false;
    const int result = ::posix_fallocate(m_fd, off_t(offset), off_t(length));
    if (result == 0)
        return true;
    if (result == EOPNOTSUPP || result == EINVAL)
        return true; // a file system without allocation: the writes themselves report a full disk
    // posix_fallocate returns its error instead of setting errno, which fail() reads.
    errno = result;
    fail("reserve");
    return false;
}

bool MovieFile::writeAt(const void* bytes, uint64_t length, uint64_t offset)
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("write after the file was closed");
        return false;
    }
    const auto* cursor = static_cast<const uint8_t*>(bytes);
    uint64_t done = 0;
    // pwrite may take only part of the data, so the loop goes on from what was accepted.
    while (done < length) {
        const ssize_t written = ::pwrite(m_fd, cursor + done, size_t(length - done), off_t(offset + done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("write");
            return false;
        }
        if (written == 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk instead of
            // looping forever.
            errno = ENOSPC;
            fail("write");
            return false;
        }
        done += uint64_t(written);
    }
    m_highestWritten = std::max(m_highestWritten, offset + length);
    // With sequential writes from 0, reaching 33 MiB starts write-back for all 33, and the next
    // start comes at 65 MiB.
    if (m_highestWritten >= m_writeBackFrom + kWriteBackStride) {
        ::sync_file_range(m_fd, off_t(m_writeBackFrom), off_t(m_highestWritten - m_writeBackFrom),
                          SYNC_FILE_RANGE_WRITE);
        m_writeBackFrom = m_highestWritten;
    }
    return true;
}

bool MovieFile::sync()
{
    if (m_fd < 0)
        return false;
    if (::fdatasync(m_fd) != 0) {
        fail("sync");
        return false;
    }
    // Comes after fdatasync because the kernel does not drop pages that are still dirty.
    if (m_highestWritten > m_syncedUpTo) {
        ::posix_fadvise(m_fd, off_t(m_syncedUpTo), off_t(m_highestWritten - m_syncedUpTo), POSIX_FADV_DONTNEED);
        m_syncedUpTo = m_highestWritten;
    }
    return !hasFailed();
}

bool MovieFile::syncWritten()
{
    const QString earlier = m_error;
    sync();
    const bool synced = m_error == earlier;
    return m_fd >= 0 && synced;
}

bool MovieFile::close()
{
    if (m_fd < 0)
        return !hasFailed();
    sync();
    if (::close(m_fd) != 0)
        fail("close");
    // The descriptor is given up even when closing failed, so neither a second call nor the
    // destructor closes it again.
    m_fd = -1;
    return !hasFailed();
}
