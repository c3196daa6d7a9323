/*
 * Keeps the indexes in one sorted vector without duplicates, so lookups are binary searches and
 * whole-set operations are linear merges. Each change must leave the vector ascending and unique,
 * since the standard set algorithms and the equality test rely on it. Merges write to a fresh
 * vector that is then swapped in, because the algorithms may not write over their own input.
 */
#include "controls/IndexSet.h"

#include <algorithm>
#include <iterator>

IndexSet::IndexSet(std::initializer_list<quint32> indexes)
{
    // The list may be unordered and hold duplicates: {3, 1, 3} ends as 1, 3.
    for (quint32 i : indexes)
        add(i);
}

IndexSet IndexSet::range(quint32 first, quint32 last)
{
    IndexSet set;
    set.addRange(first, last);
    return set;
}

bool IndexSet::contains(quint32 index) const { return std::binary_search(m_indexes.begin(), m_indexes.end(), index); }

std::optional<quint32> IndexSet::first() const
{
    return m_indexes.empty() ? std::nullopt : std::optional<quint32>(m_indexes.front());
}

std::optional<quint32> IndexSet::last() const
{
    return m_indexes.empty() ? std::nullopt : std::optional<quint32>(m_indexes.back());
}

void IndexSet::add(quint32 index)
{
    // Finds the first element not below the index, which is either the index itself or the place
    // to insert it.
    const auto at = std::lower_bound(m_indexes.begin(), m_indexes.end(), index);
    if (at == m_indexes.end() || *at != index)
        m_indexes.insert(at, index);
}

void IndexSet::addRange(quint32 first, quint32 last)
{
    if (first > last)
        return;
    std::vector<quint32> range;
    range.reserve(size_t(last - first) + 1);
    // The counter is 64-bit because with last at 4294967295 a 32-bit one would wrap to 0 and the
    // loop would never end.
    for (quint64 i = first; i <= last; ++i)
        range.push_back(quint32(i));
    std::vector<quint32> merged;
    merged.reserve(m_indexes.size() + range.size());
    std::set_union(m_indexes.begin(), m_indexes.end(), range.begin(), range.end(), std::back_inserter(merged));
    m_indexes.swap(merged);
}

void IndexSet::add(const IndexSet& other)
{
    std::vector<quint32> merged;
    std::set_union(m_indexes.begin(), m_indexes.end(), other.begin(), other.end(), std::back_inserter(merged));
    m_indexes.swap(merged);
}

void IndexSet::remove(quint32 index)
{
    const auto at = std::lower_bound(m_indexes.begin(), m_indexes.end(), index);
    if (at != m_indexes.end() && *at == index)
        m_indexes.erase(at);
}

void IndexSet::remove(const IndexSet& other)
{
    std::vector<quint32> kept;
    std::set_difference(m_indexes.begin(), m_indexes.end(), other.begin(), other.end(), std::back_inserter(kept));
    m_indexes.swap(kept);
}

IndexSet IndexSet::symmetricDifference(const IndexSet& other) const
{
    IndexSet out;
    std::set_symmetric_difference(m_indexes.begin(), m_indexes.end(), other.begin(), other.end(),
                                  std::back_inserter(out.m_indexes));
    return out;
}
