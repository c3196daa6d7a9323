/*
 * Maps one track's sample numbers to file positions and turns that map into sample table atoms. An
 * added reservation becomes a chunk with an inclusive, zero-based sample range, or lengthens the
 * last one, so the ranges follow one another without gaps. Lookups search these ranges. Duration
 * and atom building both go through chunksUpTo, which cuts the list at the caller's sample limit,
 * so both describe the same samples. The description setters only store an stsd, which enters the
 * tree at the next updateAtomsInSampleTable call.
 */
#include "recording/movie/KTAtomMovieSampleTable.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "recording/movie/KTAtomMovieTrack.h"
#include "recording/movie/SampleTableAtoms.h"

KTAtomMovieSampleTable::KTAtomMovieSampleTable(KTAtomMovieTrack* parentTrack) : m_parentTrack(parentTrack) {}

void KTAtomMovieSampleTable::addDataOffset(uint64_t offset, uint64_t length, uint64_t sampleCount)
{
    // A chunk of no samples would end before it starts and break the unbroken numbering, so it is
    // dropped here and in the overload below.
    if (sampleCount == 0)
        return;
    const bool soundTrack = m_parentTrack && m_parentTrack->trackType() == FourCC("soun");
    // After an untimed chunk at 1000 with 400 bytes, an addition at 1400 lengthens that chunk,
    // while one at 1408 starts a new one.
    if (soundTrack && !m_chunks.empty() && m_parentTrack->enforcedChunkSampleCount() == 0) {
        KTAtomSampleChunk& last = m_chunks.back();
        if (last.dataOffset + last.dataLength == offset && last.sampleDisplayDuration == 0 && last.displayOffset == 0 &&
            last.sampleFlags == 0) {
            last.sampleEnd += sampleCount;
            last.dataLength += length;
            // The last number and the total move together in both overloads; the next chunk's
            // start and the cut in chunksUpTo depend on them.
            m_lastAddedSampleNum = int64_t(last.sampleEnd);
            m_cachedTotalSampleCount += sampleCount;
            return;
        }
    }
    addDataOffset(offset, length, sampleCount, 0, 0, 0);
}

void KTAtomMovieSampleTable::addDataOffset(uint64_t offset, uint64_t length, uint64_t sampleCount,
                                           uint64_t displayDuration, int64_t displayOffset, uint32_t flags)
{
    if (sampleCount == 0)
        return;
    KTAtomSampleChunk chunk;
    chunk.dataOffset = offset;
    chunk.dataLength = length;
    // The last number starts at -1, so the first chunk begins at sample 0. After samples 0 to 29,
    // adding 30 more gives 30 to 59.
    chunk.sampleStart = uint64_t(m_lastAddedSampleNum + 1);
    chunk.sampleEnd = chunk.sampleStart + sampleCount - 1;
    chunk.sampleDisplayDuration = displayDuration;
    chunk.displayOffset = displayOffset;
    chunk.sampleFlags = flags;
    m_chunks.push_back(chunk);
    m_lastAddedSampleNum = int64_t(chunk.sampleEnd);
    m_cachedTotalSampleCount += sampleCount;
}

const KTAtomSampleChunk* KTAtomMovieSampleTable::getChunkObjectForSampleNumber(uint64_t sample) const
{
    if (m_chunks.empty())
        return nullptr;
    // Writes nearly always go to the newest chunk.
    if (m_chunks.back().contains(sample))
        return &m_chunks.back();
    if (sample > m_chunks.back().sampleEnd)
        return nullptr;
    // Chunks are in sample order: search by the first sample.
    auto found = std::upper_bound(m_chunks.begin(), m_chunks.end(), sample,
                                  [](uint64_t value, const KTAtomSampleChunk& chunk) { return value < chunk.sampleStart; });
    // No chunk starts at or before the sample, so there is nothing to step back to.
    if (found == m_chunks.begin())
        return nullptr;
    // The search stops one past the candidate: with starts 0, 30 and 60, sample 45 finds 60, and
    // the step back gives the chunk at 30.
    --found;
    return found->contains(sample) ? &*found : nullptr;
}

// The results describe the whole chunk, so the offset is the sample's own only when it is the
// chunk's first. On failure both outputs keep their old values.
bool KTAtomMovieSampleTable::getDataOffsetForSampleNumber(uint64_t sample, uint64_t& chunkStart,
                                                          uint64_t& chunkLength) const
{
    const KTAtomSampleChunk* chunk = getChunkObjectForSampleNumber(sample);
    if (!chunk)
        return false;
    chunkStart = chunk->dataOffset;
    chunkLength = chunk->dataLength;
    return true;
}

std::vector<KTAtomSampleChunk> KTAtomMovieSampleTable::chunksUpTo(uint64_t sampleLimit) const
{
    // AllSamples ends here too, so the default limit copies the whole list uncut.
    if (sampleLimit >= m_cachedTotalSampleCount)
        return m_chunks;
    std::vector<KTAtomSampleChunk> chunks;
    for (const auto& chunk : m_chunks) {
        // The limit is a count and the numbers start at 0, so the sample numbered sampleLimit is
        // already outside. A limit of 0 gives an empty list.
        if (chunk.sampleStart >= sampleLimit)
            break;
        chunks.push_back(chunk);
        // A chunk of samples 30 to 59 with 3000 bytes and a limit of 45 keeps 15 samples: 3000 /
        // 30 * 15 = 1500 bytes, ending at sample 44. The offset stays, as the kept samples are the
        // leading ones.
        if (chunk.sampleEnd >= sampleLimit) {
            KTAtomSampleChunk& cut = chunks.back();
            const uint64_t kept = sampleLimit - chunk.sampleStart;
            cut.dataLength = chunk.dataLength / chunk.sampleCount() * kept;
            cut.sampleEnd = sampleLimit - 1;
        }
    }
    return chunks;
}

uint64_t KTAtomMovieSampleTable::computeCurrentTotalDuration(uint64_t sampleLimit) const
{
    uint64_t total = 0;
    for (const auto& chunk : chunksUpTo(sampleLimit)) {
        // A negative default duration counts as 0; converted to unsigned as it is, it would become
        // a huge value.
        const uint64_t perSample = chunk.sampleDisplayDuration ? chunk.sampleDisplayDuration : uint64_t(std::max(m_sampleDuration, 0));
        total += perSample * chunk.sampleCount();
    }
    if (m_numberOfChannelsInSampleDescription >= 2)
        total /= uint64_t(m_numberOfChannelsInSampleDescription);
    return total;
}

void KTAtomMovieSampleTable::updateAtomsInSampleTable(Atom& stbl, uint64_t sampleLimit) const
{
    const std::vector<KTAtomSampleChunk> chunks = chunksUpTo(sampleLimit);
    uint64_t sampleCount = 0;
    for (const auto& chunk : chunks)
        sampleCount += chunk.sampleCount();

    AtomArray& children = stbl.leafAtoms();
    // The children are rebuilt from nothing on each call, so repeated header updates do not pile
    // up atoms.
    children.clear();
    if (m_stsd)
        children.push_back(m_stsd);
    // One duration is stored for all the samples.
    children.push_back(std::make_shared<sttsAtom>(int32_t(uint32_t(sampleCount)), m_sampleDuration));

    const bool hasDisplayOffsets =
        std::any_of(chunks.begin(), chunks.end(), [](const KTAtomSampleChunk& chunk) { return chunk.displayOffset != 0; });
    if (hasDisplayOffsets) {
        children.push_back(std::make_shared<cttsAtom>(chunks));
        children.push_back(std::make_shared<cslgAtom>(chunks));
    }

    std::vector<uint32_t> syncSamples;
    std::vector<uint32_t> partialSyncSamples;
    std::vector<uint32_t> sizes;
    sizes.reserve(chunks.size());
    bool sameSize = true;
    struct Run {
        uint32_t firstChunk;
        uint32_t count;
    };
    std::vector<Run> runs;
    uint32_t chunkNumber = 1;
    for (const auto& chunk : chunks) {
        const uint64_t n = chunk.sampleCount();
        // Numbers in the atoms start at 1, those in the chunks at 0.
        const auto sampleNumber = uint32_t(chunk.sampleStart + 1);
        // The first sample of the track counts as sync whatever its flags.
        if (chunk.sampleStart == 0 || chunk.sampleFlags == MediaSampleFlags::Sync)
            syncSamples.push_back(sampleNumber);
        else if (chunk.sampleFlags & MediaSampleFlags::PartialSync)
            partialSyncSamples.push_back(sampleNumber);
        // A run opens only when the sample count changes: chunks of 30, 30, 30 and 12 samples give
        // the entries (1, 30) and (4, 12).
        if (runs.empty() || runs.back().count != n)
            runs.push_back({chunkNumber, uint32_t(n)});
        // Integer arithmetic: a single-precision quotient is off for frames above 16 MiB.
        const auto size = uint32_t((chunk.dataLength + n - 1) / n);
        // Comparing neighbours is enough, since a list with differing sizes has at least one
        // unequal pair side by side.
        if (!sizes.empty() && sizes.back() != size)
            sameSize = false;
        sizes.push_back(size);
        ++chunkNumber;
    }

    // When every chunk is listed as sync no stss is written; QuickTime readers take its absence to
    // mean that all samples are sync.
    if (syncSamples.size() < chunks.size()) {
        // Partial sync samples are promoted to full ones here. Sorting restores the ascending
        // order stss needs, as 1, 31 joined with 16 would otherwise stay out of order.
        if (m_forceNoPartialSyncSamples) {
            syncSamples.insert(syncSamples.end(), partialSyncSamples.begin(), partialSyncSamples.end());
            std::sort(syncSamples.begin(), syncSamples.end());
        }
        if (!syncSamples.empty())
            children.push_back(std::make_shared<stssAtom>(syncSamples));
        if (!partialSyncSamples.empty() && !m_forceNoPartialSyncSamples)
            children.push_back(std::make_shared<stpsAtom>(partialSyncSamples));
    }

    if (!sameSize) {
        children.push_back(std::make_shared<stszAtom>(sizes));
    } else {
        // A common size of 0 in stsz announces a table of separate sizes, so the value is kept at
        // 1 or more, even for an empty table.
        const uint32_t common = sizes.empty() ? 1 : std::max<uint32_t>(sizes.front(), 1);
        children.push_back(std::make_shared<stszAtom>(common, uint32_t(sampleCount)));
    }

    auto stsc = stscAtom::initWithSamplesPerChunkCount(uint32_t(runs.size()));
    for (uint32_t entry = 0; entry < runs.size(); ++entry)
        stsc->setSampleCount(int32_t(runs[entry].count), int32_t(runs[entry].firstChunk), entry);
    children.push_back(stsc);

    // Offsets are 64 bits wide, so chunks beyond 4 GiB can be addressed.
    auto co64 = std::make_shared<co64Atom>(uint32_t(chunks.size()));
    for (uint32_t index = 0; index < chunks.size(); ++index)
        co64->setOffset(chunks[index].dataOffset, index);
    children.push_back(co64);
}

void KTAtomMovieSampleTable::setSampleDescriptionFromVideoFrameInfo(const KTMFVideoDescription& frame)
{
    m_stsd = stsdAtom::initWithVideoFrameInfo(frame);
    m_numberOfChannelsInSampleDescription = 1;
}

bool KTAtomMovieSampleTable::setSampleDescriptionFromASBD(const AudioStreamBasicDescription& format, uint32_t layoutTag)
{
    // Dropping the old description first means a failure cannot leave one for another format
    // behind; updateAtomsInSampleTable then writes no stsd.
    m_stsd.reset();
    m_numberOfChannelsInSampleDescription = 1;
    const auto handle = SoundDescriptionCreate(format, layoutTag);
    if (handle)
        m_stsd = stsdAtom::initWithSoundDescriptionHandle(*handle);
    if (!m_stsd) {
        KTLOG(KTLogging::Routine, "error setting sample describe from asbd");
        return false;
    }
    return true;
}

void KTAtomMovieSampleTable::setSampleDescriptionFromTimeCodeDescription(const KTMFTimeCodeDescription& timecode)
{
    m_stsd = stsdAtom::initWithTCInfo(timecode);
    m_numberOfChannelsInSampleDescription = 1;
}
