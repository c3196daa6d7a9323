/*
 * Polls a condition about once a millisecond until it holds or time runs out, and applies the same
 * loop to a thread's kernel state.
 */
#include "support/Waiting.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace orvane::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        // The condition gets one last try, as it may have come true since the check above.
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

pid_t currentThreadId()
{
    return pid_t(::syscall(SYS_gettid));
}

namespace {

// The state letter of /proc/self/task/<tid>/stat: the field after the parenthesised name.
char threadState(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return '?';
    // The name may itself contain ')', so the last one ends it: "12 (a) b) S 1" gives 'S'.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return '?';
    return line[close + 2];
}

} // namespace

bool waitUntilAsleep(pid_t tid, std::chrono::milliseconds deadline)
{
    return waitUntil([tid] {
        const char state = threadState(tid);
        return state == 'S' || state == 'D';
    }, deadline);
}

} // namespace orvane::test
