#pragma once
// An ordered set of unsigned indexes (the thumbnail grid's and the clip list's selections):
// ascending iteration, ranges, and the indexes in exactly one of two sets.

#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <vector>

class IndexSet {
public:
    IndexSet() = default;
    IndexSet(std::initializer_list<quint32> indexes);
    // The indexes first..last inclusive; empty when first > last.
    static IndexSet range(quint32 first, quint32 last);

    bool isEmpty() const { return m_indexes.empty(); }
    qsizetype count() const { return qsizetype(m_indexes.size()); }
    bool contains(quint32 index) const;
    std::optional<quint32> first() const;
    std::optional<quint32> last() const;

    void add(quint32 index);
    // Adds first..last inclusive; nothing when first > last.
    void addRange(quint32 first, quint32 last);
    void add(const IndexSet& other);
    void remove(quint32 index);
    void remove(const IndexSet& other);
    void clear() { m_indexes.clear(); }

    // The indexes in exactly one of the two sets.
    IndexSet symmetricDifference(const IndexSet& other) const;

    const std::vector<quint32>& indexes() const { return m_indexes; }
    auto begin() const { return m_indexes.begin(); }
    auto end() const { return m_indexes.end(); }
    friend bool operator==(const IndexSet& a, const IndexSet& b) { return a.m_indexes == b.m_indexes; }
    friend bool operator!=(const IndexSet& a, const IndexSet& b) { return !(a == b); }

private:
    std::vector<quint32> m_indexes; // ascending, unique
};
