/*
 * Keeps released blocks on a free list, newest first, and serves requests of the list's size from
 * it, under one mutex.
 */
#include "foundation/KTRecycledBlocks.h"

#include <new>

KTRecycledBlocks::KTRecycledBlocks(size_t maximumFreeBlocks)
    : maximumFreeBlocks_(maximumFreeBlocks)
{
}

KTRecycledBlocks::~KTRecycledBlocks()
{
    while (freeBlocks_) {
        FreeBlock* next = freeBlocks_->next;
        ::operator delete(freeBlocks_);
        freeBlocks_ = next;
    }
}

void* KTRecycledBlocks::allocate(size_t size)
{
    {
        std::lock_guard lock(mutex_);
        if (blockSize_ == 0)
            blockSize_ = size;
        if (freeBlocks_ && size == blockSize_) {
            FreeBlock* block = freeBlocks_;
            freeBlocks_ = block->next;
            --freeBlockCount_;
            return block;
        }
    }
    // A block must be big enough for the link that deallocate writes into it, even when less was
    // asked for.
    return ::operator new(size < sizeof(FreeBlock) ? sizeof(FreeBlock) : size);
}

void KTRecycledBlocks::deallocate(void* block, size_t size)
{
    {
        std::lock_guard lock(mutex_);
        // The size must be the one given to allocate: blocks on the list are handed out again
        // without being measured.
        if (size == blockSize_ && freeBlockCount_ < maximumFreeBlocks_) {
            freeBlocks_ = new (block) FreeBlock{freeBlocks_};
            ++freeBlockCount_;
            return;
        }
    }
    ::operator delete(block);
}

size_t KTRecycledBlocks::freeBlockCount() const
{
    std::lock_guard lock(mutex_);
    return freeBlockCount_;
}
