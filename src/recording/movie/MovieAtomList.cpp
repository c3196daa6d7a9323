/*
 * Converts between a tree of atoms and the nested size, type and payload layout of a movie file.
 * Writing recurses through the leaf atoms and checks the stream position after each atom. Reading
 * creates atoms by type, lets them parse their own payload and then moves on by the size field,
 * not by how much was parsed. The outline, the dictionary and the reordering walk the same tree.
 */
#include "recording/movie/MovieAtomList.h"

#include "foundation/FourCC.h"

#include <algorithm>
#include <cstdio>

uint64_t MovieAtomList::totalSize(const AtomArray& atoms)
{
    uint64_t total = 0;
    for (const auto& atom : atoms)
        total += atom->computeTotalSize();
    return total;
}

bool MovieAtomList::writeAtomArray(const AtomArray& atoms, KTBitStream& stream)
{
    for (const auto& atom : atoms) {
        // The size goes in front of the payload, so it has to be known before anything is written.
        const uint64_t total = atom->computeTotalSize();
        const uint64_t start = stream.positionbyte();
        stream.writeUInt32(uint32_t(total));
        stream.writeUInt32(atom->type());
        // Testing isContainer() as well lets an empty container through as a bare 8-byte header.
        if (atom->hasLeafAtoms() || atom->isContainer()) {
            if (!writeAtomArray(atom->leafAtoms(), stream))
                return false;
        } else if (total > 8) {
            atom->writeStructureInData(stream, start + 8);
        }
        // Every kind must write exactly the payload its size announces.
        if (stream.hasError() || stream.positionbyte() != start + total)
            return false;
    }
    return true;
}

bool MovieAtomList::writeAtomArray(const AtomArray& atoms, QByteArray& data)
{
    KTBitStream stream(totalSize(atoms));
    const bool written = writeAtomArray(atoms, stream);
    // The bytes are appended even when writing failed, so the caller must check the result before
    // using them.
    data.append(reinterpret_cast<const char*>(stream.getByteStream()), qsizetype(stream.bytelength()));
    return written;
}

bool MovieAtomList::parseAtomsInBitStream(KTBitStream& stream)
{
    while (!stream.hasError() && stream.positionbyte() < stream.bytelength()) {
        const uint64_t start = stream.positionbyte();
        const uint64_t left = stream.bytelength() - start;
        if (left < 8)
            return false;
        uint64_t size = stream.readUInt32();
        const uint32_t type = stream.readUInt32();
        uint64_t headerSize = 8;
        if (size == 0) {
            size = left;
        } else if (size == 1) {
            size = stream.readUInt64();
            headerSize = 16;
        }
        // A size below the header length, such as 4, would move the next read back into this
        // header; one above what is left would run past the data.
        if (stream.hasError() || size < headerSize || size > left)
            return false;
        AtomPtr atom = Atom::atomOfType(type);
        // Size and position must be set before parsing, because hdlrAtom uses them to find the end
        // of its name.
        atom->setSize(size);
        atom->setType(type);
        atom->setPosition(start);
        // The 64-bit form is only ever the movie data, whose payload is samples, not atoms.
        if (headerSize == 8) {
            const bool read = atom->isContainer() ? atom->parseLeafAtomsInData(stream, start + 8)
                                                  : atom->parseStructureInData(stream, start + 8);
            if (!read || stream.hasError())
                return false;
        }
        m_atoms.push_back(std::move(atom));
        // Skips payload bytes that the atom's parser left unread.
        stream.setPositionbyte(start + size);
    }
    return !stream.hasError();
}

void MovieAtomList::logAtomArray(const AtomArray& atoms, int depth)
{
    for (const auto& atom : atoms) {
        // The width pads to four columns per level; at depth 0 one space is still printed.
        std::printf("%*c%s \n", 4 * depth, ' ', qUtf8Printable(atom->description()));
        if (atom->hasLeafAtoms()) {
            std::printf("%*c{ \n", 4 * depth, ' ');
            logAtomArray(atom->leafAtoms(), depth + 1);
            std::printf("%*c} \n", 4 * depth, ' ');
        }
    }
}

QVariantMap MovieAtomList::atomDict(const AtomArray& atoms)
{
    QVariantMap dict;
    for (const auto& atom : atoms) {
        const QString key = StringFromFourCC(atom->type());
        if (atom->isContainer()) {
            // Containers of one type collect in a list, so two 'trak' atoms both survive. A
            // repeated leaf type replaces the earlier entry.
            QVariantList list = dict.value(key).toList();
            list.append(atomDict(atom->leafAtoms()));
            dict.insert(key, list);
        } else {
            dict.insert(key, atom->atomContentsDictionary());
        }
    }
    return dict;
}

void moveUserDataLast(AtomArray& atoms)
{
    std::stable_partition(atoms.begin(), atoms.end(), [](const AtomPtr& atom) { return atom->type() != FourCC("udta"); });
    for (auto& atom : atoms)
        if (atom->isContainer())
            moveUserDataLast(atom->leafAtoms());
}
