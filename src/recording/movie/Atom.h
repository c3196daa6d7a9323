#pragma once
// The in-memory tree a movie file is serialised from. Every atom kind derives from Atom and knows
// its payload layout, its total size and how to write (and read back) its payload; containers only
// hold children. On file an atom is a 32-bit big-endian size (header included), a 32-bit type and
// the payload or the children. A kind never writes its own 8-byte header: the list writer does.
//
// Kinds are created by type through a registry that registerMovieAtomKinds() fills once at start-up
// (a self-registering static in a static library would be dropped by the linker).

#include "foundation/KTBitStream.h"
#include "foundation/KTStringHelpers.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

class Atom;
using AtomPtr = std::shared_ptr<Atom>;
using AtomArray = std::vector<AtomPtr>;

class Atom {
public:
    Atom() = default;
    explicit Atom(uint32_t type) : m_type(type) {}
    virtual ~Atom() = default;
    Atom(const Atom&) = delete;
    Atom& operator=(const Atom&) = delete;

    // Registry. A second registration of a type replaces the first.
    using Factory = AtomPtr (*)();
    static void registerAtomClass(Factory factory, uint32_t type);
    // A new atom of the kind registered for the type, or a plain Atom when none is. Its type field
    // is whatever the kind's default constructor sets; the caller sets the type.
    static AtomPtr atomOfType(uint32_t type);
    static bool isRegistered(uint32_t type);

    // Reads the payload that starts at `offset` (the first byte after the header). The base reads
    // nothing. False when the payload does not hold what the kind needs.
    virtual bool parseStructureInData(KTBitStream& stream, uint64_t offset);
    // Reads the children of a container whose payload starts at `offset`.
    bool parseLeafAtomsInData(KTBitStream& stream, uint64_t offset, int depth = 0);
    // Writes the payload (everything after the header) at `offset`: exactly computeTotalSize() - 8
    // bytes. The base writes nothing and answers false.
    virtual bool writeStructureInData(KTBitStream& stream, uint64_t offset) const;
    // 8 plus the exact payload length.
    virtual uint64_t computeTotalSize() const;
    // True for kinds whose payload is their children.
    virtual bool isContainer() const { return false; }

    uint64_t size() const { return m_size; }
    void setSize(uint64_t size) { m_size = size; }
    uint32_t type() const { return m_type; }
    void setType(uint32_t type) { m_type = type; }
    Atom* parentAtom() const { return m_parent; }
    void setParentAtom(Atom* parent) { m_parent = parent; }
    uint64_t position() const { return m_position; }
    void setPosition(uint64_t position) { m_position = position; }

    // The live child list, in the order written.
    AtomArray& leafAtoms() { return m_leafAtoms; }
    const AtomArray& leafAtoms() const { return m_leafAtoms; }
    void setLeafAtoms(const AtomArray& atoms);
    // Appends a child; does not set its parent.
    void addLeafAtom(AtomPtr atom);
    AtomPtr leafAtomOfType(uint32_t type) const;
    AtomArray arrayOfLeafAtomsOfType(uint32_t type) const;
    size_t leafAtomCount() const { return m_leafAtoms.size(); }
    bool hasLeafAtoms() const { return !m_leafAtoms.empty(); }

    virtual QString description() const;
    virtual QVariantMap atomContentsDictionary() const;

    // Deepest nesting the reader follows; deeper data is refused rather than recursed into.
    static constexpr int MaximumReadDepth = 32;

protected:
    QString typeString() const;

private:
    uint64_t m_size = 0;
    uint32_t m_type = 0;
    uint64_t m_position = 0;
    Atom* m_parent = nullptr;
    AtomArray m_leafAtoms;
};

class ContainerAtom : public Atom {
public:
    ContainerAtom() = default;
    explicit ContainerAtom(uint32_t type) : Atom(type) {}
    static std::shared_ptr<ContainerAtom> containerAtomWithType(uint32_t type);

    bool isContainer() const override { return true; }
    uint64_t computeTotalSize() const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
};

// Logs "Invalid parameter not satisfying: <condition>" and answers false when the condition does not
// hold; debug builds stop there. Table setters of the atom kinds guard their index with it.
bool atomParameterCheck(bool condition, const char* conditionText);
#define ATOM_PARAMETER_ASSERT(condition) atomParameterCheck((condition), #condition)

// The creation and modification time written into movie, track and media headers: always 0.
uint32_t MovieTimeStampFromDate();
