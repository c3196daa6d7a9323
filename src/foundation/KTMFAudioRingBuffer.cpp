/*
 * Stores audio frames under absolute, ever-growing frame positions and hands them back by
 * position. The readable range runs from m_start up to but not including m_end, and a position
 * masked with capacity - 1 gives its slot. store() narrows that range before overwriting and
 * extends it afterwards; fetch() copies without a lock and then checks that its range was still
 * readable.
 */
#include "foundation/KTMFAudioRingBuffer.h"

#include <algorithm>
#include <cstring>

// 4800 gives 8192 and 0 gives 1. The loop stops at 2^31, because one more shift would wrap to
// zero.
uint32_t KTMFAudioRingBuffer::nextPowerOfTwo(uint32_t value)
{
    uint32_t power = 1;
    while (power < value && power < (1u << 31))
        power <<= 1;
    return power;
}

// Replaces the storage itself, so neither store() nor fetch() may be running.
void KTMFAudioRingBuffer::allocate(uint32_t bufferCount, uint32_t bytesPerFrame, uint32_t capacityFrames)
{
    m_bufferCount = bufferCount;
    m_bytesPerFrame = bytesPerFrame;
    m_capacity = nextPowerOfTwo(capacityFrames);
    m_mask = m_capacity - 1;
    m_buffers.assign(bufferCount, std::vector<uint8_t>(size_t(m_capacity) * bytesPerFrame));
    m_start.store(0);
    m_end.store(0);
}

void KTMFAudioRingBuffer::deallocate()
{
    m_buffers.clear();
    m_bufferCount = m_bytesPerFrame = m_capacity = m_mask = 0;
    m_start.store(0);
    m_end.store(0);
}

// Splits the copy where the ring wraps: with capacity 8, 5 frames at position 6 put 2 in slots 6
// and 7 and 3 in slots 0 to 2. The frame count must not exceed the capacity. A null source writes
// zeros.
void KTMFAudioRingBuffer::copyIn(uint32_t buffer, const uint8_t* from, int64_t start, uint32_t frames)
{
    uint8_t* ring = m_buffers[buffer].data();
    const uint32_t offset = uint32_t(start) & m_mask;
    const uint32_t first = std::min(frames, m_capacity - offset);
    if (from) {
        std::memcpy(ring + size_t(offset) * m_bytesPerFrame, from, size_t(first) * m_bytesPerFrame);
        std::memcpy(ring, from + size_t(first) * m_bytesPerFrame, size_t(frames - first) * m_bytesPerFrame);
    } else {
        std::memset(ring + size_t(offset) * m_bytesPerFrame, 0, size_t(first) * m_bytesPerFrame);
        std::memset(ring, 0, size_t(frames - first) * m_bytesPerFrame);
    }
}

void KTMFAudioRingBuffer::zero(int64_t start, uint32_t frames)
{
    for (uint32_t b = 0; b < m_bufferCount; ++b)
        copyIn(b, nullptr, start, frames);
}

// With capacity 8 and positions 0 to 7 held, storing 4 frames at 8 first moves m_start to 4, then
// writes slots 0 to 3, then sets m_end to 12.
KTMFAudioRingBuffer::Status KTMFAudioRingBuffer::store(const AudioBufferList& buffers, uint32_t frames, int64_t start)
{
    if (frames == 0)
        return Ok;
    if (frames > m_capacity || start < 0)
        return TooMuch;
    int64_t end = m_end.load(std::memory_order_relaxed);
    const int64_t newEnd = start + frames;
    if (start < end || start - end >= int64_t(m_capacity)) {
        // Rewritten history, or a gap wider than the ring: start afresh at `start`.
        m_start.store(newEnd, std::memory_order_release); // nothing readable while rewriting
        m_end.store(start, std::memory_order_release);
        end = start;
    }
    // Whatever the new frames overwrite leaves the readable range before it is written.
    const int64_t oldest = std::max(m_start.load(std::memory_order_relaxed), newEnd - int64_t(m_capacity));
    m_start.store(oldest, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // A gap between the old end and the new start becomes silence, so a reader never gets stale
    // frames from it.
    if (start > end)
        zero(end, uint32_t(start - end));
    const uint32_t count = std::min(m_bufferCount, buffers.mNumberBuffers);
    for (uint32_t b = 0; b < count; ++b)
        copyIn(b, static_cast<const uint8_t*>(buffers.mBuffers[b].mData), start, frames);
    // True only after a fresh start, when m_start was parked at newEnd; it now drops back to
    // `start`, before m_end makes the new frames readable.
    if (m_start.load(std::memory_order_relaxed) > start)
        m_start.store(std::max(start, newEnd - int64_t(m_capacity)), std::memory_order_release);
    m_end.store(newEnd, std::memory_order_release);
    return Ok;
}

// Answers false if the range is not wholly held, or if the writer moved past its start during the
// copy. In the second case the destination is already written and its contents must be discarded.
bool KTMFAudioRingBuffer::fetch(AudioBufferList& buffers, uint32_t frames, int64_t start) const
{
    if (m_capacity == 0 || frames > m_capacity)
        return false;
    const int64_t end = m_end.load(std::memory_order_acquire);
    if (start < m_start.load(std::memory_order_acquire) || start + frames > end)
        return false;
    const uint32_t offset = uint32_t(start) & m_mask;
    const uint32_t first = std::min(frames, m_capacity - offset);
    const uint32_t count = std::min(m_bufferCount, buffers.mNumberBuffers);
    for (uint32_t b = 0; b < count; ++b) {
        const uint8_t* ring = m_buffers[b].data();
        auto* to = static_cast<uint8_t*>(buffers.mBuffers[b].mData);
        std::memcpy(to, ring + size_t(offset) * m_bytesPerFrame, size_t(first) * m_bytesPerFrame);
        std::memcpy(to + size_t(first) * m_bytesPerFrame, ring, size_t(frames - first) * m_bytesPerFrame);
        buffers.mBuffers[b].mDataByteSize = frames * m_bytesPerFrame;
    }
    // The writer may have overwritten the range while it was copied.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return start >= m_start.load(std::memory_order_acquire);
}
