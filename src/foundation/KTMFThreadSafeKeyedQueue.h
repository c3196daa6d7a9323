#pragma once
// A thread-safe queue that holds one object per key: queueing under a key that is already present
// replaces its object. Takes come out in key order (no arrival order is kept).

#include "foundation/KTMFQueueLock.h"

#include <cstdint>
#include <map>
#include <optional>

template <class Key, class T>
class KTMFThreadSafeKeyedQueue : public KTMFQueueLock {
public:
    KTMFThreadSafeKeyedQueue() = default;
    KTMFThreadSafeKeyedQueue(const KTMFThreadSafeKeyedQueue&) = delete;
    KTMFThreadSafeKeyedQueue& operator=(const KTMFThreadSafeKeyedQueue&) = delete;

    void enqueue(T object, const Key& key)
    {
        {
            std::lock_guard lock(mutex_);
            elements_.insert_or_assign(key, std::move(object));
        }
        available_.notify_one();
    }

    T dequeue()
    {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [this] { return !elements_.empty(); });
        return takeFirst();
    }

    std::optional<T> tryDequeue()
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || elements_.empty())
            return std::nullopt;
        return takeFirst();
    }

    int32_t getQueuedCount() const
    {
        std::lock_guard lock(mutex_);
        return int32_t(elements_.size());
    }

private:
    T takeFirst()
    {
        auto first = elements_.begin();
        T object = std::move(first->second);
        elements_.erase(first);
        return object;
    }

    std::map<Key, T> elements_;
};
