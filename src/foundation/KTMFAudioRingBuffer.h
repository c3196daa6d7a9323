#pragma once
// A single-writer, single-reader ring of audio frames (or fixed-size packet slots) addressed by
// 64-bit absolute positions. The capacity is raised to a power of two. A fetch fails unless the
// whole requested range is in the ring: not yet stored, or already overwritten, both answer false.
// The writer publishes the oldest and the next position atomically; the reader checks the range
// before and after copying, so a range overwritten during the copy is refused, never half-returned.
// No lock, and nothing is allocated after allocate().

#include "foundation/AudioTypes.h"

#include <atomic>
#include <cstdint>
#include <vector>

class KTMFAudioRingBuffer {
public:
    enum Status { Ok = 0, TooMuch = 3, CPUOverload = 4 };

    // bufferCount rings of bytesPerFrame bytes per position, capacity raised to a power of two.
    void allocate(uint32_t bufferCount, uint32_t bytesPerFrame, uint32_t capacityFrames);
    void deallocate();

    uint32_t capacity() const { return m_capacity; }
    uint32_t bufferCount() const { return m_bufferCount; }
    uint32_t bytesPerFrame() const { return m_bytesPerFrame; }

    // Writer. Stores `frames` positions of each buffer of `buffers` at `start`. A store that skips
    // ahead zeroes the gap (or restarts the ring when the gap exceeds it); more than the capacity
    // at once answers TooMuch.
    Status store(const AudioBufferList& buffers, uint32_t frames, int64_t start);

    // Reader. Copies [start, start + frames) into `buffers` (each at least frames × bytesPerFrame).
    bool fetch(AudioBufferList& buffers, uint32_t frames, int64_t start) const;

    // The range the ring holds: [startTime, endTime).
    int64_t startTime() const { return m_start.load(std::memory_order_acquire); }
    int64_t endTime() const { return m_end.load(std::memory_order_acquire); }

    // Raises a count to the next power of two (at least 1).
    static uint32_t nextPowerOfTwo(uint32_t value);

private:
    void copyIn(uint32_t buffer, const uint8_t* from, int64_t start, uint32_t frames);
    void zero(int64_t start, uint32_t frames);

    uint32_t m_bufferCount = 0;
    uint32_t m_bytesPerFrame = 0;
    uint32_t m_capacity = 0;
    uint32_t m_mask = 0;
    std::vector<std::vector<uint8_t>> m_buffers;
    std::atomic<int64_t> m_start{0};
    std::atomic<int64_t> m_end{0};
};
