#pragma once
// The first-in, first-out hand-over of objects between threads: producers append without waiting
// (there is no upper bound; clients bound their queues where it matters), a consumer either blocks
// until an object arrives or polls without blocking. Any number of producers and consumers; one
// lock serialises them and is held only to move an element in or out.
//
// Elements are values (typically std::shared_ptr<...> or small structs); a dequeued element belongs
// to the caller. Owners end consumer threads by queueing a marker element, never by destroying a
// queue that a thread still waits on.

#include "foundation/KTMFQueueLock.h"
#include "foundation/KTRingQueue.h"

#include <QString>

#include <cstdint>
#include <optional>

template <class T>
class KTMFThreadSafeQueue : public KTMFQueueLock {
public:
    KTMFThreadSafeQueue() = default;
    explicit KTMFThreadSafeQueue(const QString& label) : KTMFQueueLock(label) {}
    KTMFThreadSafeQueue(const KTMFThreadSafeQueue&) = delete;
    KTMFThreadSafeQueue& operator=(const KTMFThreadSafeQueue&) = delete;
    virtual ~KTMFThreadSafeQueue()
    {
        // Waits for a thread that is inside an operation.
        std::lock_guard lock(mutex_);
        elements_.clear();
    }

    void enqueue(T object)
    {
        {
            std::lock_guard lock(mutex_);
            elements_.push_back(std::move(object));
        }
        available_.notify_one();
    }

    // The oldest element, waiting for one as long as it takes.
    T dequeue()
    {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [this] { return !elements_.empty(); });
        return elements_.pop_front();
    }

    // The oldest element; nothing when the queue is empty or another thread holds its lock right now
    // (so it may miss an element that is being appended).
    std::optional<T> tryDequeue()
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || elements_.empty())
            return std::nullopt;
        return elements_.pop_front();
    }

    int32_t getQueuedCount() const
    {
        std::lock_guard lock(mutex_);
        return int32_t(elements_.size());
    }

    // "KTMFThreadSafeQueue (<label>) <<address>>"; a queue without a label shows "(null)".
    QString description() const
    {
        const QString label = queuelabel();
        return QStringLiteral("KTMFThreadSafeQueue (%1) <%2>")
            .arg(label.isNull() ? QStringLiteral("(null)") : label)
            .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16));
    }

protected:
    KTRingQueue<T> elements_;
};
