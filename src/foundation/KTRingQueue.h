#pragma once
// A first-in, first-out sequence in one circular block that grows by doubling and never shrinks, so
// that a queue in steady use (frames in, frames out) allocates nothing once it has reached its
// working size. std::deque, by contrast, allocates and frees a chunk every few dozen elements.
// Not thread-safe: the queues that use it hold their own lock.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

template <class T>
class KTRingQueue {
public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }

    void push_back(T value)
    {
        if (count_ == slots_.size())
            grow();
        slots_[(head_ + count_) % slots_.size()].emplace(std::move(value));
        ++count_;
    }

    T& front() { return *slots_[head_]; }
    const T& front() const { return *slots_[head_]; }
    // The i-th element from the front.
    const T& at(size_t i) const { return *slots_[(head_ + i) % slots_.size()]; }

    T pop_front()
    {
        T value = std::move(*slots_[head_]);
        slots_[head_].reset();
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return value;
    }

    void clear()
    {
        while (!empty())
            pop_front();
    }

    // Makes room for n elements now, so that the first n pushes allocate nothing.
    void reserve(size_t n)
    {
        while (slots_.size() < n)
            grow();
    }

private:
    void grow()
    {
        std::vector<std::optional<T>> bigger(slots_.empty() ? 16 : slots_.size() * 2);
        for (size_t i = 0; i < count_; ++i)
            bigger[i].emplace(std::move(*slots_[(head_ + i) % slots_.size()]));
        slots_ = std::move(bigger);
        head_ = 0;
    }

    std::vector<std::optional<T>> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};
