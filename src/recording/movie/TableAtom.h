#pragma once
// A full atom whose payload is the version-and-flags word, an entry count and a table of fixed-size
// entries: the shape every sample-table atom shares. `Traits` gives the entry type (`Entry`), its
// size on file (`kEntryBytes`), how one entry is written and read (`write`, `read`), its form in the
// contents dictionary (`contents`), the table's key there (`kTableKey`) and the name the
// description starts with (`kName`). An atom whose payload differs around the table (stsz, sdtp)
// overrides the layout and keeps the table parts.

#include "recording/movie/Atom.h"

#include <vector>

namespace table_atom {

// Reads an entry count into `count` and checks that the table it announces lies inside the atom;
// false when the atom is too short for it (never trust a count for an allocation).
bool readCount(KTBitStream& stream, const Atom& atom, uint64_t entryBytes, uint32_t& count);

// "<name> Atom (<type>) size = <size> (numEntries = <count>)".
QString countedDescription(const char* name, const QString& type, uint64_t size, uint64_t count);

} // namespace table_atom

template <typename Traits>
class TableAtom : public Atom {
public:
    using Entry = typename Traits::Entry;

    explicit TableAtom(uint32_t type, std::vector<Entry> table = {}) : Atom(type), m_table(std::move(table)) {}

    uint64_t computeTotalSize() const override { return 16 + tableBytes(); }

    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override
    {
        stream.setPositionbyte(offset);
        stream.writeUInt32(m_flags);
        stream.writeUInt32(uint32_t(m_table.size()));
        writeTable(stream);
        return true;
    }

    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override
    {
        stream.setPositionbyte(offset);
        m_flags = stream.readUInt32();
        uint32_t count = 0;
        return readCountedTable(stream, count);
    }

    QString description() const override { return describeCount(m_table.size()); }

    QVariantMap atomContentsDictionary() const override
    {
        return {{"type", typeString()},
                {"flags", m_flags},
                {"numEntries", uint32_t(m_table.size())},
                {Traits::kTableKey, tableContents()}};
    }

protected:
    uint64_t tableBytes() const { return Traits::kEntryBytes * uint64_t(m_table.size()); }

    void writeTable(KTBitStream& stream) const
    {
        for (const Entry& entry : m_table)
            Traits::write(stream, entry);
    }

    // Reads the entry count (left in `count`), checks it against the atom's size, then the entries.
    bool readCountedTable(KTBitStream& stream, uint32_t& count)
    {
        if (!table_atom::readCount(stream, *this, Traits::kEntryBytes, count))
            return false;
        m_table.resize(count);
        for (Entry& entry : m_table)
            Traits::read(stream, entry);
        return !stream.hasError();
    }

    QVariantList tableContents() const
    {
        QVariantList table;
        for (const Entry& entry : m_table)
            table.append(Traits::contents(entry));
        return table;
    }

    QString describeCount(uint64_t count) const
    {
        return table_atom::countedDescription(Traits::kName, typeString(), size(), count);
    }

    uint32_t m_flags = 0;
    std::vector<Entry> m_table;
};
