#pragma once
// Work queued to the thread of a context object (usually the main thread) through Qt's event queue.
//
// Qt hands a queued call over under its own mutex, which is built on futexes inside QtCore, a
// library not built with ThreadSanitizer: TSan cannot see that hand-over, and would report the
// call's captures (written by the posting thread, read where the call runs) as a race. The
// hand-over is real, so it is stated here, for this one edge and nothing else: the call's last
// move, into Qt's slot object, releases it, and running it acquires it. Everything the posting
// thread wrote before queuing, the slot object included, is then ordered before the call, and any
// other sharing between the two threads stays checked. Outside ThreadSanitizer builds this is a
// plain queued QMetaObject::invokeMethod.

#include "platform/PoolHandOff.h"

#include <QMetaObject>
#include <QObject>

#include <type_traits>
#include <utility>

namespace orvane {

template <typename Work>
class QueuedCall {
public:
    explicit QueuedCall(Work work) : m_work(std::move(work)) { released(); }
    QueuedCall(QueuedCall&& other) : m_work(std::move(other.m_work)) { released(); }
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall& operator=(const QueuedCall&) = delete;
    QueuedCall& operator=(QueuedCall&&) = delete;

    void operator()()
    {
        takeHandOff(this);
        m_work();
    }

private:
    void released() { markHandOff(this); }

    Work m_work;
};

// Queues `work` to run on `context`'s thread (dropped when `context` goes first).
template <typename Work>
bool invokeQueued(QObject* context, Work&& work)
{
    return QMetaObject::invokeMethod(context, QueuedCall<std::decay_t<Work>>(std::forward<Work>(work)),
        Qt::QueuedConnection);
}

} // namespace orvane
