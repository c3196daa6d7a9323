#pragma once
// The sample table of one track: the chunks (runs of samples stored contiguously) the track has
// reserved, its sample description and its per-sample duration. It answers where a sample's data
// lies, computes the media duration, and rebuilds the track's stbl children before every header
// write.
//
// Reserved samples that were never written are kept for placing later writes, but the tables and
// durations it writes only describe samples up to the count the caller says were written: a file
// never claims data (or silence) that is not on disk.

#include "foundation/AudioTypes.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "recording/movie/KTAtomSampleChunk.h"
#include "recording/movie/stsdAtom.h"

#include <limits>
#include <vector>

class Atom;
class KTAtomMovieTrack;

class KTAtomMovieSampleTable {
public:
    static constexpr uint64_t AllSamples = std::numeric_limits<uint64_t>::max();

    explicit KTAtomMovieSampleTable(KTAtomMovieTrack* parentTrack);

    // Samples without timing of their own; contiguous sound data extends the last chunk when the
    // track enforces no chunk sample count.
    void addDataOffset(uint64_t offset, uint64_t length, uint64_t sampleCount);
    // Always a new chunk with all six values.
    void addDataOffset(uint64_t offset, uint64_t length, uint64_t sampleCount, uint64_t displayDuration,
                       int64_t displayOffset, uint32_t flags);

    uint64_t getTotalSampleCount() const { return m_cachedTotalSampleCount; }
    // The data offset and length of the chunk holding the sample; false when none holds it.
    bool getDataOffsetForSampleNumber(uint64_t sample, uint64_t& chunkStart, uint64_t& chunkLength) const;
    // The chunk holding the sample, or nullptr. Valid until the next sample is added.
    const KTAtomSampleChunk* getChunkObjectForSampleNumber(uint64_t sample) const;
    const KTAtomSampleChunk* lastChunkInTable() const { return m_chunks.empty() ? nullptr : &m_chunks.back(); }
    const std::vector<KTAtomSampleChunk>& sampleTable() const { return m_chunks; }

    // The media duration of the first `sampleLimit` samples. A chunk added without a display
    // duration counts its samples at sampleDuration(), so a long-GOP track whose sync frames carry
    // no timing is as long as its frames.
    uint64_t computeCurrentTotalDuration(uint64_t sampleLimit = AllSamples) const;
    // Replaces the children of the stbl container with stsd, stts, [ctts, cslg], [stss], [stps],
    // stsz, stsc and co64 describing the first `sampleLimit` samples.
    void updateAtomsInSampleTable(Atom& stbl, uint64_t sampleLimit = AllSamples) const;

    void setSampleDescriptionFromVideoFrameInfo(const KTMFVideoDescription& frame);
    // False (logged, and no description) when the format cannot be described.
    bool setSampleDescriptionFromASBD(const AudioStreamBasicDescription& format, uint32_t layoutTag);
    void setSampleDescriptionFromTimeCodeDescription(const KTMFTimeCodeDescription& timecode);
    const std::shared_ptr<stsdAtom>& sampleDescription() const { return m_stsd; }

    int32_t timeScale() const { return m_timeScale; }
    void setTimeScale(int32_t timeScale) { m_timeScale = timeScale; }
    int32_t sampleDuration() const { return m_sampleDuration; }
    void setSampleDuration(int32_t duration) { m_sampleDuration = duration; }
    bool forceNoPartialSyncSamples() const { return m_forceNoPartialSyncSamples; }
    void setForceNoPartialSyncSamples(bool force) { m_forceNoPartialSyncSamples = force; }

private:
    // The chunks holding the first `sampleLimit` samples, the last one cut to the limit.
    std::vector<KTAtomSampleChunk> chunksUpTo(uint64_t sampleLimit) const;

    KTAtomMovieTrack* m_parentTrack; // owns this table
    int64_t m_lastAddedSampleNum = -1;
    uint64_t m_cachedTotalSampleCount = 0;
    std::vector<KTAtomSampleChunk> m_chunks;
    int32_t m_timeScale = 0;
    int32_t m_sampleDuration = 0;
    std::shared_ptr<stsdAtom> m_stsd;
    int32_t m_numberOfChannelsInSampleDescription = 1;
    bool m_forceNoPartialSyncSamples = false;
};
