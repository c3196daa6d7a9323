#pragma once
// The top-level atoms of a movie file: writes a whole atom array to bytes, reads one back (with
// every size checked against its parent and the data), prints an outline and builds a dictionary.

#include "recording/movie/Atom.h"

#include <QByteArray>
#include <QVariantMap>

class MovieAtomList {
public:
    AtomArray& atoms() { return m_atoms; }
    const AtomArray& atoms() const { return m_atoms; }
    void setAtoms(const AtomArray& atoms) { m_atoms = atoms; }

    // Appends the serialised list to `data`. False when an atom's payload did not match its size.
    bool writeAtomstoData(QByteArray& data) const { return writeAtomArray(m_atoms, data); }
    static bool writeAtomArray(const AtomArray& atoms, QByteArray& data);
    // Serialises into `stream` at its current position (the stream must have room for the total).
    static bool writeAtomArray(const AtomArray& atoms, KTBitStream& stream);
    static uint64_t totalSize(const AtomArray& atoms);

    // Reads top-level atoms from the reader's position to its end. A size field of 0 runs to the end
    // of the data, 1 announces a 64-bit size. False (keeping what was read so far) at the first atom
    // that does not fit.
    bool parseAtomsInBitStream(KTBitStream& stream);

    void logAtoms() const { logAtomArray(m_atoms, 0); }
    static void logAtomArray(const AtomArray& atoms, int depth);
    static QVariantMap atomDict(const AtomArray& atoms);

private:
    AtomArray m_atoms;
};

// Moves every udta of the list to its end, keeping their order, at every level of the tree.
void moveUserDataLast(AtomArray& atoms);
