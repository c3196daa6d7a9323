/*
 * Turns an atom tree into big-endian bytes and back. serialize() writes a zeroed container header
 * and recurses from the root, with atomSize() working out each length in advance; parse() skips
 * that header and rebuilds the tree through read(), which accepts it only if the sizes add up
 * exactly. The size count and the writer treat an atom with children as having no data, and the
 * reader picks data or children by the stored child count.
 */
#include "relay-component/AtomContainer.h"

#include <algorithm>

namespace orvane::relay {
namespace {

// The root is read at depth 0 and depth 17 is refused, so deeply nested input cannot drive the
// recursion further.
constexpr int kMaxDepth = 16;

void appendUInt16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

uint32_t readUInt32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t readUInt16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

size_t atomSize(const AtomContainer::Atom& atom)
{
    size_t size = AtomContainer::kAtomHeaderBytes;
    // Must count exactly what write() emits: a leaf with 4 data bytes takes 24, and a parent
    // holding only that leaf takes 44.
    if (atom.children.empty())
        return size + atom.data.size();
    for (const auto& child : atom.children)
        size += atomSize(child);
    return size;
}

void write(const AtomContainer::Atom& atom, std::vector<uint8_t>& out)
{
    AtomContainer::appendUInt32(out, uint32_t(atomSize(atom)));
    AtomContainer::appendUInt32(out, atom.type);
    AtomContainer::appendUInt32(out, atom.id);
    appendUInt16(out, 0);
    appendUInt16(out, uint16_t(atom.children.size()));
    AtomContainer::appendUInt32(out, 0);
    if (atom.children.empty()) {
        out.insert(out.end(), atom.data.begin(), atom.data.end());
        return;
    }
    for (const auto& child : atom.children)
        write(child, out);
}

bool read(const uint8_t* p, size_t available, AtomContainer::Atom& atom, size_t& used, int depth)
{
    if (depth > kMaxDepth || available < AtomContainer::kAtomHeaderBytes)
        return false;
    const size_t size = readUInt32(p);
    // A size below 20 would make the later size - offset wrap around; one above available would
    // read past the input.
    if (size < AtomContainer::kAtomHeaderBytes || size > available)
        return false;
    atom.type = readUInt32(p + 4);
    atom.id = readUInt32(p + 8);
    const uint16_t childCount = readUInt16(p + 14);
    size_t offset = AtomContainer::kAtomHeaderBytes;
    if (childCount == 0) {
        atom.data.assign(p + offset, p + size);
    } else {
        for (uint16_t i = 0; i < childCount; ++i) {
            size_t childSize = 0;
            AtomContainer::Atom child;
            // A child may use only what is left of its parent, so offset never passes size.
            if (!read(p + offset, size - offset, child, childSize, depth + 1))
                return false;
            atom.children.push_back(std::move(child));
            offset += childSize;
        }
        if (offset != size)
            return false;
    }
    used = size;
    return true;
}

} // namespace

void AtomContainer::appendUInt32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

AtomContainer::Atom& AtomContainer::insert(Atom& parent, uint32_t type, uint32_t id, std::vector<uint8_t> data)
{
    // With ids 1 and 3 taken for this type the search gives 2. A non-zero id is stored as given,
    // so keeping it unique is up to the caller.
    if (id == 0) {
        id = 1;
        while (std::any_of(parent.children.begin(), parent.children.end(),
            [&](const Atom& sibling) { return sibling.type == type && sibling.id == id; }))
            ++id;
    }
    parent.data.clear(); // an atom with children holds no data of its own
    return parent.children.emplace_back(Atom{type, id, std::move(data), {}});
}

const AtomContainer::Atom* AtomContainer::find(const Atom& parent, uint32_t type, size_t index)
{
    // The index counts down on matching children only, because the type is tested first.
    for (const auto& child : parent.children)
        if (child.type == type && index-- == 0)
            return &child;
    return nullptr;
}

AtomContainer::Atom* AtomContainer::find(Atom& parent, uint32_t type, size_t index)
{
    return const_cast<Atom*>(find(static_cast<const Atom&>(parent), type, index));
}

std::vector<uint8_t> AtomContainer::serialize() const
{
    std::vector<uint8_t> out(kContainerHeaderBytes, 0);
    out.reserve(kContainerHeaderBytes + atomSize(m_root));
    write(m_root, out);
    return out;
}

std::optional<AtomContainer> AtomContainer::parse(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < kContainerHeaderBytes + kAtomHeaderBytes)
        return std::nullopt;
    AtomContainer container;
    size_t used = 0;
    if (!read(bytes + kContainerHeaderBytes, size - kContainerHeaderBytes, container.m_root, used, 0)
        || used != size - kContainerHeaderBytes)
        return std::nullopt;
    return container;
}

} // namespace orvane::relay
