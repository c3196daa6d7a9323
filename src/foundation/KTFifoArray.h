#pragma once
// A newest-first list with a bound: adding an item drops the oldest one when the list already
// holds maxItemCount items or more, then puts the new one first. A bound of 0 (never set) or 1
// keeps only the newest item. Only one item is dropped per addition, so lowering the bound below
// the current size shrinks the list one item per addition.

#include <cstddef>
#include <deque>

template <typename T>
class KTFifoArray {
public:
    int maxItemCount() const { return m_maxItemCount; }
    void setMaxItemCount(int count) { m_maxItemCount = count; }

    void addFIFOObject(T item)
    {
        if (!m_items.empty() && int(m_items.size()) >= m_maxItemCount)
            m_items.pop_back();
        m_items.push_front(std::move(item));
    }

    const std::deque<T>& items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    const T& operator[](int index) const { return m_items[std::size_t(index)]; }
    void removeAllObjects() { m_items.clear(); }

private:
    std::deque<T> m_items;
    int m_maxItemCount = 0;
};
