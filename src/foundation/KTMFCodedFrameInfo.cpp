/*
 * Reads and builds the small pieces of codec data that describe coded frames: sample flags from
 * the picture kind, DNx header fields, and H.264 parameter sets. The H.264 parser accepts either
 * an avcC record or an Annex B stream and sends both through addUnit, which sorts units into SPS
 * and PPS lists; avcCRecord turns such lists back into a record.
 */
#include "foundation/KTMFCodedFrameInfo.h"

namespace KTMFSampleFlags {

// A result of 0 marks a full sync point. openGOP matters only for key pictures, which it reduces
// to PartialSync.
uint32_t flagsFor(PictureKind kind, bool openGOP)
{
    switch (kind) {
    case PictureKind::Key:
        return openGOP ? PartialSync : 0;
    case PictureKind::Predicted:
        return NotSync;
    case PictureKind::Bidirectional:
        return NotSync | Droppable;
    }
    return NotSync;
}

} // namespace KTMFSampleFlags

namespace KTMFDNxHeader {

// The 0x2C minimum covers the last byte read, 0x2B. Either output may be null, and neither is
// written on failure.
bool read(const uint8_t* data, size_t size, int32_t* compressionId, bool* interlaced)
{
    // Header prefix 00 00 02 80 followed by 01 (DNxHD) or 02/03 (DNxHR).
    if (!data || size < 0x2C || data[0] != 0 || data[1] != 0 || data[2] != 0x02 || data[3] != 0x80 ||
        data[4] < 1 || data[4] > 3)
        return false;
    if (compressionId)
        *compressionId = int32_t(uint32_t(data[0x28]) << 24 | uint32_t(data[0x29]) << 16 |
                                 uint32_t(data[0x2A]) << 8 | data[0x2B]);
    if (interlaced)
        *interlaced = (data[5] & 0x02) != 0;
    return true;
}

} // namespace KTMFDNxHeader

namespace KTMFH264ParameterSets {

namespace {

constexpr int kSPS = 7;
constexpr int kPPS = 8;

void addUnit(const uint8_t* unit, size_t length, QList<QByteArray>* sps, QList<QByteArray>* pps)
{
    if (length == 0)
        return;
    // The low five bits hold the NAL unit type: 0x67 gives 7, an SPS, and 0x68 gives 8, a PPS.
    const int type = unit[0] & 0x1F;
    if (type == kSPS)
        sps->append(QByteArray(reinterpret_cast<const char*>(unit), qsizetype(length)));
    else if (type == kPPS)
        pps->append(QByteArray(reinterpret_cast<const char*>(unit), qsizetype(length)));
}

bool parseAvcC(const uint8_t* data, size_t size, QList<QByteArray>* sps, QList<QByteArray>* pps)
{
    // version, profile, compatibility, level, length size, then the SPS and PPS lists.
    if (size < 7)
        return false;
    size_t pos = 5;
    for (int list = 0; list < 2; ++list) {
        if (pos >= size)
            return false;
        // The SPS count shares its byte with three high bits, so 0xE1 means one set; the PPS count
        // uses the whole byte.
        const int count = list == 0 ? (data[pos] & 0x1F) : data[pos];
        ++pos;
        for (int i = 0; i < count; ++i) {
            if (pos + 2 > size)
                return false;
            const size_t length = size_t(data[pos]) << 8 | data[pos + 1];
            pos += 2;
            // The check above guarantees pos <= size, so this subtraction cannot wrap.
            if (length > size - pos)
                return false;
            addUnit(data + pos, length, sps, pps);
            pos += length;
        }
    }
    return true;
}

// Position just after the next 00 00 01 at or after `from`, or `size` when there is none.
size_t nextStartCode(const uint8_t* data, size_t size, size_t from)
{
    for (size_t i = from; i + 3 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i + 3;
    return size;
}

bool parseAnnexB(const uint8_t* data, size_t size, QList<QByteArray>* sps, QList<QByteArray>* pps)
{
    size_t start = nextStartCode(data, size, 0);
    if (start >= size)
        return false;
    while (start < size) {
        const size_t next = nextStartCode(data, size, start);
        // Steps back over 00 00 01. In 00 00 01 67 AA 00 00 00 01 68, start is 3 and next is 9, so
        // end is 6, and trimming the zero leaves 67 AA.
        size_t end = next < size ? next - 3 : size;
        while (end > start && data[end - 1] == 0) // trailing zeros belong to the next start code
            --end;
        addUnit(data + start, end - start, sps, pps);
        start = next;
    }
    return true;
}

} // namespace

// Both list pointers must be non-null. A first byte of 1 is the avcC version and selects that
// parser.
bool parse(const uint8_t* data, size_t size, QList<QByteArray>* sps, QList<QByteArray>* pps)
{
    sps->clear();
    pps->clear();
    if (!data || size == 0)
        return false;
    const bool ok = data[0] == 1 ? parseAvcC(data, size, sps, pps) : parseAnnexB(data, size, sps, pps);
    // A parser may fail after adding some sets, so both lists are emptied and callers never see
    // half a result.
    if (!ok || sps->isEmpty() || pps->isEmpty()) {
        sps->clear();
        pps->clear();
        return false;
    }
    return true;
}

QByteArray avcCRecord(const QList<QByteArray>& sps, const QList<QByteArray>& pps)
{
    // The record holds the SPS count in five bits and the PPS count in one byte; the first SPS
    // needs four bytes for mid(1, 3).
    if (sps.isEmpty() || pps.isEmpty() || sps.size() > 31 || pps.size() > 255 || sps[0].size() < 4)
        return {};
    QByteArray record;
    // version 1, profile, compatibility and level from the first SPS, 4-byte lengths.
    record.append(char(1)).append(sps[0].mid(1, 3)).append(char(0xFF)).append(char(0xE0 | sps.size()));
    const auto appendSets = [&record](const QList<QByteArray>& sets) {
        for (const QByteArray& set : sets) {
            if (set.size() > 0xFFFF)
                return false;
            // The length goes in high byte first: 300 becomes 01 2C.
            record.append(char(set.size() >> 8)).append(char(set.size())).append(set);
        }
        return true;
    };
    if (!appendSets(sps))
        return {};
    record.append(char(pps.size()));
    if (!appendSets(pps))
        return {};
    return record;
}

} // namespace KTMFH264ParameterSets
