/*
 * Copies blocks into one fixed buffer and hands that same buffer to frameDone_ when the next frame
 * start arrives, so the callback must use or copy the frame before it returns.
 */
#include "sources/firewire/DifFrameAssembler.h"

#include <cstring>

DifFrameAssembler::DifFrameAssembler(std::function<void(const uint8_t*, size_t)> frameDone)
    : frameDone_(std::move(frameDone)), frame_(new uint8_t[kMaximumFrameBytes])
{
}

void DifFrameAssembler::addBlocks(const uint8_t* bytes, size_t length)
{
    for (size_t at = 0; at + kBlockSize <= length; at += kBlockSize) {
        const uint8_t* block = bytes + at;
        if (isFrameStart(block)) {
            if (started_ && length_ > 0 && frameDone_)
                frameDone_(frame_.get(), length_);
            started_ = true;
            length_ = 0;
        }
        // A block that would overrun the buffer is skipped, but the frame is still handed on.
        if (!started_ || length_ + kBlockSize > kMaximumFrameBytes)
            continue;
        std::memcpy(frame_.get() + length_, block, kBlockSize);
        length_ += kBlockSize;
    }
}

void DifFrameAssembler::discard()
{
    started_ = false;
    length_ = 0;
}
