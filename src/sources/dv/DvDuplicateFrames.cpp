/*
 * Searches the blocks of a DV frame for the packs that mark repeated pictures, and turns one kind
 * of them into a keep-or-drop decision. findBinaryGroupPack takes PC1, PC2 and the DIF channel
 * from a range of sequences, and decideHalf works on that result alone, without the frame.
 * findVauxPack stands apart and returns a pointer into the caller's buffer. No function here takes
 * a length, so the caller must have checked the sequence range.
 */
#include "sources/dv/DvDuplicateFrames.h"

#include "foundation/KTLogging.h"
#include "sources/dv/DvFrameParser.h"

namespace dv {
namespace {

const uint8_t* blockAt(const uint8_t* frame, int sequence, int index)
{
    return frame + size_t(sequence) * kSequenceSize + size_t(index) * kBlockSize;
}

int channelOfNibble(int nibble)
{
    switch (nibble) {
    case 7: return 0;
    case 15: return 1;
    case 3: return 2;
    case 11: return 3;
    default:
        KTLOG(1, "difchannel default");
        return 0;
    }
}

} // namespace

const uint8_t* findVauxPack(const uint8_t* frame, int sequences, uint8_t header)
{
    for (int seq = 0; seq < sequences; ++seq)
        for (int b = 3; b <= 5; ++b)
            for (int p = 0; p < 15; ++p) {
                // The last pack, p = 14, starts at byte 73 and ends at byte 77, inside the 80-byte
                // block.
                const uint8_t* pack = blockAt(frame, seq, b) + 3 + 5 * p;
                if (pack[0] == header)
                    return pack;
            }
    return nullptr;
}

BinaryGroupPack findBinaryGroupPack(const uint8_t* frame, int firstSequence, int endSequence)
{
    BinaryGroupPack found;
    for (int seq = firstSequence; seq < endSequence; ++seq)
        for (int b = 1; b <= 2; ++b) {
            const uint8_t* sub = blockAt(frame, seq, b);
            // Nine pack positions fit in the 80-byte block (a tenth would end 3 bytes past it).
            for (int s = 0; s < 9; ++s) {
                const uint8_t* pack = sub + 6 + 8 * s;
                if (pack[0] != 0x14)
                    continue;
                found.found = true;
                found.pc1 = pack[1];
                found.pc2 = pack[2];
                found.channel = channelOfNibble(sub[1] & 0x0F);
                return found;
            }
        }
    return found;
}

HalfDecision decideHalf(const BinaryGroupPack& pack, bool secondHalf)
{
    HalfDecision d;
    if (!pack.found)
        return d;
    switch (pack.pc2) {
    case 0x30:
        d = {pack.channel == 0, true, 2997, 100, 29.97f, 4};
        break;
    case 0x25:
        d = {pack.channel == 0, true, 2500, 100, 25.0f, 6};
        break;
    case 0x24: {
        // For example, PC1 = 0x41 has the low digit 1, so the half is kept on channel 2 and
        // dropped on channel 0.
        const int low = pack.pc1 & 0x0F;
        d = {(pack.channel == 0 && low == 2) || (pack.channel == 2 && low == 1), true, 23976, 1000, 23.976f, 7};
        break;
    }
    default:
        // An unlisted rate keeps the first half and leaves the timing alone.
        d.keep = !secondHalf;
        break;
    }
    return d;
}

} // namespace dv
