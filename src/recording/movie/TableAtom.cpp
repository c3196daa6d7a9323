/*
 * Checks a stored entry count against the room left in its atom, and formats the description line.
 */
#include "recording/movie/TableAtom.h"

namespace table_atom {

bool readCount(KTBitStream& stream, const Atom& atom, uint64_t entryBytes, uint32_t& count)
{
    count = stream.readUInt32();
    if (stream.hasError() || atom.size() < 8)
        return false;
    const uint64_t atomEnd = atom.position() + atom.size();
    if (atomEnd < stream.positionbyte() || atomEnd > stream.bytelength())
        return false;
    // Multiplied in 64 bits, so a count of 0xFFFFFFFF with 12-byte entries cannot wrap round to a
    // small product and pass.
    return uint64_t(count) * entryBytes <= atomEnd - stream.positionbyte();
}

QString countedDescription(const char* name, const QString& type, uint64_t size, uint64_t count)
{
    return QString::asprintf("%s Atom (%s) size = %i (numEntries = %i)", name, qUtf8Printable(type), int(size),
                             int(count));
}

} // namespace table_atom
