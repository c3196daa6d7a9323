/*
 * Allocates frame-sized pixel blocks and, for a pool, reuses them. Both create functions check
 * their geometry through resolveGeometry. A pool takes a buffer from its free list or allocates
 * one, and hands it out in a shared_ptr whose deleter, Recycler, gives it back through recycle.
 * The state behind this is shared by the pool and the buffers that are out, so either may go
 * first; its mutex guards the list, the counts and the retired flag. Lock counts are bookkeeping
 * and keep nobody out.
 */
#include "foundation/KTPixelBuffer.h"

#include "foundation/FourCC.h"
#include "foundation/HugePageMemory.h"
#include "foundation/KTMFPixelPacking.h"
#include "foundation/KTRecycledBlocks.h"

#include <limits>
#include <mutex>

namespace {

constexpr uint32_t k32ARGB = 32;

} // namespace

size_t KTPixelBufferRowBytes(uint32_t pixelFormat, int width)
{
    if (width <= 0)
        return 0;
    const size_t w = size_t(width);
    switch (pixelFormat) {
    case k32ARGB:
    case FourCC("ARGB"):
    case FourCC("BGRA"):
    case FourCC("RGBA"):
    case FourCC("v408"):
    case FourCC("v410"):
    case FourCC("R10k"):
        return w * 4;
    case FourCC("r210"):
        return size_t(KTMFPixelPacking::r210RowBytes(width));
    case FourCC("2vuy"):
    case FourCC("yuvs"):
        return w * 2;
    case FourCC("v210"):
        // Rounds up to whole groups of 48 pixels, 128 bytes each: 1280 becomes 27 groups, 1296
        // pixels, 3456 bytes. Multiplying by 8 before dividing by 3 keeps the result exact.
        return (w + 47) / 48 * 48 * 8 / 3;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------

KTPixelBuffer::KTPixelBuffer(uint32_t pixelFormat, int width, int height, size_t bytesPerRow, uint8_t* data)
    : pixelFormat_(pixelFormat), width_(width), height_(height), bytesPerRow_(bytesPerRow),
      dataSize_(bytesPerRow * size_t(height)), data_(data)
{
}

KTPixelBuffer::~KTPixelBuffer()
{
    freeHugePageBlock(data_, dataSize_);
}

namespace {

// Resolves rowBytes and checks that the buffer can exist; returns a status.
int resolveGeometry(uint32_t pixelFormat, int width, int height, size_t& rowBytes)
{
    if (width <= 0 || height <= 0)
        return kKTPixelBufferInvalidArgument;
    // A nonzero row size is taken as given, which lets a pool tagged 'v410' hold rows of 'r210'
    // length.
    if (rowBytes == 0)
        rowBytes = KTPixelBufferRowBytes(pixelFormat, width);
    // Dividing the limit by the height tests for overflow without causing it, so later products of
    // row bytes and height need no check of their own. A row size still 0 means an unknown format.
    if (rowBytes == 0 || rowBytes > std::numeric_limits<size_t>::max() / size_t(height))
        return kKTPixelBufferInvalidArgument;
    return kKTPixelBufferSuccess;
}

} // namespace

std::shared_ptr<KTPixelBuffer> KTPixelBuffer::create(uint32_t pixelFormat, int width, int height, size_t rowBytes,
                                                     int* status)
{
    int result = resolveGeometry(pixelFormat, width, height, rowBytes);
    std::shared_ptr<KTPixelBuffer> buffer;
    if (result == kKTPixelBufferSuccess) {
        uint8_t* data = allocateHugePageBlock(rowBytes * size_t(height));
        if (data)
            buffer.reset(new KTPixelBuffer(pixelFormat, width, height, rowBytes, data));
        else
            result = kKTPixelBufferAllocationFailed;
    }
    if (status)
        *status = result;
    return buffer;
}

int KTPixelBuffer::lockBaseAddress(LockFlags flags)
{
    (flags & ReadOnly ? readLocks_ : writeLocks_).fetch_add(1, std::memory_order_acq_rel);
    return kKTPixelBufferSuccess;
}

int KTPixelBuffer::unlockBaseAddress(LockFlags flags)
{
    std::atomic<int>& count = flags & ReadOnly ? readLocks_ : writeLocks_;
    int held = count.load(std::memory_order_relaxed);
    do {
        // Checked inside the loop because a failed exchange reloads held. With a count of 1 and
        // two threads unlocking, one brings it to 0 and the other then sees 0 and gets the error;
        // a plain subtraction would leave -1.
        if (held <= 0)
            return kKTPixelBufferNotLocked;
    } while (!count.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel));
    return kKTPixelBufferSuccess;
}

// ---------------------------------------------------------------------------------------------
// The pool's shared state outlives the pool while buffers are out. It keeps two free lists, so that
// handing out and taking back a warm buffer allocates nothing: free buffers, and free blocks for
// the shared_ptr control blocks of handed-out buffers.

struct KTPixelBufferPoolState {
    std::mutex mutex;
    KTPixelBuffer* freeBuffers = nullptr;
    size_t freeBufferCount = 0;
    size_t maximumFreeBuffers = 8;
    size_t allocationCount = 0;
    bool retired = false; // the pool is gone: returning buffers are freed
    // Shared on its own, since the allocator copy inside a control block has to keep the list
    // alive when the last buffer goes after the pool and takes this state with it. With no
    // practical limit, control blocks are kept for reuse however many buffers were out at once.
    const std::shared_ptr<KTRecycledBlocks> controlBlocks =
        std::make_shared<KTRecycledBlocks>(std::numeric_limits<size_t>::max());

    ~KTPixelBufferPoolState() { releaseFreeBuffers(); }

    // The caller must hold the mutex, or be the destructor, which runs when no one else has the
    // state.
    void releaseFreeBuffers()
    {
        while (freeBuffers) {
            KTPixelBuffer* next = freeBuffers->nextFree_;
            delete freeBuffers;
            freeBuffers = next;
        }
        freeBufferCount = 0;
    }

    void recycle(KTPixelBuffer* buffer)
    {
        {
            std::lock_guard lock(mutex);
            if (!retired && freeBufferCount < maximumFreeBuffers) {
                // A buffer released while still locked starts its next use with counts of 0.
                buffer->readLocks_.store(0, std::memory_order_relaxed);
                buffer->writeLocks_.store(0, std::memory_order_relaxed);
                buffer->nextFree_ = freeBuffers;
                freeBuffers = buffer;
                ++freeBufferCount;
                return;
            }
        }
        delete buffer;
    }
};

namespace {

// Gives a handed-out buffer back to its pool's state when the last reference goes.
struct Recycler {
    std::shared_ptr<KTPixelBufferPoolState> state;
    void operator()(KTPixelBuffer* buffer) const { state->recycle(buffer); }
};

} // namespace

std::shared_ptr<KTPixelBufferPool> KTPixelBufferPool::create(const Attributes& attributes, int* status)
{
    Attributes resolved = attributes;
    // Fills in bytesPerRow when it was 0, so the stored attributes carry the real value for later
    // comparison.
    const int result = resolveGeometry(resolved.pixelFormat, resolved.width, resolved.height, resolved.bytesPerRow);
    if (status)
        *status = result;
    if (result != kKTPixelBufferSuccess)
        return nullptr;
    return std::shared_ptr<KTPixelBufferPool>(new KTPixelBufferPool(resolved));
}

KTPixelBufferPool::KTPixelBufferPool(const Attributes& attributes)
    : attributes_(attributes), state_(std::make_shared<KTPixelBufferPoolState>())
{
}

KTPixelBufferPool::~KTPixelBufferPool()
{
    // One lock covers both steps, so a buffer coming back on another thread is either already on
    // the list and freed here, or finds retired set and is freed by recycle.
    std::lock_guard lock(state_->mutex);
    state_->retired = true;
    state_->releaseFreeBuffers();
}

int KTPixelBufferPool::createPixelBuffer(std::shared_ptr<KTPixelBuffer>& buffer)
{
    KTPixelBuffer* raw = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->freeBuffers) {
            raw = state_->freeBuffers;
            state_->freeBuffers = raw->nextFree_;
            raw->nextFree_ = nullptr;
            --state_->freeBufferCount;
        }
    }
    if (!raw) {
        const size_t size = attributes_.bytesPerRow * size_t(attributes_.height);
        uint8_t* data = allocateHugePageBlock(size);
        if (!data) {
            buffer.reset();
            return kKTPixelBufferAllocationFailed;
        }
        raw = new KTPixelBuffer(attributes_.pixelFormat, attributes_.width, attributes_.height,
                                attributes_.bytesPerRow, data);
        std::lock_guard lock(state_->mutex);
        ++state_->allocationCount;
    }
    // The mutex must be free here: the assignment drops the buffer the caller passed in, and if
    // that was the last reference to one from this pool, recycle locks the same mutex.
    buffer = std::shared_ptr<KTPixelBuffer>(raw, Recycler{state_}, KTRecyclingAllocator<KTPixelBuffer>(state_->controlBlocks));
    return kKTPixelBufferSuccess;
}

void KTPixelBufferPool::setMaximumFreeBuffers(size_t count)
{
    std::lock_guard lock(state_->mutex);
    state_->maximumFreeBuffers = count;
}

size_t KTPixelBufferPool::freeBufferCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->freeBufferCount;
}

size_t KTPixelBufferPool::allocationCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->allocationCount;
}
