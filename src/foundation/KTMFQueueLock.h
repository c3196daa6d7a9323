#pragma once
// The lock, the "not empty" condition and the label that every thread-safe queue has.

#include <QString>

#include <condition_variable>
#include <mutex>

class KTMFQueueLock {
public:
    KTMFQueueLock() = default;
    explicit KTMFQueueLock(const QString& label) : queuelabel_(label) {}
    KTMFQueueLock(const KTMFQueueLock&) = delete;
    KTMFQueueLock& operator=(const KTMFQueueLock&) = delete;

    QString queuelabel() const
    {
        std::lock_guard lock(mutex_);
        return queuelabel_;
    }
    void setQueuelabel(const QString& label)
    {
        std::lock_guard lock(mutex_);
        queuelabel_ = label;
    }

protected:
    ~KTMFQueueLock() = default;
    mutable std::mutex mutex_;
    std::condition_variable available_; // signalled when an element arrives
    QString queuelabel_;
};
