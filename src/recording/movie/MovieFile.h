#pragma once
// The movie file on disk: positioned writes whose every result is checked, so a full disk or a
// vanished volume reaches the caller instead of passing as success.
//
// Sample data is written once at its final place; ranges made durable by sync() are dropped from
// the page cache, so a long recording does not push other data out of memory. Write-back of what
// was written is started every kWriteBackStride bytes (sync_file_range, which does not wait for
// the disk), so the sync at each header rewrite finds little left to write and does not stall the
// writing thread for seconds. (Starting it after every frame cost the writing thread more than it
// saved at the next sync.)

#include <QString>

#include <cstdint>

class MovieFile {
public:
    MovieFile() = default;
    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Creates the file, or empties it when it exists. False (with errorString()) when it cannot.
    bool open(const QString& path);
    bool isOpen() const { return m_fd >= 0; }
    // Writes all `length` bytes at `offset`; false at the first failure, which is kept.
    bool writeAt(const void* bytes, uint64_t length, uint64_t offset);
    // Allocates disk blocks for [offset, offset + length) now (posix_fallocate), so later writes
    // there cannot fail for want of space. False (with errorString()) when the disk has no room.
    bool reserve(uint64_t offset, uint64_t length);
    // Makes everything written so far durable, then lets the page cache drop it.
    bool sync();
    // sync() that answers only whether this sync succeeded, not whether an earlier write failed:
    // the header rewrite after a failed sample still describes the samples that made it.
    bool syncWritten();
    // sync() and close; false when either fails or an earlier write failed.
    bool close();

    // The first failure seen ("" when none), e.g. "No space left on device".
    const QString& errorString() const { return m_error; }
    bool hasFailed() const { return !m_error.isEmpty(); }

    static constexpr uint64_t kWriteBackStride = 32ull << 20;

private:
    void fail(const char* what);

    int m_fd = -1;
    QString m_error;
    uint64_t m_syncedUpTo = 0;
    uint64_t m_highestWritten = 0;
    uint64_t m_writeBackFrom = 0; // write-back has been started below this offset
};
