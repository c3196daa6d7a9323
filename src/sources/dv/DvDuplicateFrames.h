#pragma once
// Duplicate removal for variable-frame-rate DV: which pictures of a frame repeat an earlier one.
// Standard-definition and 1080 material marks its repeated frames in a VAUX pack (0x64, PC3 = 2);
// DVCPRO HD 720p carries the material's rate in a title binary group pack (0x14) of each half's
// subcode, and which half is kept follows from that rate, the block's DIF channel and PC1.
// Every read stays inside the frame's blocks.

#include <cstddef>
#include <cstdint>

namespace dv {

// The first VAUX pack with this header in sequences [0, sequences) (blocks 3 to 5, 15 packs
// each), or nullptr. The caller has checked the frame holds that many sequences.
const uint8_t* findVauxPack(const uint8_t* frame, int sequences, uint8_t header);

struct BinaryGroupPack {
    bool found = false;
    uint8_t pc1 = 0, pc2 = 0;
    int channel = 0; // 0 to 3, from the subcode block's DIF channel nibble (7, 15, 3, 11)
};

// The first title binary group pack (0x14) in the subcode blocks of sequences [first, end).
BinaryGroupPack findBinaryGroupPack(const uint8_t* frame, int firstSequence, int endSequence);

// What becomes of one half of a 720p frame.
struct HalfDecision {
    bool keep = false;
    bool retime = false; // the fields below replace the description's timing
    int32_t timeScale = 0;
    int64_t frameDuration = 0;
    float frameRate = 0.f;
    int32_t timecodeRate = 0;
};
HalfDecision decideHalf(const BinaryGroupPack& pack, bool secondHalf);

} // namespace dv
