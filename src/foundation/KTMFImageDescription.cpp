/*
 * Serializes the fixed fields of an image description one after another, high byte first; the
 * order of the calls is the record layout, so moving one shifts the fields after it.
 */
#include "foundation/KTMFImageDescription.h"

namespace {

void appendBigEndian(QByteArray& out, uint64_t value, int bytes)
{
    // Starts at the highest wanted byte: 0x1234 in two bytes uses shifts 8 and 0 and gives 12 34.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

} // namespace

QByteArray KTMFImageDescription::serializedRecord() const
{
    QByteArray out;
    out.reserve(kRecordSize);
    appendBigEndian(out, uint32_t(idSize), 4);
    appendBigEndian(out, cType, 4);
    appendBigEndian(out, uint32_t(resvd1), 4);
    appendBigEndian(out, uint16_t(resvd2), 2);
    appendBigEndian(out, uint16_t(dataRefIndex), 2);
    appendBigEndian(out, uint16_t(version), 2);
    appendBigEndian(out, uint16_t(revisionLevel), 2);
    appendBigEndian(out, vendor, 4);
    appendBigEndian(out, temporalQuality, 4);
    appendBigEndian(out, spatialQuality, 4);
    appendBigEndian(out, uint16_t(width), 2);
    appendBigEndian(out, uint16_t(height), 2);
    appendBigEndian(out, uint32_t(hRes), 4);
    appendBigEndian(out, uint32_t(vRes), 4);
    appendBigEndian(out, uint32_t(dataSize), 4);
    appendBigEndian(out, uint16_t(frameCount), 2);
    // Raw bytes need no swapping; they fill offsets 50 to 81, and the two fields after them end
    // the record at 86.
    out.append(reinterpret_cast<const char*>(name.data()), int(name.size()));
    appendBigEndian(out, uint16_t(depth), 2);
    appendBigEndian(out, uint16_t(clutID), 2);
    return out;
}
