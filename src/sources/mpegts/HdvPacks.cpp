/*
 * Decodes two HDV metadata layouts into plain structs. parseHdv1Pack checks the four-letter mark,
 * clears the flags and feeds each whole 5-byte pack to readHdv1Pack, which chooses the fields by
 * the pack's first byte. parseHdv2VAux copies fields from fixed offsets, then walks the variable
 * tail looking for one particular descriptor. Multi-byte numbers are little-endian, and bcd() is
 * given a mask that strips the flag bits sharing a byte with a decimal value.
 */
#include "sources/mpegts/HdvPacks.h"

#include "foundation/FourCC.h"

namespace mpegts {

namespace {

// p must point at five readable bytes: an identifier and four data bytes. An unknown identifier is
// passed over without error, and when one identifier occurs twice in a payload, the later pack
// overwrites the earlier.
void readHdv1Pack(const uint8_t* p, Hdv1PackData& d)
{
    const uint8_t pc1 = p[1], pc2 = p[2], pc3 = p[3], pc4 = p[4];
    switch (p[0]) {
    case 0x90:
        d.hasMPEGSourcePack = true;
        d.serviceID = uint16_t(pc1 + 256 * pc2);
        d.sourceCode = pc3 >> 6;
        d.is50HzSystem = pc3 & 0x20;
        d.sType = pc3 & 0x1F;
        d.tunerCategory = pc4;
        break;
    case 0x91:
        d.hasMPEGSourceControlPack = true;
        d.cgms = pc1 >> 6;
        d.tph = (pc1 >> 3) & 7;
        d.tpl = pc1 & 4;
        d.ss = pc1 & 3;
        d.recST = pc2 & 0x80;
        d.recMode = (pc2 >> 4) & 3;
        d.mr = pc2 & 8;
        d.isHD = pc2 & 4;
        d.audMode = pc2 & 3;
        d.maxBitRate = pc3;
        d.recEnd = pc4 & 0x80;
        d.genreCategory = pc4 & 0x7F;
        break;
    case 0x92:
        d.hasRecDatePack = true;
        d.recTimeZone = bcd(pc1, 0x30);
        d.recDay = bcd(pc2, 0x30);
        d.recWeek = pc3 >> 5;
        // The month's tens digit is the single bit 4, so 0x12 gives 2 + 10 = 12; bits 5-7 belong
        // to the week.
        d.recMonth = (pc3 & 0x0F) + ((pc3 & 0x10) ? 10 : 0);
        d.recYear = pc4;
        break;
    case 0x93:
        d.hasRecTimePack = true;
        d.recFrames = bcd(pc1, 0x30);
        d.recSeconds = bcd(pc2, 0x70);
        d.recMinutes = bcd(pc3, 0x70);
        d.recHours = bcd(pc4, 0x30);
        break;
    case 0x95:
        d.hasStreamPack = true;
        d.streamType = pc2;
        d.elementaryPID = uint16_t(pc3 + 256 * (pc4 & 0x1F));
        d.pidType = (pc4 >> 5) & 3;
        break;
    case 0x13:
        d.hasTitleTimeCodePack = true;
        // The masks leave out the bits read below as s1 to s6: a first byte of 0x52 gives frames
        // 12 (2 + 10 * 1) and sets s1 through bit 6.
        d.ttcFrames = bcd(pc1, 0x30);
        d.ttcSeconds = bcd(pc2, 0x70);
        d.ttcMinutes = bcd(pc3, 0x70);
        d.ttcHours = bcd(pc4, 0x30);
        d.s1 = pc1 & 0x40;
        d.s2 = pc1 & 0x80;
        d.s3 = pc2 & 0x80;
        d.s4 = pc3 & 0x80;
        d.s5 = pc4 & 0x40;
        d.s6 = pc4 & 0x80;
        break;
    case 0x14:
        d.hasBinaryGroupPack = true;
        for (int i = 0; i < 4; ++i) {
            d.binaryGroup[2 * i] = p[1 + i] & 0x0F;
            d.binaryGroup[2 * i + 1] = p[1 + i] >> 4;
        }
        break;
    default:
        break;
    }
}

uint32_t le24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

bool parseHdv1Pack(const uint8_t* payload, size_t length, Hdv1PackData& d)
{
    if (length < 5 || payload[0] != 'D' || payload[1] != 'V' || payload[2] != 'P' || payload[3] != 'K')
        return false;
    // Only the flags are cleared. In a reused struct, the values of packs that this payload lacks
    // stay as an earlier call left them.
    d.hasMPEGSourcePack = d.hasMPEGSourceControlPack = d.hasRecDatePack = d.hasRecTimePack = false;
    d.hasStreamPack = d.hasTitleTimeCodePack = d.hasBinaryGroupPack = false;
    d.idString = FourCC("DVPK");
    d.seamlessPlayBackPoint = payload[4] & 0x80;
    d.has_2_3_pullDown = payload[4] & 0x40;
    d.pullDownRepetition = payload[4] & 0x20;
    d.pPackDataBytes = payload;
    d.packDataLen = length;
    if (length >= 10) {
        const size_t count = (length - 5) / 5; // whole packs of the bytes present only
        for (size_t i = 0; i < count; ++i)
            readHdv1Pack(payload + 5 + 5 * i, d);
    }
    return true;
}

bool parseHdv2VAux(const uint8_t* p, size_t length, Hdv2VideoFramePack& v)
{
    if (length < Hdv2VideoFramePack::kFixedBytes)
        return false;
    v.keyWord = p[6];
    v.length = p[7];
    v.extendedTrackNumber = le24(p + 8);
    v.numVideoFrames = p[11];
    v.dataH = p[12] & 0x0F;
    v.vbvDelay = le16(p + 13);
    v.headerSize = p[15];
    // A 40-bit value, lowest byte first. The top byte is widened to 64 bits before its shift,
    // since shifting a 32-bit value by 32 is undefined.
    v.dts = uint64_t(le24(p + 16) | uint32_t(p[19]) << 24) | uint64_t(p[20]) << 32;
    v.progressive = p[21] & 0x80;
    v.topFieldFirst = p[21] & 0x40;
    v.repeatFirstField = p[21] & 0x20;
    v.sourceFrameRate = p[21] & 0x0F;
    v.searchDataMode = p[22];
    // Twelve bits, low byte first: 0xA0 then 0x05 gives 160 + 256 * 5 = 1440.
    v.horizontalSize = uint16_t(p[23] + 256 * (p[24] & 0x0F));
    v.verticalSize = uint16_t(p[25] + 256 * (p[26] & 0x0F));
    v.aspectRatio = p[27] >> 4;
    v.frameRate = p[27] & 0x0F;
    v.bitRate = le24(p + 28);
    v.vbvBufferSize = le16(p + 31);
    v.mpegProfile = (p[33] >> 4) & 7;
    v.mpegLevel = p[33] & 0x0F;
    v.videoFormat = (p[34] >> 4) & 7;
    v.chroma = (p[34] >> 2) & 3;
    v.gopN = p[35] >> 4;
    v.gopM = p[35] & 0x0F;
    v.packDataEnable0 = p[36] & 1;
    v.packDataEnable1 = p[36] & 2;
    v.packDataEnable2 = p[36] & 4;
    v.bf = p[37] & 0x80;
    v.ttc_df = p[37] & 0x40;
    v.tc_frames = bcd(p[37], 0x30);
    v.tc_seconds = bcd(p[38], 0x70);
    v.tc_minutes = bcd(p[39], 0x70);
    v.tc_hours = bcd(p[40], 0x30);
    v.ds = p[41] & 0x80;
    v.tm = p[41] & 0x40;
    // A low nibble of 15 is no decimal digit, so the field reads 0; bcd() would turn 0xFF into 15
    // + 30 = 45.
    v.recDate_timeZone = (p[41] & 0x0F) == 0x0F ? 0 : bcd(p[41], 0x30);
    v.recDate_day = bcd(p[42], 0x30);
    v.recDate_month = (p[43] & 0x0F) + ((p[43] & 0x10) ? 10 : 0);
    v.recDate_week = p[43] >> 5;
    v.recDate_year = (p[44] >> 4) * 10 + (p[44] & 0x0F);
    v.recTime_frames = (p[45] & 0x0F) == 0x0F ? 0 : bcd(p[45], 0x30);
    v.recTime_seconds = bcd(p[46], 0x70);
    v.recTime_minutes = bcd(p[47], 0x70);
    v.recTime_hours = bcd(p[48], 0x30);
    v.copyGenerationManagementSystem = p[49] >> 6;
    v.rec_st = p[49] & 0x20;
    v.atn_bf = p[49] & 0x10;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 5; ++i)
            v.extendedDVPack[k][i] = p[50 + 5 * k + i];
    v.pVAuxDataBytes = p + 6;
    v.vAuxDataLen = Hdv2VideoFramePack::kVAuxLength;
    v.structureVersion = Hdv2VideoFramePack::kStructureVersion;

    // Trailing descriptors: 5-byte packs below 0x40, tagged descriptors (tag, length, body) from
    // 0x40 to 0x7F, anything higher ends the list. Every step moves forward and stays in bounds.
    v.hasMakerCodeAndImagingFrameRate = false;
    size_t at = Hdv2VideoFramePack::kFixedBytes;
    while (at < length) {
        const uint8_t tag = p[at];
        if (tag >= 0x80)
            break;
        if (tag < 0x40) {
            at += 5;
            continue;
        }
        if (at + 1 >= length)
            break;
        const size_t descriptorLength = p[at + 1];
        // The test of at + 8 must precede the reads at offsets 7 and 8, or a descriptor cut short
        // by the end of the data would be read past it. A 0x48 descriptor that fails a test is
        // skipped by its length.
        if (tag == 0x48 && descriptorLength >= 10 && at + 8 < length && p[at + 2] == 0xF0 && p[at + 7] == 0xF1) {
            v.hasMakerCodeAndImagingFrameRate = true;
            v.makerCode = p[at + 3];
            v.imagingFrameRate = p[at + 8];
            break;
        }
        // The length byte counts neither the tag nor itself, hence + 2: length 10 advances 12
        // bytes, and length 0 still advances two.
        at += descriptorLength + 2;
    }
    return true;
}

} // namespace mpegts
