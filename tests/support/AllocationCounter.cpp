/*
 * Puts a counter in front of the process's allocator by defining malloc, its relatives and
 * operator new here. Each replacement passes the address of its caller to count(), then forwards
 * the request to the allocator underneath. count() adds one when counting is on and the filter, if
 * there is one, accepts that address. Starting sets the filter, zeroes the total and switches
 * counting on last; stopping leaves the total to be read. That state is shared by all threads,
 * except for the flag that marks a thread as being inside a filter.
 */
#include "support/AllocationCounter.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

// The allocator underneath: the sanitizer's where one runs (its malloc is a weak alias of these,
// which the definitions below replace), else glibc's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_REAL_ALLOCATOR(name) __interceptor_##name
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_REAL_ALLOCATOR(name) __interceptor_##name
#endif
#endif
#ifndef ORVANE_REAL_ALLOCATOR
#define ORVANE_REAL_ALLOCATOR(name) __libc_##name
#endif

extern "C" {
// Called under these names because a call to plain malloc from this code would land in the
// replacement below and count again, or recurse.
void* ORVANE_REAL_ALLOCATOR(malloc)(size_t size);
void* ORVANE_REAL_ALLOCATOR(calloc)(size_t count, size_t size);
void* ORVANE_REAL_ALLOCATOR(realloc)(void* p, size_t size);
void* ORVANE_REAL_ALLOCATOR(memalign)(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<orvane::test::AllocationFilter> g_filter{nullptr};
std::atomic<long> g_allocations{0};
thread_local bool t_inFilter = false; // a filter's own calls (dladdr) are not the program's

void count(const void* caller)
{
    if (!g_counting.load(std::memory_order_relaxed) || t_inFilter)
        return;
    // Must be set before the filter runs: if the filter's calls allocate, they come back into
    // count() on this thread and return at the test above instead of recursing. Being
    // thread_local, it hides nothing that other threads allocate meanwhile.
    t_inFilter = true;
    const auto filter = g_filter.load(std::memory_order_relaxed);
    if (!filter || filter(caller))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    t_inFilter = false;
}

void* newFrom(const void* caller, size_t size, size_t alignment)
{
    count(caller);
    // The plain operators pass alignment 0 and so take the malloc branch, whose blocks already
    // suit max_align_t. Size 0 becomes 1 because operator new must not answer a zero-size request
    // with null: alignment 64 and size 0 ask for memalign(64, 1).
    void* p = alignment > alignof(std::max_align_t) ? ORVANE_REAL_ALLOCATOR(memalign)(alignment, size ? size : 1)
                                                    : ORVANE_REAL_ALLOCATOR(malloc)(size ? size : 1);
    return p;
}

} // namespace

namespace orvane::test {

void startAllocationCounting(AllocationFilter filter)
{
    g_filter = filter;
    g_allocations = 0;
    g_counting = true;
}

// A thread already past the check in count() can still add one after this returns, so join or
// quiet other threads before relying on the total.
void stopAllocationCounting()
{
    g_counting = false;
}

long allocationCount()
{
    return g_allocations.load();
}

// Matches parts of the path of the loaded object that holds the address, so "libGL" also covers
// libGLX. An address in no known object gives false.
bool isInGLDriver(const void* caller)
{
    Dl_info info {};
    return dladdr(caller, &info) && info.dli_fname
        && (std::strstr(info.dli_fname, "_dri.so") || std::strstr(info.dli_fname, "libLLVM")
            || std::strstr(info.dli_fname, "libGL") || std::strstr(info.dli_fname, "libglapi")
            || std::strstr(info.dli_fname, "libgallium"));
}

} // namespace orvane::test

extern "C" {

void* malloc(size_t size)
{
    count(__builtin_return_address(0));
    return ORVANE_REAL_ALLOCATOR(malloc)(size);
}

void* calloc(size_t count_, size_t size)
{
    count(__builtin_return_address(0));
    return ORVANE_REAL_ALLOCATOR(calloc)(count_, size);
}

void* realloc(void* p, size_t size)
{
    // Counts one per call, also when the block is resized in place.
    count(__builtin_return_address(0));
    return ORVANE_REAL_ALLOCATOR(realloc)(p, size);
}

void* memalign(size_t alignment, size_t size)
{
    count(__builtin_return_address(0));
    return ORVANE_REAL_ALLOCATOR(memalign)(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    count(__builtin_return_address(0));
    return ORVANE_REAL_ALLOCATOR(memalign)(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    // A power of two shares no bit with itself minus one: 32 & 31 is 0 and passes, 24 & 23 is 16
    // and is refused. Refused requests are not counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    count(__builtin_return_address(0));
    void* p = ORVANE_REAL_ALLOCATOR(memalign)(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"

// operator new counts once, as the code that called it, and allocates from the same allocator as
// malloc, so operator delete is free().
#define ORVANE_NEW_BODY(alignment)                                                                        \
    if (void* p = newFrom(__builtin_return_address(0), size, alignment))                                  \
        return p;                                                                                          \
    throw std::bad_alloc()
// A macro, so that the return address is taken inside each operator new and names the code that
// called it.
#define ORVANE_NEW_NOTHROW_BODY(alignment) return newFrom(__builtin_return_address(0), size, alignment)

void* operator new(size_t size) { ORVANE_NEW_BODY(0); }
void* operator new[](size_t size) { ORVANE_NEW_BODY(0); }
void* operator new(size_t size, std::align_val_t alignment) { ORVANE_NEW_BODY(size_t(alignment)); }
void* operator new[](size_t size, std::align_val_t alignment) { ORVANE_NEW_BODY(size_t(alignment)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { ORVANE_NEW_NOTHROW_BODY(0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { ORVANE_NEW_NOTHROW_BODY(0); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    ORVANE_NEW_NOTHROW_BODY(size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    ORVANE_NEW_NOTHROW_BODY(size_t(alignment));
}

// free() takes memalign blocks too, so the sized and aligned forms can ignore their extra
// arguments.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
