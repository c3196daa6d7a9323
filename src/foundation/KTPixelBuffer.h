#pragma once
// Our pixel buffer: one frame of uncompressed pixels in one block of memory (rows of bytesPerRow
// bytes, 64-byte aligned), tagged with its pixel format as a four-character code, and a pool that
// recycles buffers of one size and format so a running source allocates nothing per frame.
//
// Buffers are shared: std::shared_ptr<KTPixelBuffer>. A pooled buffer goes back to its pool when the
// last reference goes (its memory stays valid and unchanged until then, so textures may draw from
// it). The memory does not move while a reference is held; the lock calls only count readers and
// writers, so that mismatched lock/unlock pairs show up as errors.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Status codes of the pixel-buffer calls (0 is success).
enum KTPixelBufferStatus : int {
    kKTPixelBufferSuccess = 0,
    kKTPixelBufferInvalidArgument = -6661,
    kKTPixelBufferAllocationFailed = -6662,
    kKTPixelBufferNotLocked = -6663,
};

class KTPixelBuffer {
public:
    // Lock flags: a read-only lock promises not to write the pixels.
    enum LockFlags : unsigned { ReadWrite = 0, ReadOnly = 1 };

    // A buffer of its own (not pooled). rowBytes 0 means the format's usual row bytes
    // (KTPixelBufferRowBytes). nullptr and a status for a size or format that cannot be made.
    static std::shared_ptr<KTPixelBuffer> create(uint32_t pixelFormat, int width, int height, size_t rowBytes = 0,
                                                 int* status = nullptr);

    ~KTPixelBuffer();
    KTPixelBuffer(const KTPixelBuffer&) = delete;
    KTPixelBuffer& operator=(const KTPixelBuffer&) = delete;

    uint32_t pixelFormat() const { return pixelFormat_; }
    int width() const { return width_; }
    int height() const { return height_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    size_t dataSize() const { return dataSize_; }

    uint8_t* baseAddress() { return data_; }
    const uint8_t* baseAddress() const { return data_; }

    int lockBaseAddress(LockFlags flags);
    // kKTPixelBufferNotLocked when no lock of that kind is held.
    int unlockBaseAddress(LockFlags flags);
    int readLockCount() const { return readLocks_.load(std::memory_order_relaxed); }
    int writeLockCount() const { return writeLocks_.load(std::memory_order_relaxed); }

private:
    friend class KTPixelBufferPool;
    friend struct KTPixelBufferPoolState;
    KTPixelBuffer(uint32_t pixelFormat, int width, int height, size_t bytesPerRow, uint8_t* data);

    const uint32_t pixelFormat_;
    const int width_;
    const int height_;
    const size_t bytesPerRow_;
    const size_t dataSize_;
    uint8_t* const data_;
    std::atomic<int> readLocks_{0};
    std::atomic<int> writeLocks_{0};
    KTPixelBuffer* nextFree_ = nullptr; // link in the pool's free list
};

// The usual bytes per row of the pixel formats our sources and decoders produce; 0 for a format we
// do not know. 32 (32-bit ARGB), 'ARGB', 'BGRA', 'RGBA', 'v408', 'v410', 'R10k': 4 x width;
// '2vuy', 'yuvs': 2 x width; 'v210': the width rounded up to 48 pixels, 16 bytes per 6 pixels;
// 'r210': KTMFPixelPacking::r210RowBytes (rows padded to 64 pixels).
size_t KTPixelBufferRowBytes(uint32_t pixelFormat, int width);

struct KTPixelBufferPoolState;

// Hands out buffers of one format and size. Buffers handed out stay valid after the pool goes; they
// are then freed instead of recycled. Thread-safe.
class KTPixelBufferPool {
public:
    struct Attributes {
        uint32_t pixelFormat = 0;
        int width = 0;
        int height = 0;
        size_t bytesPerRow = 0; // 0: KTPixelBufferRowBytes of the format
        bool operator==(const Attributes&) const = default;
    };

    // nullptr and a status when the attributes cannot describe a buffer.
    static std::shared_ptr<KTPixelBufferPool> create(const Attributes& attributes, int* status = nullptr);
    ~KTPixelBufferPool();
    KTPixelBufferPool(const KTPixelBufferPool&) = delete;
    KTPixelBufferPool& operator=(const KTPixelBufferPool&) = delete;

    // The attributes as resolved (bytesPerRow filled in).
    const Attributes& pixelBufferAttributes() const { return attributes_; }

    // A recycled buffer when one is free, else a new one. Its pixels hold whatever the previous
    // frame left.
    int createPixelBuffer(std::shared_ptr<KTPixelBuffer>& buffer);

    // How many free buffers the pool keeps for reuse; buffers coming back beyond that are freed.
    void setMaximumFreeBuffers(size_t count);
    size_t freeBufferCount() const;
    // Buffers (and their pixel memory) this pool has allocated in its life.
    size_t allocationCount() const;

private:
    explicit KTPixelBufferPool(const Attributes& attributes);
    Attributes attributes_;
    std::shared_ptr<KTPixelBufferPoolState> state_;
};
