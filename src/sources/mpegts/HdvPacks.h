#pragma once
// The two kinds of HDV metadata carried beside the video: HDV1 pack data (a PES on PID 0xF02 whose
// payload starts with 'DVPK', then 5-byte packs) and the HDV2 video frame pack (a PES on PID 0x811,
// fixed fields from the payload's byte 6, then tagged descriptors). Both parsers read only the
// bytes they are given and answer false for input too short to hold the structure.

#include <cstddef>
#include <cstdint>

namespace mpegts {

constexpr uint16_t kHdv1PackPid = 0xF02;
constexpr uint16_t kHdv2PackPid = 0x811;

// A BCD value: units in bits 3-0, tens in the bits of `tensMask` (shifted down to bit 0).
constexpr int bcd(uint8_t byte, uint8_t tensMask)
{
    int shift = 4;
    while (shift < 8 && !((tensMask >> shift) & 1))
        ++shift;
    return (byte & 0x0F) + 10 * ((byte & tensMask) >> shift);
}

struct Hdv1PackData {
    uint32_t idString = 0;
    bool seamlessPlayBackPoint = false, has_2_3_pullDown = false, pullDownRepetition = false;
    bool hasMPEGSourcePack = false;
    uint16_t serviceID = 0;
    uint8_t sourceCode = 0;
    bool is50HzSystem = false;
    uint8_t sType = 0, tunerCategory = 0;
    bool hasMPEGSourceControlPack = false;
    uint8_t cgms = 0, tph = 0;
    bool tpl = false;
    uint8_t ss = 0;
    bool recST = false;
    uint8_t recMode = 0;
    bool mr = false, isHD = false;
    uint8_t audMode = 0, maxBitRate = 0;
    bool recEnd = false;
    uint8_t genreCategory = 0;
    bool hasRecDatePack = false;
    int recTimeZone = 0, recDay = 0, recWeek = 0, recMonth = 0, recYear = 0;
    bool hasRecTimePack = false;
    int recFrames = 0, recSeconds = 0, recMinutes = 0, recHours = 0;
    bool hasStreamPack = false;
    uint8_t streamType = 0;
    uint16_t elementaryPID = 0;
    uint8_t pidType = 0;
    bool hasTitleTimeCodePack = false;
    int ttcFrames = 0, ttcSeconds = 0, ttcMinutes = 0, ttcHours = 0;
    bool s1 = false, s2 = false, s3 = false, s4 = false, s5 = false, s6 = false;
    bool hasBinaryGroupPack = false;
    uint8_t binaryGroup[8] = {};
    const uint8_t* pPackDataBytes = nullptr; // valid only during the call that parsed it
    size_t packDataLen = 0;
};

struct Hdv2VideoFramePack {
    static constexpr size_t kFixedBytes = 65;  // payload bytes 0-64 must be present
    static constexpr size_t kVAuxLength = 59;  // bytes 6-64
    static constexpr int kStructureVersion = 1;

    uint8_t keyWord = 0, length = 0;
    uint32_t extendedTrackNumber = 0;
    uint8_t numVideoFrames = 0, dataH = 0;
    uint16_t vbvDelay = 0;
    uint8_t headerSize = 0;
    uint64_t dts = 0;
    bool progressive = false, topFieldFirst = false, repeatFirstField = false;
    uint8_t sourceFrameRate = 0, searchDataMode = 0;
    uint16_t horizontalSize = 0, verticalSize = 0;
    uint8_t aspectRatio = 0, frameRate = 0;
    uint32_t bitRate = 0;
    uint16_t vbvBufferSize = 0;
    uint8_t mpegProfile = 0, mpegLevel = 0, videoFormat = 0, chroma = 0, gopN = 0, gopM = 0;
    bool packDataEnable0 = false, packDataEnable1 = false, packDataEnable2 = false;
    bool bf = false, ttc_df = false;
    int tc_frames = 0, tc_seconds = 0, tc_minutes = 0, tc_hours = 0;
    bool ds = false, tm = false;
    int recDate_timeZone = 0, recDate_day = 0, recDate_month = 0, recDate_week = 0, recDate_year = 0;
    int recTime_frames = 0, recTime_seconds = 0, recTime_minutes = 0, recTime_hours = 0;
    uint8_t copyGenerationManagementSystem = 0;
    bool rec_st = false, atn_bf = false;
    uint8_t extendedDVPack[3][5] = {};
    const uint8_t* pVAuxDataBytes = nullptr; // valid only during the call that parsed it
    size_t vAuxDataLen = 0;
    int structureVersion = kStructureVersion;
    bool hasMakerCodeAndImagingFrameRate = false;
    uint8_t makerCode = 0, imagingFrameRate = 0;
};

// `payload` is the PES payload (starting with 'DVPK'). Clears every has-flag first; reads
// (length - 5) / 5 packs of the bytes present.
bool parseHdv1Pack(const uint8_t* payload, size_t length, Hdv1PackData& pack);

// `payload` is the TS packet's payload, where the PES carrying the pack begins; `length` runs to
// the end of the packet. False (pack unchanged) when fewer than 65 bytes are present.
bool parseHdv2VAux(const uint8_t* payload, size_t length, Hdv2VideoFramePack& pack);

} // namespace mpegts
