#pragma once
// What a whole DV frame (DV25, DVCPRO50 or DVCPRO HD; IEC 61834, SMPTE 314M and 370M) says about
// itself: its signal type and so its format, the widescreen flag, the timecode of its subcode, and
// its 16-bit audio, de-shuffled into one buffer per channel. Every read is bounded by the frame's
// length: a frame shorter than its format's DIF sequences is refused before anything else is read.

#include <array>
#include <cstddef>
#include <cstdint>

namespace dv {

constexpr size_t kBlockSize = 80;
constexpr size_t kSequenceSize = 12000;

struct DvFormat {
    uint8_t signalType;
    int32_t width, height;
    uint32_t codec;
    int32_t frameFormat;
    int32_t aspect;
    int32_t colorSpace;
    int32_t timeScale;
    float frameRate;
    int32_t interlacing; // -1: none for the second picture of a 720p frame
    int sequences;
    bool twoFrames;      // 720p: each DIF frame carries two pictures
    int32_t timecodeRate;
};

// The format table's row for a signal type (low 6 bits of the VAUX source pack's PC3), or nullptr.
const DvFormat* formatForSignalType(uint8_t signalType);
// Signal types left open (not described, not an error): 0x01, 0x02, 0x15, 0x21, 0x22, 0x35.
bool isSignalTypeLeftOpen(uint8_t signalType);

enum class DvParseResult { Ok, TooShort, NotVerified, NoVauxSourcePack, UnknownMode, ModeLeftOpen };

struct DvFrameInfo {
    DvParseResult result = DvParseResult::NotVerified;
    uint8_t signalType = 0;
    const DvFormat* format = nullptr;
    uint32_t codec = 0;         // 'dvpp' for 0x20 with APT != 0
    int32_t frameFormat = 0;    // '748a' / '075a' for widescreen 4:3 rows
    int32_t aspect = 0;
    bool timecodeFound = false;
    bool dropFrame = false;
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
};

// Reads format, widescreen flag and timecode.
DvFrameInfo parseDvFrame(const uint8_t* frame, size_t length);

// De-shuffled audio, one buffer per channel (each group of 5 or 6 sequences is one channel). The
// samples are the frame's big-endian 16-bit words, unchanged. byteSize is 2 x (1580 or 1896 +
// AF_SIZE) from the AAUX source pack, never more than the buffer holds.
struct DvAudio {
    static constexpr size_t kMaxChannels = 8;
    static constexpr size_t kMaxBytes = 3888;
    int channels = 0;
    bool fiftyHz = false;
    std::array<uint32_t, kMaxChannels> byteSize{};
    std::array<std::array<uint8_t, kMaxBytes>, kMaxChannels> bytes{};
};

// False (no audio) for a codec without audio layout or a frame shorter than the layout needs.
// `timeScale` tells 'dvhp' at 50 frames (48 sequences) from 59.94 (40).
bool extractDvAudio(const uint8_t* frame, size_t length, uint32_t codec, int32_t timeScale, DvAudio& audio);

} // namespace dv
