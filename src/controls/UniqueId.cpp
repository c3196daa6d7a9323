#include "controls/UniqueId.h"

#include <atomic>

quint32 nextUniqueId()
{
    static std::atomic<quint32> counter{0};
    quint32 id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    while (id == 0) // after 2^32 ids the counter wraps; 0 stays "no session"
        id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}
