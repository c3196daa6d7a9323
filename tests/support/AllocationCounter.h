#pragma once
// Counts the heap allocations a test program makes: every operator new and every call of the C
// library's malloc, calloc, realloc, posix_memalign, aligned_alloc and memalign (Qt's containers and
// FFmpeg allocate with malloc, not with operator new). Link tests/support/AllocationCounter.cpp
// into a program of its own: it replaces those functions for the whole process. Under AddressSanitizer
// the allocations still go to the sanitizer's allocator, so its checks keep working.

namespace orvane::test {

// Decides whether one allocation counts, from the thread it is made on and the address of the code
// that asked for it. It must not allocate.
using AllocationFilter = bool (*)(const void* caller);

// Starts counting with `filter` (every allocation when null); stopAllocationCounting() ends it.
void startAllocationCounting(AllocationFilter filter = nullptr);
void stopAllocationCounting();
long allocationCount();

// For filters: whether `caller` lies in the system's GL driver (Mesa, its LLVM, libGL).
bool isInGLDriver(const void* caller);

} // namespace orvane::test
