#pragma once
// Waiting on a condition in tests, never for a fixed time: a loaded machine only makes the wait
// longer, and a deadline far beyond any normal run turns a hang into a failure.

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace orvane::test {

constexpr std::chrono::milliseconds kGenerousDeadline{10000};

// Polls `condition` until it holds or `deadline` has passed; returns whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kGenerousDeadline);

// The calling thread's kernel id, to hand to waitUntilAsleep from another thread.
pid_t currentThreadId();

// Waits until thread `tid` of this process sleeps in the kernel (state S or D in /proc): once a
// thread has announced that it is about to take a lock or wait on a queue, this shows that it is
// really blocked there, not merely late to start.
bool waitUntilAsleep(pid_t tid, std::chrono::milliseconds deadline = kGenerousDeadline);

} // namespace orvane::test
