#pragma once
// Work handed to a QThreadPool thread is ordered after the code that handed it over: the pool's
// queue is guarded by Qt's own mutex. Qt's mutex waits on futexes that ThreadSanitizer cannot see,
// so without these marks every hand-over to a pool thread reads to it as a race. In other builds
// they compile to nothing.
//
//   QRunnable* task = QRunnable::create([...] { takeHandOff(&token); ... });
//   markHandOff(&token);   // after everything the task reads is made, the task itself included
//   pool.start(task);
//
// The token is a fixed address (a static, the pool), never one the task reads from its own
// captures: reading those is part of what the mark must order.

#if defined(__SANITIZE_THREAD__)
#define ORVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_THREAD_SANITIZER 1
#endif
#endif

#if defined(ORVANE_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

inline void markHandOff([[maybe_unused]] const void* token)
{
#if defined(ORVANE_THREAD_SANITIZER)
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void takeHandOff([[maybe_unused]] const void* token)
{
#if defined(ORVANE_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void*>(token));
#endif
}
