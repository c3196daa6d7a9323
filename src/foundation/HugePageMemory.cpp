/*
 * Allocates and frees zero-filled blocks, switching from cache-line to huge-page alignment at 2
 * MiB. Both functions derive the alignment from the requested size, so the caller must keep that
 * size for the release.
 */
#include "foundation/HugePageMemory.h"

#include <cstring>
#include <new>

#include <sys/mman.h>

namespace {

constexpr size_t kCacheLine = 64;
constexpr size_t kHugePage = size_t(2) << 20;

std::align_val_t blockAlignment(size_t size)
{
    return std::align_val_t(size >= kHugePage ? kHugePage : kCacheLine);
}

size_t allocatedBytes(size_t size)
{
    // A 3 MiB request becomes 4 MiB, and zero becomes one byte.
    return size >= kHugePage ? (size + kHugePage - 1) / kHugePage * kHugePage : (size ? size : 1);
}

} // namespace

uint8_t* allocateHugePageBlock(size_t size)
{
    const size_t bytes = allocatedBytes(size);
    auto* data = static_cast<uint8_t*>(::operator new(bytes, blockAlignment(size), std::nothrow));
    if (!data)
        return nullptr;
#ifdef MADV_HUGEPAGE
    if (size >= kHugePage)
        madvise(data, bytes, MADV_HUGEPAGE); // advice only: without huge pages the block works the same
#endif
    // Clearing follows the advice because these writes are the first to touch the pages.
    std::memset(data, 0, size);
    return data;
}

void freeHugePageBlock(uint8_t* data, size_t size)
{
    ::operator delete(data, blockAlignment(size));
}
