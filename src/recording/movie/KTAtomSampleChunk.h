#pragma once
// One run of samples stored contiguously in the movie file.

#include <QString>

#include <cstdint>

struct KTAtomSampleChunk {
    uint64_t dataOffset = 0;            // absolute file offset of the run's first byte
    uint64_t dataLength = 0;            // bytes reserved for the run
    uint64_t sampleStart = 0;           // first sample number (from 0 within the track)
    uint64_t sampleEnd = 0;             // last sample number, inclusive
    uint64_t sampleDisplayDuration = 0; // per sample, media time scale; 0 when added without one
    int64_t displayOffset = 0;          // composition offset of each sample
    uint32_t sampleFlags = 0;           // 0 sync, 0x10000 partial sync, other bits not sync

    uint64_t sampleCount() const { return sampleEnd - sampleStart + 1; }
    bool contains(uint64_t sample) const { return sampleStart <= sample && sample <= sampleEnd; }
    QString description() const
    {
        return QString::asprintf("samples (%llu - %llu) offsets (%llu - %llu)", (unsigned long long)sampleStart,
                                 (unsigned long long)sampleEnd, (unsigned long long)dataOffset,
                                 (unsigned long long)dataLength);
    }
};

// Media sample flags of the frames handed to the writer.
namespace MediaSampleFlags {
constexpr uint32_t Sync = 0;
constexpr uint32_t PartialSync = 0x10000;
constexpr uint32_t Droppable = 0x8000000;
}
