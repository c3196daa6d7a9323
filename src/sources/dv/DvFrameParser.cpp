/*
 * Reads a DV frame in two independent ways. parseDvFrame checks the first blocks, finds the signal
 * type in the first sequence and looks up its row in kFormats; only then, with the length checked
 * against that row, does it read the widescreen flag and timecode, which may lie in later
 * sequences. extractDvAudio starts from a codec and time scale given by the caller, works out the
 * layout itself and scatters the samples into per-channel buffers. The two share no state, and
 * each checks the length before it reads.
 */
#include "sources/dv/DvFrameParser.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"

#include <algorithm>
#include <cstring>

namespace dv {
namespace {

// The sequence count fixes the smallest frame accepted: 10 sequences of 12000 bytes make 120000.
// extractDvAudio keeps its own counts by codec, so a changed or added row must be matched there.
constexpr DvFormat kFormats[] = {
    {0x00, 720, 480, FourCC("dvc "), int32_t(FourCC("7480")), 1, 1, 2997, 29.97f, 1, 10, false, 4},
    {0x04, 720, 480, FourCC("dv5n"), int32_t(FourCC("7480")), 1, 1, 2997, 29.97f, 1, 20, false, 4},
    {0x14, 1280, 1080, FourCC("dvh6"), int32_t(FourCC("1210")), 2, 2, 2997, 29.97f, 0, 40, false, 4},
    {0x18, 960, 720, FourCC("dvhp"), int32_t(FourCC("0907")), 2, 2, 5994, 59.94f, 3, 40, true, 1},
    {0x20, 720, 576, FourCC("dvcp"), int32_t(FourCC("0705")), 1, 1, 2500, 25.0f, 1, 12, false, 6},
    {0x24, 720, 576, FourCC("dv5p"), int32_t(FourCC("0705")), 1, 1, 2500, 25.0f, 1, 24, false, 6},
    // 1080i50 DVCPRO HD is coded 1440 wide; only 1080i60 is 1280.
    {0x34, 1440, 1080, FourCC("dvh5"), int32_t(FourCC("1410")), 2, 2, 2500, 25.0f, 0, 48, false, 6},
    {0x38, 960, 720, FourCC("dvhq"), int32_t(FourCC("0907")), 2, 2, 5000, 50.0f, 3, 48, true, 3},
};

int sectionNibble(const uint8_t* block) { return block[0] >> 4; }

// There is no bounds check here; callers compare the length with the sequence count first.
const uint8_t* block(const uint8_t* frame, int sequence, int index)
{
    return frame + size_t(sequence) * kSequenceSize + size_t(index) * kBlockSize;
}

// The mask strips flag bits that share the byte with the tens digit: 0x69 with mask 0x30 gives 9 +
// 10 * 2 = 29, ignoring the 0x40 bit that readTimecode takes as the drop flag.
int bcd(uint8_t byte, uint8_t tensMask, int shift) { return (byte & 0x0F) + 10 * ((byte & tensMask) >> shift); }

// The first title timecode pack (0x13) of the subcode that gives a valid time.
void readTimecode(const uint8_t* frame, const DvFormat& format, DvFrameInfo& info)
{
    const int rate = format.timeScale == 2500 ? 25 : format.timeScale == 2997 ? 30 : format.timeScale == 5000 ? 50 : 60;
    const bool dropAllowed = rate == 30 || rate == 60;
    const int positions = rate == 60 ? 8 : 9;
    for (int seq = 0; seq < format.sequences; ++seq) {
        for (int b = 1; b <= 2; ++b) {
            const uint8_t* sub = block(frame, seq, b);
            for (int s = 0; s < positions; ++s) {
                const uint8_t* pack = sub + 6 + 8 * s;
                if (pack[0] != 0x13)
                    continue;
                const bool drop = (rate == 30 || rate == 60) && (pack[1] & 0x40);
                int frames = bcd(pack[1], 0x30, 4);
                // At 60 the pack's number counts pairs of pictures, and the DIF channel tells
                // which of the pair this is: 12 becomes 24 on nibble 7 or 15, and 25 on 3 or 11.
                if (rate == 60) {
                    const int channel = sub[1] & 0x0F;
                    if (channel == 3 || channel == 11)
                        frames = 2 * frames + 1;
                    else if (channel == 7 || channel == 15)
                        frames = 2 * frames;
                    else {
                        KTLOG(1, "error, getting bad dif channel");
                        frames = 2 * frames;
                    }
                }
                const int seconds = bcd(pack[2], 0x70, 4), minutes = bcd(pack[3], 0x70, 4), hours = bcd(pack[4], 0x30, 4);
                int64_t total = (int64_t(hours) * 3600 + minutes * 60 + seconds) * rate + frames;
                // Takes out the skipped frame numbers: at 30, ten minutes is 18000, m is 10, and
                // 18000 - 20 + 2 = 17982. The total serves only the range check below; info
                // receives the digits as read.
                if (drop && dropAllowed) {
                    const int64_t m = total / 1800;
                    total = total - 2 * m + 2 * (m / 10);
                }
                // At 25 the limit is 2160000: 23:59:59:24 gives 2159999 and passes, while
                // 24:00:00:00 reaches the limit and is skipped.
                if (total >= int64_t(rate) * 86400)
                    continue; // not a time of day: try the next pack
                info.timecodeFound = true;
                info.dropFrame = drop;
                info.hours = hours, info.minutes = minutes, info.seconds = seconds, info.frames = frames;
                return;
            }
        }
    }
}

} // namespace

const DvFormat* formatForSignalType(uint8_t signalType)
{
    for (const auto& f : kFormats)
        if (f.signalType == signalType)
            return &f;
    return nullptr;
}

bool isSignalTypeLeftOpen(uint8_t t)
{
    return t == 0x01 || t == 0x02 || t == 0x15 || t == 0x21 || t == 0x22 || t == 0x35;
}

DvFrameInfo parseDvFrame(const uint8_t* frame, size_t length)
{
    DvFrameInfo info;
    // One whole sequence is enough for the checks up to the format lookup, which read nothing
    // beyond sequence 0.
    if (length < kSequenceSize) {
        info.result = DvParseResult::TooShort;
        return info;
    }
    // The top nibbles must read 1, 3, 3, 5, 5, 5: a header block, the two subcode blocks and the
    // three VAUX blocks that the later searches index by position.
    if (sectionNibble(block(frame, 0, 0)) != 0x1 || sectionNibble(block(frame, 0, 1)) != 0x3 ||
        sectionNibble(block(frame, 0, 2)) != 0x3 || sectionNibble(block(frame, 0, 3)) != 0x5 ||
        sectionNibble(block(frame, 0, 4)) != 0x5 || sectionNibble(block(frame, 0, 5)) != 0x5) {
        KTLOG(1, "could not verify dv frame");
        info.result = DvParseResult::NotVerified;
        return info;
    }
    // Only sequence 0 is searched, because the number of sequences is not known until this pack
    // gives the signal type.
    const uint8_t* source = nullptr;
    for (int b = 3; b <= 5 && !source; ++b)
        for (int p = 0; p < 15 && !source; ++p)
            if (block(frame, 0, b)[3 + 5 * p] == 0x60)
                source = block(frame, 0, b) + 3 + 5 * p;
    if (!source) {
        KTLOG(1, "could not find dv vaux pack");
        info.result = DvParseResult::NoVauxSourcePack;
        return info;
    }
    info.signalType = source[3] & 0x3F;
    const DvFormat* format = formatForSignalType(info.signalType);
    if (!format) {
        if (isSignalTypeLeftOpen(info.signalType)) {
            info.result = DvParseResult::ModeLeftOpen;
            return info;
        }
        KTLOG(1, "could not determine dv mode");
        info.result = DvParseResult::UnknownMode;
        return info;
    }
    // Every sequence the format promises must be there before any of them is read.
    if (length < size_t(format->sequences) * kSequenceSize) {
        KTLOG(8, "dv frame of %zu bytes is shorter than its %i DIF sequences", length, format->sequences);
        info.result = DvParseResult::TooShort;
        return info;
    }
    info.format = format;
    info.codec = format->codec;
    info.frameFormat = format->frameFormat;
    info.aspect = format->aspect;
    if (format->signalType == 0x20 && (block(frame, 0, 0)[4] & 0x07) != 0)
        info.codec = FourCC("dvpp");

    if (format->aspect == 1) { // the first VAUX source control pack decides widescreen
        bool found = false;
        for (int seq = 0; seq < format->sequences && !found; ++seq)
            for (int b = 3; b <= 5 && !found; ++b)
                for (int p = 0; p < 16 && !found; ++p) {
                    const size_t at = 3 + 5 * size_t(p);
                    // At p = 15 the pack would start at byte 78 and end past the 80-byte block, so
                    // 15 packs are examined.
                    if (at + 5 > kBlockSize)
                        break;
                    const uint8_t* pack = block(frame, seq, b) + at;
                    if (pack[0] != 0x61)
                        continue;
                    found = true;
                    if ((pack[2] & 3) == 2) {
                        info.aspect = 2;
                        info.frameFormat = info.frameFormat == int32_t(FourCC("7480")) ? int32_t(FourCC("748a"))
                                                                                       : int32_t(FourCC("075a"));
                    }
                }
    }
    // A frame without a usable timecode still parses as Ok; timecodeFound stays false.
    readTimecode(frame, *format, info);
    info.result = DvParseResult::Ok;
    return info;
}

bool extractDvAudio(const uint8_t* frame, size_t length, uint32_t codec, int32_t timeScale, DvAudio& audio)
{
    // Each group of sequences holds one channel: 'dv5n' has 20 / 5 = 4, and 'dvh5' has 48 / 6 = 8,
    // the most DvAudio can hold. Both refusals below come before the first write, so audio is then
    // left untouched.
    int sequences, group;
    if (codec == FourCC("dvc ")) sequences = 10, group = 5;
    else if (codec == FourCC("dv5n")) sequences = 20, group = 5;
    else if (codec == FourCC("dvcp") || codec == FourCC("dvpp")) sequences = 12, group = 6;
    else if (codec == FourCC("dv5p")) sequences = 24, group = 6;
    else if (codec == FourCC("dvh6")) sequences = 40, group = 5;
    else if (codec == FourCC("dvh5") || codec == FourCC("dvhq")) sequences = 48, group = 6;
    else if (codec == FourCC("dvhp")) sequences = timeScale == 5000 ? 48 : 40, group = timeScale == 5000 ? 6 : 5;
    else {
        KTLOG(8, "dv frames of unsupported format");
        return false;
    }
    if (length < size_t(sequences) * kSequenceSize)
        return false;
    const bool fifty = group == 6;
    // The capacity is 36 samples per block times the period times 2 bytes: 36 * 54 * 2 = 3888 and
    // 36 * 45 * 2 = 3240.
    const uint32_t capacity = fifty ? 3888 : 3240;
    const int period = fifty ? 54 : 45;
    audio.channels = sequences / group;
    audio.fiftyHz = fifty;
    for (int c = 0; c < audio.channels; ++c) {
        // The size stays 0 when none of the channel's blocks carries a 0x50 pack.
        audio.byteSize[size_t(c)] = 0;
        std::memset(audio.bytes[size_t(c)].data(), 0, capacity);
        for (int j = 0; j < group; ++j) {
            for (int k = 0; k < 9; ++k) {
                // Audio blocks sit 16 apart, from 6 to 134, within the 150 blocks of a sequence.
                const uint8_t* b = block(frame, c * group + j, 6 + 16 * k);
                if (b[3] == 0x50) {
                    // An afSize of 20 in the 1580 layout gives 2 * 1600 = 3200 bytes; the largest,
                    // 63, would give 3286 and is cut to 3240.
                    const uint32_t afSize = b[4] & 0x3F;
                    // AF_SIZE can claim more samples than a frame carries: clamp to the buffer.
                    audio.byteSize[size_t(c)] = std::min(capacity, 2 * ((fifty ? 1896u : 1580u) + afSize));
                }
                // t is the block's offset within each period. With groups of 5, j = 1 and k = 4
                // give 15 * 1 + (10 + 3) % 15 = 28, so its sample q = 2 lands at byte (2 * 45 +
                // 28) * 2 = 236.
                const int t = fifty ? 18 * (k % 3) + ((13 * (k / 3) + 3 * j) % 18)
                                    : 15 * (k % 3) + ((10 * (k / 3) + 3 * j) % 15);
                // Samples start at byte 8, after the 3-byte block ID and the 5-byte pack, and the
                // last one ends at byte 79, the end of the block.
                for (int q = 0; q < 36; ++q) {
                    const size_t position = size_t(q * period + t) * 2;
                    audio.bytes[size_t(c)][position] = b[8 + 2 * q];
                    audio.bytes[size_t(c)][position + 1] = b[9 + 2 * q];
                }
            }
        }
    }
    return true;
}

} // namespace dv
