/*
 * Writes and parses three movie atoms: a list of typed texts, and a key list and a value list
 * paired by position. In each, computeTotalSize must agree with writeStructureInData byte for
 * byte, except that it also counts the 8-byte atom header, which the write methods here leave out.
 * Parsing runs from the given offset to the atom's end and answers false for sizes that don't fit.
 * In the key and value atoms, parsed entries go to an array that the contents dictionary shows,
 * while writing uses only added entries.
 */
#include "recording/movie/UserDataAtoms.h"

#include "foundation/FourCC.h"
#include "foundation/KTMacRoman.h"

namespace {

constexpr uint32_t XmpType = FourCC("XMP_");
// Three letters packed in five bits each, with a = 1: e, n, g are 5, 14, 7, and 5 * 1024 + 14 * 32
// + 7 = 0x15C7.
constexpr uint16_t EnglishLanguage = 0x15C7;

} // namespace

// --- udta ---------------------------------------------------------------------------------------

udtaAtom::udtaAtom() : Atom(FourCC("udta")) {}

void udtaAtom::addUserData(const QString& text, uint32_t type)
{
    for (auto& item : m_items) {
        if (item.first == type) {
            item.second = text;
            return;
        }
    }
    m_items.append({type, text});
}

// Sizing and writing both take their bytes from here, so a cut text changes the two alike. XMP
// text is left whole because its item has no length field.
QByteArray udtaAtom::encodedText(uint32_t type, const QString& text)
{
    if (type == XmpType)
        return text.toUtf8();
    // The length field is 16 bits.
    return KTStringToMacRoman(text).left(0xFFFF);
}

uint64_t udtaAtom::computeTotalSize() const
{
    // 8 bytes of atom header; each item adds 4 of size and 4 of type, plus 4 for the length and a
    // zero field unless it is XMP. One text of 4 Mac OS Roman bytes makes an item of 16 and a
    // total of 24.
    uint64_t total = 8;
    for (const auto& item : m_items)
        total += uint64_t(encodedText(item.first, item.second).size()) + (item.first == XmpType ? 8 : 12);
    return total;
}

bool udtaAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    for (const auto& item : m_items) {
        const QByteArray bytes = encodedText(item.first, item.second);
        const auto n = uint32_t(bytes.size());
        if (item.first == XmpType) {
            stream.writeUInt32(n + 8);
            stream.writeUInt32(item.first);
        } else {
            stream.writeUInt32(n + 12);
            stream.writeUInt32(item.first);
            stream.writeUInt16(uint16_t(n));
            stream.writeUInt16(0);
        }
        stream.writeBytes(bytes.constData(), n);
    }
    return true;
}

bool udtaAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    const uint64_t end = position() + size();
    if (end > stream.bytelength() || offset > end)
        return false;
    uint64_t itemStart = offset;
    // An item never exceeds the bytes left, so itemStart can't pass end and the unsigned
    // subtraction can't wrap. Up to 3 leftover bytes are ignored.
    while (!stream.hasError() && end - itemStart >= 4) {
        stream.setPositionbyte(itemStart);
        const uint32_t itemSize = stream.readUInt32();
        // A zero word, which QuickTime allows as a terminator of user data, is stepped over; taken
        // as an item size it would fail the check below.
        if (itemSize == 0) {
            itemStart += 4;
            continue;
        }
        if (itemSize < 12 || itemSize > end - itemStart)
            return false;
        const uint32_t type = stream.readUInt32();
        const uint16_t length = stream.readUInt16();
        stream.readUInt16();
        // The smaller limit keeps the read inside the item: with itemSize 20 and a length of 50,
        // only 8 bytes are read.
        const QByteArray text = stream.readDataOfLength(std::min<uint32_t>(length, itemSize - 12));
        addUserData(QString::fromUtf8(text), type);
        itemStart += itemSize;
    }
    return !stream.hasError();
}

QString udtaAtom::description() const
{
    return QString::asprintf("udta Atom (%s) size = %lli", qUtf8Printable(typeString()), (long long)size());
}

QVariantMap udtaAtom::atomContentsDictionary() const
{
    QVariantMap list;
    for (const auto& item : m_items)
        list.insert(StringFromFourCC(item.first), item.second);
    return {{"type", typeString()}, {"userDataList", list}};
}

// --- keys, ilst ---------------------------------------------------------------------------------

void MetadataEntries::add(const QString& value, const QString& key)
{
    // A known key gets its new value in place, because its position decides the item number that
    // ilst writes.
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

keysAtom::keysAtom() : Atom(FourCC("keys")) {}

uint64_t keysAtom::computeTotalSize() const
{
    // 8 bytes of atom header, 4 of version and flags and 4 of entry count; each key then adds its
    // size, its namespace and its UTF-8 bytes.
    uint64_t total = 16;
    for (const auto& entry : m_metadata.entries())
        total += uint64_t(entry.first.toUtf8().size()) + 8;
    return total;
}

bool keysAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(0);
    stream.writeUInt32(uint32_t(m_metadata.entries().size()));
    for (const auto& entry : m_metadata.entries()) {
        const QByteArray key = entry.first.toUtf8();
        stream.writeUInt32(uint32_t(key.size()) + 8);
        stream.writeUInt32(FourCC("mdta"));
        stream.writeBytes(key.constData(), uint32_t(key.size()));
    }
    return true;
}

bool keysAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    const uint64_t end = position() + size();
    if (end > stream.bytelength() || offset > end || end - offset < 8)
        return false;
    stream.setPositionbyte(offset);
    stream.readUInt32();
    const uint32_t count = stream.readUInt32();
    m_keysArray.clear();
    uint64_t entryStart = offset + 8;
    for (uint32_t i = 0; i < count && !stream.hasError(); ++i) {
        // The count comes from the file, so the space left is checked on every round: a count of 2
        // with room for one entry fails here on the second round, with the first key already in
        // the array.
        if (end - entryStart < 8)
            return false;
        stream.setPositionbyte(entryStart);
        const uint32_t entrySize = stream.readUInt32();
        stream.readUInt32();
        if (entrySize < 8 || entrySize > end - entryStart)
            return false;
        const QString key = QString::fromUtf8(stream.readDataOfLength(entrySize - 8));
        m_keysArray.append(QVariantMap{{"keyName", key}, {"keyIndex", i + 1}});
        entryStart += entrySize;
    }
    return !stream.hasError();
}

QVariantMap keysAtom::atomContentsDictionary() const
{
    return {{"keysAtom", m_keysArray}};
}

ilstAtom::ilstAtom() : Atom(FourCC("ilst")) {}

uint64_t ilstAtom::computeTotalSize() const
{
    uint64_t total = 8;
    for (const auto& entry : m_metadata.entries())
        total += uint64_t(entry.second.toUtf8().size()) + 24;
    return total;
}

bool ilstAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    uint32_t index = 0;
    for (const auto& entry : m_metadata.entries()) {
        const QByteArray value = entry.second.toUtf8();
        const auto v = uint32_t(value.size());
        // The item wraps a data atom 8 bytes smaller than itself: a 3-byte value gives an item
        // size of 27 and a data size of 19.
        stream.writeUInt32(v + 24);
        stream.writeUInt32(++index);
        stream.writeUInt32(v + 16);
        stream.writeUInt32(FourCC("data"));
        stream.writeUInt8(0);
        stream.writebits(1, 24); // UTF-8 text
        stream.writeUInt16(0);
        stream.writeUInt16(EnglishLanguage);
        stream.writeBytes(value.constData(), v);
    }
    return true;
}

bool ilstAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    const uint64_t end = position() + size();
    if (end > stream.bytelength() || offset > end)
        return false;
    m_ilstArray.clear();
    uint64_t itemStart = offset;
    while (!stream.hasError() && end - itemStart >= 24) {
        stream.setPositionbyte(itemStart);
        const uint32_t itemSize = stream.readUInt32();
        const uint32_t itemIndex = stream.readUInt32();
        const uint32_t dataSize = stream.readUInt32();
        stream.readUInt32();
        // itemSize is tested against 24 first so that itemSize - 8 can't wrap. Bytes between the
        // end of the data atom and the end of the item are skipped when itemStart moves on.
        if (itemSize < 24 || itemSize > end - itemStart || dataSize < 16 || dataSize > itemSize - 8)
            return false;
        stream.readUInt8();
        const uint32_t dataType = stream.readbitsofLength(24);
        const uint16_t country = stream.readUInt16();
        const uint16_t language = stream.readUInt16();
        const QString value = QString::fromUtf8(stream.readDataOfLength(dataSize - 16));
        m_ilstArray.append(QVariantMap{{"itemIndex", itemIndex},
                                       {"country", country},
                                       {"language", language},
                                       {"dataType", dataType},
                                       {"ilstEntry", value}});
        itemStart += itemSize;
    }
    return !stream.hasError();
}

QVariantMap ilstAtom::atomContentsDictionary() const
{
    return {{"ilstAtom", m_ilstArray}};
}
