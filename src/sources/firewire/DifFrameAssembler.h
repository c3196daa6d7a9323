#pragma once
// Gathers DV DIF blocks (80 bytes each, as isochronous packets carry them) into whole frames of any
// DV family: DV25 (one channel of 10 or 12 DIF sequences), DVCPRO50 (two channels) and DVCPRO HD
// (four), which the receiver library cannot assemble. A frame starts at the header block of DIF
// sequence 0 of channel 0; the frame gathered so far is handed on when the next one starts. Blocks
// before the first start, and any beyond the largest frame, are dropped. Preallocated: assembling
// allocates nothing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class DifFrameAssembler {
public:
    static constexpr size_t kBlockSize = 80;
    static constexpr size_t kSequenceBytes = 150 * kBlockSize; // 12000
    static constexpr size_t kMaximumFrameBytes = 4 * 12 * kSequenceBytes;

    explicit DifFrameAssembler(std::function<void(const uint8_t*, size_t)> frameDone);

    // Whole DIF blocks; a trailing part block is ignored.
    void addBlocks(const uint8_t* bytes, size_t length);
    // Drops the frame in hand (after lost packets): the next frame start begins afresh.
    void discard();

    static bool isFrameStart(const uint8_t* block)
    {
        // Section type 0 (header), DIF sequence 0, channel 0: FSC clear and FSP set (DV25 and
        // DVCPRO50 always set FSP; DVCPRO HD's third and fourth channels clear it).
        return (block[0] >> 5) == 0 && (block[1] & 0xFC) == 0x04;
    }

private:
    std::function<void(const uint8_t*, size_t)> frameDone_;
    std::unique_ptr<uint8_t[]> frame_;
    size_t length_ = 0;
    bool started_ = false;
};
