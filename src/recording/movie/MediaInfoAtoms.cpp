/*
 * Turns handler, media-header, timecode and data-reference atoms into payload bytes and back, and
 * exposes their fields as text and as a dictionary. A writer and its parser both start at the
 * payload offset passed in, and MovieAtomList passes the position just past the 8-byte size and
 * type. The sizes from computeTotalSize include those 8 bytes, and MovieAtomList::writeAtomArray
 * compares them with where the stream ends up. A field added to a writer therefore has to be added
 * to the size and to the parser as well.
 */
#include "recording/movie/MediaInfoAtoms.h"

#include "foundation/FourCC.h"
#include "foundation/KTMacRoman.h"

#include <algorithm>

namespace {

// Picks the name from the subtype alone. A subtype outside the three listed still gets a non-empty
// text, so the atom's size depends on this choice.
QString handlerName(uint32_t subType)
{
    switch (subType) {
    case FourCC("vide"):
        return QStringLiteral("Apple Video Media Handler");
    case FourCC("soun"):
        return QStringLiteral("Apple Sound Media Handler");
    case FourCC("alis"):
        return QStringLiteral("Apple Alias Data Handler");
    default:
        return QStringLiteral("Misc Handler");
    }
}

constexpr uint32_t MetadataHandler = FourCC("mdta");

} // namespace

// --- hdlr ---------------------------------------------------------------------------------------

hdlrAtom::hdlrAtom() : Atom(FourCC("hdlr")) {}

// Builds an atom ready to be written. For the metadata form, 'mdta' has to be passed as the
// component type, because both the size and the writer test that field and not the subtype.
hdlrAtom::hdlrAtom(uint32_t componentType, uint32_t componentSubType) : hdlrAtom()
{
    m_componentType = componentType;
    m_componentSubType = componentSubType;
    m_componentManufacturer = FourCC("appl");
    // The name is encoded once, here, and the size and the writer both use the encoded bytes.
    // Changing m_componentName alone would leave the written name as it was.
    m_componentName = handlerName(componentSubType);
    // A Pascal string holds at most 255 bytes.
    m_encodedName = KTStringToMacRoman(m_componentName).left(255);
}

// Header included, the metadata form takes 8 + 4 flags + 4 zero + 4 type + 12 zero + 2 zero = 34
// bytes. The other form takes 8 + 4 flags + five 4-byte fields + 1 length byte = 33, plus the
// name: "Apple Video Media Handler" has 25 characters, which gives 58.
uint64_t hdlrAtom::computeTotalSize() const
{
    if (m_componentType == MetadataHandler)
        return 34;
    return 33 + uint64_t(m_encodedName.size());
}

bool hdlrAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    // In this form the subtype, manufacturer and name are left out even when the constructor has
    // set them, so they do not survive writing and reading back.
    if (m_componentType == MetadataHandler) {
        stream.writeUInt32(0);
        stream.writeUInt32(m_componentType);
        for (int i = 0; i < 3; ++i)
            stream.writeUInt32(0);
        // These two bytes complete the 26-byte payload behind the 34 that computeTotalSize
        // announces.
        stream.writeSInt16(0);
        return true;
    }
    stream.writeUInt32(m_componentType);
    stream.writeUInt32(m_componentSubType);
    stream.writeUInt32(m_componentManufacturer);
    stream.writeUInt32(m_componentFlags);
    stream.writeUInt32(m_componentFlagsMask);
    // The length byte can hold the count because the constructor cuts the encoded name to 255
    // bytes.
    stream.writeUInt8(uint8_t(m_encodedName.size()));
    stream.writeBytes(m_encodedName.constData(), uint64_t(m_encodedName.size()));
    return true;
}

// Reads both layouts that the writer can produce. The caller must have set the atom's position and
// size beforehand, since the end of the name is worked out from them.
bool hdlrAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    // This word tells the two layouts apart: a component type is non-zero, while the other layout
    // has a zero here and its type in the next word. In that second case the subtype is not
    // touched, so it stays 0 in a fresh atom.
    const uint32_t first = stream.readUInt32();
    if (first != 0) {
        m_componentType = first;
        m_componentSubType = stream.readUInt32();
        m_componentManufacturer = stream.readUInt32();
        m_componentFlags = stream.readUInt32();
        m_componentFlagsMask = stream.readUInt32();
    } else {
        // The form with a pre-defined zero: the handler type follows.
        m_componentType = stream.readUInt32();
        // Steps over the three zero words that the writer puts after the type.
        if (m_componentType == MetadataHandler)
            stream.setPositionbyte(stream.positionbyte() + 12);
    }
    // The name is optional. When the atom already ends here, or its end lies outside the data, the
    // name is left as it was and the parse still succeeds. The limit of 256 is one length byte
    // plus the 255 characters it can count.
    const uint64_t atomEnd = position() + size();
    if (!stream.hasError() && size() >= 8 && atomEnd > stream.positionbyte() && atomEnd <= stream.bytelength()) {
        m_componentName = stream.readPStringOfLength(uint32_t(std::min<uint64_t>(atomEnd - stream.positionbyte(), 256)));
        // Encoding the name again keeps computeTotalSize in step with it, so a parsed atom can be
        // written back.
        m_encodedName = KTStringToMacRoman(m_componentName);
    }
    return !stream.hasError();
}

QString hdlrAtom::description() const
{
    return QString::asprintf("hdlr Atom (%s) size = %lli (type/subtype = %s,%s name = %s)",
                             qUtf8Printable(typeString()), (long long)size(),
                             qUtf8Printable(StringFromFourCC(m_componentType)),
                             qUtf8Printable(StringFromFourCC(m_componentSubType)), qUtf8Printable(m_componentName));
}

QVariantMap hdlrAtom::atomContentsDictionary() const
{
    return {{"type", typeString()},
            {"componentType", StringFromFourCC(m_componentType)},
            {"componentSubType", StringFromFourCC(m_componentSubType)},
            {"componentManufacturer", StringFromFourCC(m_componentManufacturer)},
            {"componentFlags", m_componentFlags},
            {"componentFlagsMask", m_componentFlagsMask},
            {"componentName", m_componentName}};
}

// --- vmhd, gmin ----------------------------------------------------------------------------------

vmhdAtom::vmhdAtom() : Atom(FourCC("vmhd")) {}

// Writes 4 bytes of flags and four 16-bit values, 12 bytes that make 20 with the header. The
// result is true even if the stream ran out of room; writeAtomArray asks the stream for errors
// itself.
bool vmhdAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeSInt16(m_graphicsMode);
    stream.writeSInt16(m_opColorRed);
    stream.writeSInt16(m_opColorGreen);
    stream.writeSInt16(m_opColorBlue);
    return true;
}

// Members are assigned as they are read and errors are tested once at the end, so after false the
// atom may hold a mix of old and new values.
bool vmhdAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    m_graphicsMode = stream.readSInt16();
    m_opColorRed = stream.readSInt16();
    m_opColorGreen = stream.readSInt16();
    m_opColorBlue = stream.readSInt16();
    return !stream.hasError();
}

QString vmhdAtom::description() const
{
    return QString::asprintf("vmhd Atom (%s) size = %lli ", qUtf8Printable(typeString()), (long long)size());
}

QVariantMap vmhdAtom::atomContentsDictionary() const
{
    return {{"type", typeString()},
            {"flags", m_flags},
            {"graphicsMode", m_graphicsMode},
            {"opColorRed", m_opColorRed},
            {"opColorGreen", m_opColorGreen},
            {"opColorBlue", m_opColorBlue}};
}

// The base constructor has already set type 'vmhd' and flags 1, so both are replaced here. The
// graphics mode and the opcolour keep the base defaults.
gminAtom::gminAtom()
{
    setType(FourCC("gmin"));
    m_flags = 0;
}

// The base writer leaves the stream right behind the opcolour, so the two extra values must follow
// it directly. They add 4 bytes to the base's 20, giving 24.
bool gminAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    vmhdAtom::writeStructureInData(stream, offset);
    stream.writeSInt16(m_balance);
    stream.writeSInt16(m_rsrvd);
    return true;
}

bool gminAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    // The base result is not looked at, because the error test at the end covers both halves.
    vmhdAtom::parseStructureInData(stream, offset);
    m_balance = stream.readSInt16();
    m_rsrvd = stream.readSInt16();
    return !stream.hasError();
}

QString gminAtom::description() const
{
    return QString::asprintf("gmin Atom (%s) size = %lli ", qUtf8Printable(typeString()), (long long)size());
}

QVariantMap gminAtom::atomContentsDictionary() const
{
    // Flags, graphics mode and opcolour come from the base map, so a key added there shows up here
    // too.
    QVariantMap dict = vmhdAtom::atomContentsDictionary();
    dict.insert("balance", m_balance);
    dict.insert("rsrvd", m_rsrvd);
    return dict;
}

// --- smhd ---------------------------------------------------------------------------------------

smhdAtom::smhdAtom() : Atom(FourCC("smhd")) {}

// The payload is 4 bytes of flags and two 16-bit values, which makes 16 with the header.
bool smhdAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeSInt16(m_balance);
    stream.writeSInt16(m_rsrvd);
    return true;
}

bool smhdAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    m_balance = stream.readSInt16();
    m_rsrvd = stream.readSInt16();
    return !stream.hasError();
}

QString smhdAtom::description() const
{
    return QString::asprintf("smhd Atom (%s) size = %lli ", qUtf8Printable(typeString()), (long long)size());
}

QVariantMap smhdAtom::atomContentsDictionary() const
{
    return {{"type", typeString()}, {"flags", m_flags}, {"balance", m_balance}, {"rsrvd", m_rsrvd}};
}

// --- tcmi ---------------------------------------------------------------------------------------

tcmiAtom::tcmiAtom() : Atom(FourCC("tcmi")) {}

// The size of 33 is made up of 8 header, 4 flags, 12 for font, face, size and text colour, 2 zero
// bytes, 6 background colour and 1 for the empty name.
bool tcmiAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeSInt16(m_textFont);
    stream.writeSInt16(m_textFace);
    stream.writeSInt16(m_textSize);
    stream.writeSInt16(m_textColorR);
    stream.writeSInt16(m_textColorG);
    stream.writeSInt16(m_textColorB);
    // Two filler bytes separate the colours. The parser skips the same two, and without them the
    // background colour would be read one value off.
    stream.writeSInt16(0);
    stream.writeSInt16(m_backgroundColorR);
    stream.writeSInt16(m_backgroundColorG);
    stream.writeSInt16(m_backgroundColorB);
    stream.writeUInt8(0); // empty font name
    return true;
}

bool tcmiAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    m_textFont = stream.readSInt16();
    m_textFace = stream.readSInt16();
    m_textSize = stream.readSInt16();
    m_textColorR = stream.readSInt16();
    m_textColorG = stream.readSInt16();
    m_textColorB = stream.readSInt16();
    stream.setPositionbyte(stream.positionbyte() + 2);
    m_backgroundColorR = stream.readSInt16();
    m_backgroundColorG = stream.readSInt16();
    m_backgroundColorB = stream.readSInt16();
    // The font name is left unread. MovieAtomList moves to the atom's end by its size, so a longer
    // name does no harm there, but writing the atom again puts an empty name in its place.
    return !stream.hasError();
}

QString tcmiAtom::description() const
{
    return QString::asprintf("tcmi Atom (%s) size = %i ", qUtf8Printable(typeString()), int(size()));
}

QVariantMap tcmiAtom::atomContentsDictionary() const
{
    return {{"type", typeString()},           {"flags", m_flags},
            {"textFont", m_textFont},         {"textFace", m_textFace},
            {"textSize", m_textSize},         {"textColorR", m_textColorR},
            {"textColorG", m_textColorG},     {"textColorB", m_textColorB},
            {"backgroundColorR", m_backgroundColorR}, {"backgroundColorG", m_backgroundColorG},
            {"backgroundColorB", m_backgroundColorB}};
}

// --- dref ---------------------------------------------------------------------------------------

drefAtom::drefAtom() : Atom(FourCC("dref")) {}

// Writes constants only: flags 0, one entry, then the entry itself. The entry's size of 12 counts
// its own size, type and flags words, and the 20 payload bytes plus the header give 28.
bool drefAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(0);
    stream.writeUInt32(1);
    stream.writeUInt32(12);
    stream.writeUInt32(FourCC("alis"));
    stream.writeUInt32(1);
    return true;
}

// The entries are not read or kept. Writing a parsed atom therefore produces the single fixed
// entry above, whatever the source file contained.
bool drefAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    return !stream.hasError();
}

QString drefAtom::description() const
{
    return QString::asprintf("dref Atom (%s) size = %lli", qUtf8Printable(typeString()), (long long)size());
}
