#pragma once
// Memory for the small objects a device makes for every frame and that are let go later on any
// thread (a frame's carrier, its description, the control block of a pooled pixel buffer): a free
// list of blocks of one size, used through KTRecyclingAllocator with std::allocate_shared (or a
// shared_ptr's allocator argument), so that once warm each frame's objects reuse the memory of
// those released before and nothing is allocated per frame. The objects themselves are made new
// each time: a description handed out is never changed in place.
//
// The first block size asked for becomes the list's size; requests of another size go straight to
// operator new and delete. At most `maximumFreeBlocks` blocks are kept; more are freed as they come
// back. Thread-safe. Allocators keep the list alive, so blocks may come back after their maker has
// gone.

#include <cstddef>
#include <memory>
#include <mutex>

class KTRecycledBlocks {
public:
    explicit KTRecycledBlocks(size_t maximumFreeBlocks = 16);
    ~KTRecycledBlocks();
    KTRecycledBlocks(const KTRecycledBlocks&) = delete;
    KTRecycledBlocks& operator=(const KTRecycledBlocks&) = delete;

    void* allocate(size_t size);
    void deallocate(void* block, size_t size);
    size_t freeBlockCount() const;

private:
    struct FreeBlock {
        FreeBlock* next;
    };

    mutable std::mutex mutex_;
    FreeBlock* freeBlocks_ = nullptr;
    size_t freeBlockCount_ = 0;
    size_t blockSize_ = 0;
    const size_t maximumFreeBlocks_;
};

template <class T>
class KTRecyclingAllocator {
public:
    using value_type = T;

    explicit KTRecyclingAllocator(std::shared_ptr<KTRecycledBlocks> blocks) : blocks_(std::move(blocks)) {}
    template <class U>
    KTRecyclingAllocator(const KTRecyclingAllocator<U>& other) : blocks_(other.blocks())
    {
    }

    T* allocate(size_t n) { return static_cast<T*>(blocks_->allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { blocks_->deallocate(p, n * sizeof(T)); }
    const std::shared_ptr<KTRecycledBlocks>& blocks() const { return blocks_; }

    template <class U>
    bool operator==(const KTRecyclingAllocator<U>& other) const
    {
        return blocks_ == other.blocks();
    }

private:
    std::shared_ptr<KTRecycledBlocks> blocks_;
};
