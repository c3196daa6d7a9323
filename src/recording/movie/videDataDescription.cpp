/*
 * Describes a video track's picture format as a sample-description entry. Construction from a
 * frame decides which extension atoms apply and fills their fields; writing computes the total
 * length and then emits the fixed image description, the chosen atoms and a closing zero word.
 * Parsing goes the other way, filling the same fields and have-flags from the bytes of an entry.
 * Those flags steer the length, the writing and the dictionary alike, so a new atom has to be
 * added to each of these places.
 */
#include "recording/movie/videDataDescription.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMacRoman.h"
#include "foundation/YCbCrMatrix.h"
#include "recording/movie/Atom.h"
#include "recording/movie/SampleDescriptionEntry.h"

#include <syslog.h>

namespace {

// The 16-byte common start plus 70 bytes of image fields, 32 of them the compressor name.
constexpr uint32_t ImageDescriptionSize = 86;
// Whole atoms, headers included. The Avid figure covers three atoms that are written together or
// not at all.
constexpr uint32_t PaspSize = 16, FielSize = 10, ColrSize = 18, AvidAtomsSize = 24 + 24 + 120;
// One length byte and up to 31 characters.
constexpr int CompressorNameField = 32;

// Four codec codes count as one family; the constructor writes them all under the single format
// 'AVdn'.
bool isDNxHD(uint32_t codec)
{
    return codec == FourCC("AVdn") || codec == FourCC("dnxL") || codec == FourCC("dnxM") || codec == FourCC("dnxH");
}

} // namespace

// Builds the payload of an 'avcC' atom from the H.264 parameter sets, or returns nothing when the
// first usable sequence set is too short to supply the profile bytes. Picture sets may be missing;
// their count is then 0.
QByteArray videDataDescription::avcConfigurationRecord(const QList<QByteArray>& spsArray, const QList<QByteArray>& ppsArray)
{
    QList<QByteArray> sps;
    // Sets that cannot be represented are dropped: a length has 16 bits, and the sequence count
    // has 5 bits, hence at most 31. The picture count is a full byte, hence 255 below.
    for (const auto& set : spsArray)
        if (!set.isEmpty() && set.size() <= 0xFFFF && sps.size() < 31)
            sps.append(set);
    QList<QByteArray> pps;
    for (const auto& set : ppsArray)
        if (!set.isEmpty() && set.size() <= 0xFFFF && pps.size() < 255)
            pps.append(set);
    // Bytes 1 to 3 of the first set are read below, so it needs at least 4.
    if (sps.isEmpty() || sps.first().size() < 4)
        return {};
    QByteArray record;
    const QByteArray& first = sps.first();
    // Byte 0 of a set is its NAL header; profile, compatibility and level follow.
    record.append(char(1));
    record.append(first[1]);
    record.append(first[2]);
    record.append(first[3]);
    record.append(char(0xFF)); // 4-byte NAL lengths
    // The upper three bits are reserved ones and the lower five the count, so one set gives 0xE1.
    record.append(char(0xE0 | sps.size()));
    for (const auto& set : sps) {
        // Length with the high byte first: 300 bytes is 0x012C, stored as 0x01 and 0x2C.
        record.append(char(set.size() >> 8));
        record.append(char(set.size() & 0xFF));
        record.append(set);
    }
    record.append(char(pps.size()));
    for (const auto& set : pps) {
        record.append(char(set.size() >> 8));
        record.append(char(set.size() & 0xFF));
        record.append(set);
    }
    return record;
}

// Fills every field the writer needs, so writeToOpaqueData can follow directly. The vendor is
// settled first because the Avid block further down tests it.
videDataDescription::videDataDescription(const KTMFVideoDescription& frame)
{
    vendor = FourCC("appl");
    dataFormat = frame.codec();
    if (isDNxHD(frame.codec())) {
        dataFormat = FourCC("AVdn");
        vendor = FourCC("AVID");
    }
    width = int16_t(frame.width());
    height = int16_t(frame.height());
    compressorName = frame.codecNameAsString();

    havePASP = true;
    const QSizeF aspect = frame.getPixelAspectSize();
    extHSpacing = int32_t(aspect.width());
    extVSpacing = int32_t(aspect.height());

    haveCLAP = false;

    haveFIEL = true;
    // Interlaced frames store 2 and an order value: 14 for lower field first, 9 for any other
    // style. Progressive frames store 1 and 0.
    if (frame.isInterlaced()) {
        extFielValue1 = 2;
        extFielValue2 = frame.interlacingStyle() == KTMFVideoDescription::LowerFieldFirst ? 14 : 9;
    } else {
        extFielValue1 = 1;
        extFielValue2 = 0;
    }

    haveCOLR = true;
    extColrType = FourCC("nclc");
    // The matrix the frame was read with (an untagged one's by its height), so players show what
    // the scopes measured.
    const bool rec601 = ycbcrMatrixOf(frame) == YCbCrMatrix::Rec601;
    const int16_t colour = rec601 ? 6 : 1;
    // Only the log depends on this test. A frame tagged with neither colour space has already been
    // given its values by the matrix above.
    if (frame.colorSpace() != KTMFVideoDescription::ColorSpaceRec601 &&
        frame.colorSpace() != KTMFVideoDescription::ColorSpaceRec709)
        syslog(LOG_INFO, rec601 ? "had to guess colorspace: SMPTE_C" : "had to guess colorspace: ITU_R709");
    extPrimaries = colour;
    extMatrix = colour;
    // The transfer value is 1 for both matrices, while primaries and matrix change together
    // between 6 and 1.
    extTransfer = 1;

    if (vendor == FourCC("AVID")) {
        haveAVID = true;
        // The identifier travels in the frame's extra data. Without it the Avid atoms are still
        // written, with identifier 0.
        const QVariantMap extra = frame.extraData().toMap();
        if (extra.contains("AVIDid")) {
            avidIdentifier = extra.value("AVIDid").toInt();
        } else {
            KTLOG(KTLogging::Routine, "couldn't find AVIDid tag in metadata");
            avidIdentifier = 0;
        }
        // The size id depends on scan and height: interlaced gives 0 at 720 lines and otherwise 4,
        // progressive gives 6 at 720 lines and otherwise 5.
        if (frame.isInterlaced()) {
            avidFieldHeight = 2;
            avidFrameSizeId = frame.displayHeight() == 720 ? 0 : 4;
        } else {
            avidFieldHeight = 1;
            avidFrameSizeId = frame.displayHeight() == 720 ? 6 : 5;
        }
        // Taken from the members, so width and height must already be set. The height stays that
        // of the full frame here; the writer divides it by the field count.
        avidWidth = width;
        avidHeight = height;
    }

    if (dataFormat == FourCC("avc1")) {
        extAvcCData = avcConfigurationRecord(frame.spsArray(), frame.ppsArray());
        // Without a usable record the atom is left out altogether, so the entry does not carry an
        // empty 'avcC'.
        haveAVCC = !extAvcCData.isEmpty();
        if (!haveAVCC)
            KTLOG(KTLogging::Warning, "avc1 frame without a usable sequence parameter set: no avcC written");
    }
}

// Mirrors the atoms of writeToOpaqueData one for one. A progressive frame with neither Avid nor
// 'avcC' atoms gives 86 + 16 + 10 + 18 + 4 = 134, and a DNxHD frame 134 + 168 = 302. The 'clap',
// 'gama' and 'esds' flags add nothing because the writer emits no such atoms.
uint32_t videDataDescription::entryLength() const
{
    uint32_t length = ImageDescriptionSize;
    if (havePASP)
        length += PaspSize;
    if (haveFIEL)
        length += FielSize;
    if (haveCOLR)
        length += ColrSize;
    if (haveAVID)
        length += AvidAtomsSize;
    if (haveAVCC)
        length += 8 + uint32_t(extAvcCData.size());
    return length + 4;
}

// The writes follow the byte layout that parseVideoStructureInData reads, so neither order can
// change alone.
QByteArray videDataDescription::writeToOpaqueData()
{
    const uint32_t length = entryLength();
    KTBitStream stream(length);
    SampleDescriptionEntry::writeCommonStart(stream, length, dataFormat);
    stream.writeSInt16(1); // version
    stream.writeSInt16(1); // revision level
    stream.writeUInt32(vendor);
    stream.writeUInt32(512); // temporal quality
    stream.writeUInt32(512); // spatial quality
    stream.writeSInt16(width);
    stream.writeSInt16(height);
    // Horizontal and then vertical resolution, each 72 in 16.16 fixed point.
    stream.writeUInt32(0x00480000);
    stream.writeUInt32(0x00480000);
    // Only '2vuy' announces a data size, at two bytes per pixel: 1920 x 1080 x 2 = 4147200.
    stream.writeUInt32(dataFormat == FourCC("2vuy") ? uint32_t(width) * uint32_t(height) * 2 : 0);
    stream.writeSInt16(1); // frame count
    QByteArray name = KTStringToMacRoman(compressorName).left(CompressorNameField - 1);
    // The length goes out before the resize, which would make it 31 for any name. A 12-character
    // name is stored as 12, its characters and 19 zeros.
    stream.writeUInt8(uint8_t(name.size()));
    name.resize(CompressorNameField - 1, '\0');
    stream.writeBytes(name.constData(), uint32_t(name.size()));
    stream.writeSInt16(24);  // depth
    stream.writeSInt16(-1); // colour table id

    if (havePASP) {
        stream.writeUInt32(PaspSize);
        stream.writeUInt32(FourCC("pasp"));
        stream.writeSInt32(extHSpacing);
        stream.writeSInt32(extVSpacing);
    }
    if (haveFIEL) {
        stream.writeUInt32(FielSize);
        stream.writeUInt32(FourCC("fiel"));
        stream.writeUInt8(extFielValue1);
        stream.writeUInt8(extFielValue2);
    }
    if (haveCOLR) {
        stream.writeUInt32(ColrSize);
        stream.writeUInt32(FourCC("colr"));
        stream.writeUInt32(extColrType);
        stream.writeSInt16(extPrimaries);
        stream.writeSInt16(extTransfer);
        stream.writeSInt16(extMatrix);
    }
    if (haveAVID) {
        // Two atoms of one shape, six 32-bit words each, that differ in type and in the value of
        // the fifth word.
        for (const uint32_t type : {FourCC("ACLR"), FourCC("APRG")}) {
            stream.writeUInt32(24);
            stream.writeUInt32(type);
            stream.writeUInt32(type);
            stream.writeUInt32(FourCC("0001"));
            stream.writeUInt32(type == FourCC("ACLR") ? 1 : 2);
            stream.writeUInt32(0);
        }
        stream.writeUInt32(120);
        stream.writeUInt32(FourCC("ARES"));
        stream.writeUInt32(FourCC("ARES"));
        stream.writeUInt32(FourCC("0001"));
        stream.writeSInt32(avidIdentifier);
        stream.writeSInt32(avidWidth);
        // Stores the height of one field: 1080 lines give 540 when interlaced and 1080 when
        // progressive. The test guards the division against a field count of 0.
        stream.writeSInt32(avidFieldHeight ? avidHeight / avidFieldHeight : 0);
        stream.writeSInt32(avidFieldHeight);
        stream.writeSInt32(0);
        stream.writeSInt32(avidFrameSizeId);
        // Fills up the announced 120 bytes: four words, six values and these 80 make 16 + 24 + 80.
        for (int i = 0; i < 80; ++i)
            stream.writeUInt8(0);
    }
    if (haveAVCC) {
        stream.writeUInt32(8 + uint32_t(extAvcCData.size()));
        stream.writeUInt32(FourCC("avcC"));
        stream.writeBytes(extAvcCData.constData(), uint32_t(extAvcCData.size()));
    }
    // The closing zero word, counted as the + 4 in entryLength. Being shorter than an atom header,
    // it ends the reader's walk.
    stream.writeUInt32(0);

    m_opaqueData = SampleDescriptionEntry::finishedEntry(stream);
    m_size = uint32_t(m_opaqueData.size());
    return m_opaqueData;
}

// Expects the stream at the entry's first byte. Only a bad entry length or a stream error gives
// false; malformed extension atoms merely end the walk, leaving the fields read so far.
bool videDataDescription::parseVideoStructureInData(KTBitStream& stream, uint64_t entryEnd)
{
    const uint64_t start = stream.positionbyte();
    // Once this holds, position starts no further than entryEnd, and the unsigned subtraction in
    // the loop cannot wrap.
    if (entryEnd > stream.bytelength() || entryEnd < start + ImageDescriptionSize)
        return false;
    stream.setPositionbyte(start + 4);
    dataFormat = stream.readUInt32();
    stream.setPositionbyte(start + 16);
    m_version = stream.readSInt16();
    m_revision = stream.readSInt16();
    vendor = stream.readUInt32();
    m_temporalQuality = stream.readUInt32();
    m_spatialQuality = stream.readUInt32();
    width = stream.readSInt16();
    height = stream.readSInt16();
    stream.setPositionbyte(stream.positionbyte() + 8); // resolutions
    m_dataSize = stream.readUInt32();
    m_frameCount = stream.readSInt16();
    // The length passed is that of the whole field, including its leading length byte, so the
    // depth is read from the right place.
    compressorName = stream.readPStringOfLength(CompressorNameField);
    m_depth = stream.readSInt16();
    m_colorTableId = stream.readSInt16();
    // Extension atoms up to the entry's end; a size that leaves the entry ends the walk.
    uint64_t position = stream.positionbyte();
    while (!stream.hasError() && entryEnd - position >= 8) {
        stream.setPositionbyte(position);
        const uint32_t atomSize = stream.readUInt32();
        const uint32_t type = stream.readUInt32();
        if (atomSize < 8 || atomSize > entryEnd - position)
            break;
        // Each minimum size covers the 8-byte header and the fields read in its branch. An atom
        // that is too short matches no branch and is stepped over.
        if (type == FourCC("pasp") && atomSize >= 16) {
            havePASP = true;
            extHSpacing = stream.readSInt32();
            extVSpacing = stream.readSInt32();
        } else if (type == FourCC("fiel") && atomSize >= 10) {
            haveFIEL = true;
            extFielValue1 = stream.readUInt8();
            extFielValue2 = stream.readUInt8();
        } else if (type == FourCC("colr") && atomSize >= 18) {
            haveCOLR = true;
            extColrType = stream.readUInt32();
            extPrimaries = stream.readSInt16();
            extTransfer = stream.readSInt16();
            extMatrix = stream.readSInt16();
        } else if (type == FourCC("clap") && atomSize >= 40) {
            haveCLAP = true;
            extApertureWidth_N = stream.readSInt32();
            extApertureWidth_D = stream.readSInt32();
            extApertureHeight_N = stream.readSInt32();
            extApertureHeight_D = stream.readSInt32();
            extHorizOff_N = stream.readSInt32();
            extHorizOff_D = stream.readSInt32();
            extVertOff_N = stream.readSInt32();
            extVertOff_D = stream.readSInt32();
        } else if (type == FourCC("gama") && atomSize >= 12) {
            haveGAMA = true;
            extGama = stream.readUInt32();
        } else if (type == FourCC("avcC")) {
            haveAVCC = true;
            // The payload has no fixed size, so everything after the header is kept as it stands.
            extAvcCData = stream.readDataOfLength(atomSize - 8);
        } else if (type == FourCC("ARES") && atomSize >= 40) {
            haveAVID = true;
            // Skips the repeated type and the version word. With the header and the six values
            // below, that accounts for the minimum of 40 bytes.
            stream.setPositionbyte(stream.positionbyte() + 8);
            avidIdentifier = stream.readSInt32();
            avidWidth = stream.readSInt32();
            avidHeight = stream.readSInt32();
            avidFieldHeight = stream.readSInt32();
            stream.readSInt32();
            avidFrameSizeId = stream.readSInt32();
        } else if (type == FourCC("esds")) {
            // Only the presence is noted; the contents are not read.
            haveESDS = true;
        }
        // Moves by the declared size, so the unread rest of an atom, such as the padding of
        // 'ARES', is passed over too.
        position += atomSize;
    }
    return !stream.hasError();
}

// Version, revision, qualities, data size, frame count, depth and colour table id come from
// parsing alone; after construction from a frame they still hold their initial values, even though
// the writer emits constants for most of them. Of the Avid values only the identifier is listed,
// and 'clap' and 'gama' values do not appear.
QVariantMap videDataDescription::dictionaryOfAtomValues() const
{
    QVariantMap dict{{"dataFormat", StringFromFourCC(dataFormat)},
                     {"vendor", StringFromFourCC(vendor)},
                     {"version", m_version},
                     {"revision", m_revision},
                     {"temporalQuality", m_temporalQuality},
                     {"spatialQuality", m_spatialQuality},
                     {"width", width},
                     {"height", height},
                     {"dataSize", m_dataSize},
                     {"framecount", m_frameCount},
                     {"compressorName", compressorName},
                     {"depth", m_depth},
                     {"colorTableId", m_colorTableId}};
    if (havePASP) {
        dict.insert("extHSpacing", extHSpacing);
        dict.insert("extVSpacing", extVSpacing);
    }
    if (haveFIEL) {
        dict.insert("extFielValue1", extFielValue1);
        dict.insert("extFielValue2", extFielValue2);
    }
    if (haveCOLR) {
        dict.insert("extColrType", StringFromFourCC(extColrType));
        dict.insert("extPrimaries", extPrimaries);
        dict.insert("extTransfer", extTransfer);
        dict.insert("extMatrix", extMatrix);
    }
    if (haveAVID)
        dict.insert("avidIdentifier", avidIdentifier);
    if (haveAVCC)
        dict.insert("extAvcCData", extAvcCData);
    return dict;
}
