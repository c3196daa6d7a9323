#pragma once
// A process-wide pool of four worker threads that run queued operations in queue order, and groups
// that let a caller wait until a set of operations has run.
//
//     auto group = std::make_shared<KTAsyncOperationGroup>();
//     for (auto& item : items)
//         KTThreadQueue::sharedThreadQueue().makeObject([&item] { item.render(); }, group);
//     group->waitUntilGroupFinished();
//
// An operation keeps whatever its function captures alive until it has run; capture shared_ptrs
// for targets whose lifetime the caller does not guarantee. Operations run on pool threads, so
// what they touch must be safe to use there.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KTAsyncThreadOperation;

class KTAsyncOperationGroup {
public:
    void addOperationToGroup(const KTAsyncThreadOperation* operation);
    // Signals the waiters when the group is then empty.
    void completeOperationInGroup(const KTAsyncThreadOperation* operation);
    // Returns once every added operation has completed (at once for an empty group).
    void waitUntilGroupFinished();

private:
    std::mutex m_mutex;
    std::condition_variable m_emptied;
    std::vector<const KTAsyncThreadOperation*> m_operationArray;
};

class KTAsyncThreadOperation {
public:
    explicit KTAsyncThreadOperation(std::function<void()> action);
    // Registers with the group first.
    KTAsyncThreadOperation(std::function<void()> action, std::shared_ptr<KTAsyncOperationGroup> group);

    // Runs the action, then completes the operation in its group.
    void invoke();

private:
    std::function<void()> m_action;
    std::shared_ptr<KTAsyncOperationGroup> m_operationGroup;
};

class KTThreadQueue {
public:
    static constexpr int kThreadCount = 4;

    // The one pool, started on first use; it lives for the whole run.
    static KTThreadQueue& sharedThreadQueue();

    void makeObject(std::function<void()> action);
    void makeObject(std::function<void()> action, std::shared_ptr<KTAsyncOperationGroup> group);

    // Whether the calling thread is one of the pool's.
    static bool isPoolThread();

private:
    KTThreadQueue();
    void enqueue(std::unique_ptr<KTAsyncThreadOperation> operation);
    void workerLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<KTAsyncThreadOperation>> m_workQueue;
    std::vector<std::thread> m_threadPool;
};

// Runs `action(element)` for every element on the pool. With waitUntilDone it returns after all have
// run (acting on the elements themselves); called from a pool thread it then runs them on the calling thread instead, since waiting
// there for the pool could leave every pool thread waiting and none working.
template <typename Range, typename Action>
void makeObjectsPerformSelectorConcurrently(Range& elements, Action action, bool waitUntilDone)
{
    if (waitUntilDone && KTThreadQueue::isPoolThread()) {
        for (auto& element : elements)
            action(element);
        return;
    }
    if (!waitUntilDone) {
        // The caller may be gone before they run: each operation holds its own copy of the
        // element (for a shared_ptr, a reference that keeps the target alive).
        for (const auto& element : elements) {
            auto copy = element;
            KTThreadQueue::sharedThreadQueue().makeObject([action, copy]() mutable { action(copy); });
        }
        return;
    }
    auto group = std::make_shared<KTAsyncOperationGroup>();
    for (auto& element : elements) {
        auto* target = &element;
        KTThreadQueue::sharedThreadQueue().makeObject([action, target] { action(*target); }, group);
    }
    group->waitUntilGroupFinished();
}
