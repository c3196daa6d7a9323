#pragma once
// A QuickTime atom container: a tree of atoms, each with a type, an id unique among siblings of its
// type, and either data or children. Serialised as the container format: a 12-byte header, then
// the root atom 'sean' (id 1), every atom with a 20-byte header (size, type, id, reserved, child
// count, reserved) and big-endian fields.

#include <cstdint>
#include <list>
#include <optional>
#include <vector>

namespace orvane::relay {

class AtomContainer {
public:
    struct Atom {
        uint32_t type = 0;
        uint32_t id = 0;
        std::vector<uint8_t> data;
        std::list<Atom> children; // a list: inserting keeps references to siblings valid
    };

    static constexpr size_t kContainerHeaderBytes = 12;
    static constexpr size_t kAtomHeaderBytes = 20;

    Atom& root() { return m_root; }
    const Atom& root() const { return m_root; }

    // Inserts a child; id 0 lets the container pick the lowest id not used by a sibling of the type.
    Atom& insert(Atom& parent, uint32_t type, uint32_t id, std::vector<uint8_t> data = {});
    // The index-th (0-based) child of that type, or nullptr.
    static const Atom* find(const Atom& parent, uint32_t type, size_t index = 0);
    static Atom* find(Atom& parent, uint32_t type, size_t index = 0);

    std::vector<uint8_t> serialize() const;
    // nullopt for anything that is not one well-formed container (sizes that overrun, too deep).
    static std::optional<AtomContainer> parse(const uint8_t* bytes, size_t size);

    // Big-endian field helpers for atom data.
    static void appendUInt32(std::vector<uint8_t>& out, uint32_t value);

private:
    Atom m_root{0x7365616e /* 'sean' */, 1, {}, {}};
};

} // namespace orvane::relay
