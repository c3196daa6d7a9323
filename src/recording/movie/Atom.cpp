/*
 * Implements the generic atom tree: creation by type, bounded parsing, child lookup and size
 * computation. Parsing starts from an atom whose size is already set; each child is made through
 * the registry, given its header fields and parent, and then reads its own payload or, if it is a
 * container, recurses. Sizes for writing are computed from the children upwards and do not use the
 * size field that parsing fills.
 */
#include "recording/movie/Atom.h"

#include "foundation/KTLogging.h"

#include <cassert>
#include <unordered_map>

namespace {

std::unordered_map<uint32_t, Atom::Factory>& registry()
{
    static std::unordered_map<uint32_t, Atom::Factory> map;
    return map;
}

} // namespace

bool atomParameterCheck(bool condition, const char* conditionText)
{
    if (!condition) {
        KTLOG(KTLogging::Error, "Invalid parameter not satisfying: %s", conditionText);
        assert(!"Invalid parameter");
    }
    return condition;
}

uint32_t MovieTimeStampFromDate()
{
    return 0;
}

void Atom::registerAtomClass(Factory factory, uint32_t type)
{
    registry()[type] = factory;
}

AtomPtr Atom::atomOfType(uint32_t type)
{
    const auto found = registry().find(type);
    if (found == registry().end())
        return std::make_shared<Atom>();
    // The plain Atom returned for an unregistered type lets the reader step over kinds it does not
    // know: size, type and position are kept, the payload is not.
    return found->second();
}

bool Atom::isRegistered(uint32_t type)
{
    return registry().count(type) != 0;
}

bool Atom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    return !stream.hasError();
}

// The caller must have set this atom's size first, since the end is derived from it: size 24 with
// offset 8 leaves 16 bytes of children, ending at 24. Children read before a failure stay in the
// list.
bool Atom::parseLeafAtomsInData(KTBitStream& stream, uint64_t offset, int depth)
{
    if (m_size < 8 || offset > stream.bytelength())
        return false;
    const uint64_t end = offset + (m_size - 8);
    if (end > stream.bytelength() || depth > MaximumReadDepth)
        return false;
    uint64_t start = offset;
    while (start < end) {
        if (end - start < 8)
            return false;
        stream.setPositionbyte(start);
        // QuickTime's special sizes 0 (runs to the end) and 1 (64-bit size follows) fall below 8,
        // so the check after this refuses them.
        const uint64_t childSize = stream.readUInt32();
        const uint32_t childType = stream.readUInt32();
        // A child must hold its own header and stay inside its parent.
        if (stream.hasError() || childSize < 8 || childSize > end - start)
            return false;
        AtomPtr child = atomOfType(childType);
        child->setSize(childSize);
        child->setType(childType);
        child->setPosition(start);
        child->setParentAtom(this);
        // Containers are entered directly so that the depth carries on; going through
        // ContainerAtom::parseStructureInData would restart it at 0 and the nesting limit would
        // not hold.
        const bool read = child->isContainer() ? child->parseLeafAtomsInData(stream, start + 8, depth + 1)
                                               : child->parseStructureInData(stream, start + 8);
        if (!read || stream.hasError())
            return false;
        m_leafAtoms.push_back(std::move(child));
        // The next child is found from the declared size, not the stream position, so a kind that
        // reads less than its payload does not shift its siblings.
        start += childSize;
    }
    return true;
}

bool Atom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    return false;
}

uint64_t Atom::computeTotalSize() const
{
    return 8;
}

void Atom::setLeafAtoms(const AtomArray& atoms)
{
    if (&atoms != &m_leafAtoms)
        m_leafAtoms = atoms;
}

void Atom::addLeafAtom(AtomPtr atom)
{
    m_leafAtoms.push_back(std::move(atom));
}

AtomPtr Atom::leafAtomOfType(uint32_t type) const
{
    for (const auto& atom : m_leafAtoms)
        if (atom->type() == type)
            return atom;
    return nullptr;
}

AtomArray Atom::arrayOfLeafAtomsOfType(uint32_t type) const
{
    AtomArray found;
    for (const auto& atom : m_leafAtoms)
        if (atom->type() == type)
            found.push_back(atom);
    return found;
}

QString Atom::typeString() const
{
    return StringFromFourCC(m_type);
}

QString Atom::description() const
{
    return QString::asprintf("Generic Atom (%s) size = %lli", qUtf8Printable(typeString()), (long long)m_size);
}

QVariantMap Atom::atomContentsDictionary() const
{
    return {{"type", typeString()}};
}

std::shared_ptr<ContainerAtom> ContainerAtom::containerAtomWithType(uint32_t type)
{
    return std::make_shared<ContainerAtom>(type);
}

// Walks the whole subtree on each call, so children added since the last call are counted. A
// container holding one empty container gives 8 + 8 = 16.
uint64_t ContainerAtom::computeTotalSize() const
{
    uint64_t total = 8;
    for (const auto& child : leafAtoms())
        total += child->computeTotalSize();
    return total;
}

bool ContainerAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    return parseLeafAtomsInData(stream, offset);
}

QString ContainerAtom::description() const
{
    return QString::asprintf("Container Atom (%s) size = %lli", qUtf8Printable(typeString()), (long long)size());
}
