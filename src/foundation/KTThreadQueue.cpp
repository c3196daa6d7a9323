/*
 * Runs queued functions on detached worker threads and lets callers block until a group of them
 * has run. makeObject wraps a function in an operation and queues it; a worker pops it, invokes it
 * outside the queue lock, and the operation then leaves its group. The pool's mutex guards the
 * queue and each group has its own, so waiting on a group does not hold up the queue.
 */
#include "foundation/KTThreadQueue.h"

#include <algorithm>
#include <pthread.h>

namespace {
thread_local bool tIsPoolThread = false;
}

void KTAsyncOperationGroup::addOperationToGroup(const KTAsyncThreadOperation* operation)
{
    std::lock_guard lock(m_mutex);
    m_operationArray.push_back(operation);
}

void KTAsyncOperationGroup::completeOperationInGroup(const KTAsyncThreadOperation* operation)
{
    bool emptied = false;
    {
        std::lock_guard lock(m_mutex);
        // The pointer is only an identity to compare, never dereferenced; one that is not
        // registered removes nothing.
        auto it = std::find(m_operationArray.begin(), m_operationArray.end(), operation);
        if (it != m_operationArray.end())
            m_operationArray.erase(it);
        emptied = m_operationArray.empty();
    }
    if (emptied)
        m_emptied.notify_all();
}

void KTAsyncOperationGroup::waitUntilGroupFinished()
{
    std::unique_lock lock(m_mutex);
    // The predicate covers both a spurious wake-up and a group that emptied before the wait began.
    m_emptied.wait(lock, [this] { return m_operationArray.empty(); });
}

KTAsyncThreadOperation::KTAsyncThreadOperation(std::function<void()> action) : m_action(std::move(action)) {}

KTAsyncThreadOperation::KTAsyncThreadOperation(std::function<void()> action, std::shared_ptr<KTAsyncOperationGroup> group)
    : m_action(std::move(action)), m_operationGroup(std::move(group))
{
    // Registering before the operation is queued keeps a waiter from finding the group empty while
    // this work is still pending.
    if (m_operationGroup)
        m_operationGroup->addOperationToGroup(this);
}

void KTAsyncThreadOperation::invoke()
{
    if (m_action)
        m_action();
    if (m_operationGroup)
        m_operationGroup->completeOperationInGroup(this);
}

KTThreadQueue& KTThreadQueue::sharedThreadQueue()
{
    // Never destroyed: its threads run until the process ends, and an operation may still be
    // running while static objects are torn down.
    static KTThreadQueue* queue = new KTThreadQueue;
    return *queue;
}

KTThreadQueue::KTThreadQueue()
{
    for (int i = 0; i < kThreadCount; ++i) {
        m_threadPool.emplace_back([this] { workerLoop(); });
        pthread_setname_np(m_threadPool.back().native_handle(), "KTThreadQueue");
        m_threadPool.back().detach();
    }
}

bool KTThreadQueue::isPoolThread()
{
    return tIsPoolThread;
}

void KTThreadQueue::makeObject(std::function<void()> action)
{
    enqueue(std::make_unique<KTAsyncThreadOperation>(std::move(action)));
}

void KTThreadQueue::makeObject(std::function<void()> action, std::shared_ptr<KTAsyncOperationGroup> group)
{
    enqueue(std::make_unique<KTAsyncThreadOperation>(std::move(action), std::move(group)));
}

void KTThreadQueue::enqueue(std::unique_ptr<KTAsyncThreadOperation> operation)
{
    {
        std::lock_guard lock(m_mutex);
        m_workQueue.push_back(std::move(operation));
    }
    m_wake.notify_one();
}

void KTThreadQueue::workerLoop()
{
    tIsPoolThread = true;
    for (;;) {
        // Scoped to one pass, so the operation and its captures are destroyed before the worker
        // sleeps again.
        std::unique_ptr<KTAsyncThreadOperation> operation;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_workQueue.empty(); });
            // Moved out so the action runs unlocked and may itself queue more work.
            operation = std::move(m_workQueue.front());
            m_workQueue.pop_front();
        }
        operation->invoke();
    }
}
