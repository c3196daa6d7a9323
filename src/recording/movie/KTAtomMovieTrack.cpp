/*
 * Builds a track's atom branch, reserves file space for its samples and writes them in sample
 * order. writeSamples first makes sure the branch exists, then reserves through
 * preAllocateSamples, which records each segment in the sample table, and finally looks up the
 * place of the next unwritten sample there. The written count, raised only after a successful
 * write, is both the write position and the limit for durations and tables. Subclasses set the
 * type and description, and the timecode track also takes its length from the video track. Track
 * number, time scale, size and reference must be set before the first reservation or write,
 * because the branch copies them once.
 */
#include "recording/movie/KTAtomMovieTrack.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "recording/movie/KTAtomMovie.h"
#include "recording/movie/MediaInfoAtoms.h"
#include "recording/movie/MovieHeaderAtoms.h"

#include <syslog.h>

namespace {

// Unit of the tkhd and elst durations. QuickTime reads both in the time scale of the movie header,
// so the two must agree.
constexpr int32_t MovieTimeScale = 600;

} // namespace

// The sample table receives a pointer to a track still under construction. This works because its
// constructor only stores the pointer.
KTAtomMovieTrack::KTAtomMovieTrack(KTAtomMovie* parentMovie)
    : m_parentMovie(parentMovie), m_sampleTable(std::make_unique<KTAtomMovieSampleTable>(this))
{
}

KTAtomMovieTrack::~KTAtomMovieTrack() = default;

// The mdhd takes the time scale when the branch is built and later updates change only its
// duration, so a later call here would leave the two apart.
void KTAtomMovieTrack::setTimeScale(int32_t timeScale)
{
    m_timeScale = timeScale;
    m_sampleTable->setTimeScale(timeScale);
}

// A sample count of 0 turns fixed chunks off: writeSamples then reserves just what a write lacks,
// and adjoining sound reservations may merge.
void KTAtomMovieTrack::enforceChunkSize(uint32_t chunkSize, uint32_t sampleCount)
{
    m_enforcedChunkSize = chunkSize;
    m_enforcedChunkSampleCount = sampleCount;
}

uint64_t KTAtomMovieTrack::trackDurationInBase(int32_t timeScale) const
{
    const uint64_t duration = m_sampleTable->computeCurrentTotalDuration(m_writtenSampleCount);
    // An unset time scale gives 0 here instead of a division by zero.
    if (duration == 0 || m_timeScale <= 0 || timeScale <= 0)
        return 0;
    // The product is formed in 128 bits so that a long duration times a large scale cannot
    // overflow. At 48000 ticks per second, 72000 ticks become 72000 * 600 / 48000 = 900 in the
    // movie's scale.
    return uint64_t((unsigned __int128)duration * uint64_t(timeScale) / uint64_t(m_timeScale));
}

bool KTAtomMovieTrack::createMediaTable()
{
    // m_stbl marks the branch as built, so the calls ahead of each reservation and write return at
    // once after the first.
    if (m_stbl)
        return true;
    if (!m_parentMovie || !m_parentMovie->moov())
        return false;
    const uint64_t mediaDuration = m_sampleTable->computeCurrentTotalDuration(m_writtenSampleCount);
    const auto movieDuration = int64_t(trackDurationInBase(MovieTimeScale));

    auto trak = ContainerAtom::containerAtomWithType(FourCC("trak"));
    m_parentMovie->moov()->addLeafAtom(trak);

    m_tkhd = std::make_shared<tkhdAtom>(m_trackNum, float(m_trackWidth), float(m_trackHeight));
    m_tkhd->setDuration(movieDuration);
    trak->addLeafAtom(m_tkhd);
    if (isVideoTrack())
        trak->addLeafAtom(std::make_shared<loadAtom>());
    auto edts = ContainerAtom::containerAtomWithType(FourCC("edts"));
    m_elst = elstAtom::initWithSingleEdit(movieDuration);
    edts->addLeafAtom(m_elst);
    trak->addLeafAtom(edts);
    // Only the number of the referenced track is copied, so that track must have its final number
    // by now.
    if (m_trackReference)
        trak->addLeafAtom(std::make_shared<trefAtom>(m_trackReference->trackNum()));

    auto mdia = ContainerAtom::containerAtomWithType(FourCC("mdia"));
    m_mdhd = std::make_shared<mdhdAtom>(m_timeScale);
    m_mdhd->setDuration(int64_t(mediaDuration));
    mdia->addLeafAtom(m_mdhd);
    mdia->addLeafAtom(std::make_shared<hdlrAtom>(FourCC("mhlr"), m_trackType));
    auto minf = ContainerAtom::containerAtomWithType(FourCC("minf"));
    // The media header atom depends on the track type; a type other than these three gets none.
    if (m_trackType == FourCC("vide")) {
        minf->addLeafAtom(std::make_shared<vmhdAtom>());
    } else if (m_trackType == FourCC("soun")) {
        minf->addLeafAtom(std::make_shared<smhdAtom>());
    } else if (m_trackType == FourCC("tmcd")) {
        auto gmhd = ContainerAtom::containerAtomWithType(FourCC("gmhd"));
        gmhd->addLeafAtom(std::make_shared<gminAtom>());
        auto tmcd = ContainerAtom::containerAtomWithType(FourCC("tmcd"));
        tmcd->addLeafAtom(std::make_shared<tcmiAtom>());
        gmhd->addLeafAtom(tmcd);
        minf->addLeafAtom(gmhd);
    }
    // This second handler names the data handler, unlike the hdlr in mdia, which names the media
    // type.
    minf->addLeafAtom(std::make_shared<hdlrAtom>(FourCC("dhlr"), FourCC("alis")));
    auto dinf = ContainerAtom::containerAtomWithType(FourCC("dinf"));
    dinf->addLeafAtom(std::make_shared<drefAtom>());
    minf->addLeafAtom(dinf);
    m_stbl = ContainerAtom::containerAtomWithType(FourCC("stbl"));
    minf->addLeafAtom(m_stbl);
    mdia->addLeafAtom(minf);
    trak->addLeafAtom(mdia);
    // The call is virtual, so a timecode track sets its sample duration from the video before the
    // stbl is filled for the first time.
    return updateMediaTableDuration();
}

bool KTAtomMovieTrack::updateMediaTableDuration()
{
    // Nothing to refresh before the branch exists, which is no failure. createMediaTable sets
    // m_tkhd, m_elst and m_mdhd before m_stbl, so testing this one pointer covers all four.
    if (!m_stbl)
        return true;
    // The mdhd counts in the track's own time scale, while tkhd and elst below count in the
    // movie's.
    m_mdhd->setDuration(int64_t(m_sampleTable->computeCurrentTotalDuration(m_writtenSampleCount)));
    const auto movieDuration = int64_t(trackDurationInBase(MovieTimeScale));
    m_tkhd->setDuration(movieDuration);
    m_elst->alterSingleEditDuration(movieDuration, 0);
    m_sampleTable->updateAtomsInSampleTable(*m_stbl, m_writtenSampleCount);
    return true;
}

bool KTAtomMovieTrack::writeSentinel(uint64_t offset)
{
    // The last byte carries the low 8 bits of the track number, so track 257 is marked like track
    // 1.
    const uint8_t marker[8] = {0xC0, 0xFF, 0xEE, 0xC0, 0xFF, 0xEE, 0x00, uint8_t(m_trackNum & 0xFF)};
    return m_parentMovie->writeDataToFile(marker, sizeof marker, offset);
}

bool KTAtomMovieTrack::preAllocateSamples(uint64_t length, uint64_t decodeDurationPerSample, int64_t displayOffset,
                                          uint32_t sampleCount, uint32_t sampleFlags)
{
    if (!createMediaTable())
        return false;
    uint64_t offset;
    // A marked segment is 8 bytes longer than its samples. For 500 bytes at offset 1000, the
    // marker fills 1000 to 1007 and the table records 1008 with a length of 500, so lookups never
    // see the marker.
    if (m_shouldWriteSampleSentinals) {
        offset = m_parentMovie->allocSegmentOfSize(length + 8);
        if (!writeSentinel(offset))
            return false;
        offset += 8;
    } else {
        offset = m_parentMovie->allocSegmentOfSize(length);
    }
    // Without an offset or flags the decode duration is not stored, and the samples count at the
    // table's default duration.
    if (displayOffset != 0 || sampleFlags != 0)
        m_sampleTable->addDataOffset(offset, length, sampleCount, decodeDurationPerSample, displayOffset, sampleFlags);
    else
        m_sampleTable->addDataOffset(offset, length, sampleCount);
    return true;
}

bool KTAtomMovieTrack::writeSamples(const void* bytes, uint32_t length, uint64_t decodeDurationPerSample,
                                    int64_t displayOffset, uint32_t sampleCount, uint32_t sampleFlags)
{
    if (!createMediaTable())
        return false;
    // Reserve until every sample of this write has a place: a long write (silence lining sound up
    // with the video) may need several one-second chunks.
    while (m_sampleTable->getTotalSampleCount() < m_writtenSampleCount + sampleCount) {
        // With chunks of 48000 samples, 40000 written and 48000 reserved, a write of 60000 needs
        // 100000 places, so two more chunks are reserved, making 144000. The unused rest serves
        // the next write.
        const bool reserved = m_enforcedChunkSampleCount
                                  ? preAllocateSamples(m_enforcedChunkSize, decodeDurationPerSample, displayOffset,
                                                       m_enforcedChunkSampleCount, sampleFlags)
                                  : preAllocateSamples(length, decodeDurationPerSample, displayOffset,
                                                       uint32_t(m_writtenSampleCount + sampleCount -
                                                                m_sampleTable->getTotalSampleCount()),
                                                       sampleFlags);
        if (!reserved)
            return false;
        // A reservation without a fixed size covers the whole shortfall at once, so only fixed
        // chunks take another turn.
        if (!m_enforcedChunkSampleCount)
            break;
    }
    if (sampleCount == 1)
        return writeOneSample(bytes, length);
    return writeSeveralSamples(bytes, length, sampleCount);
}

bool KTAtomMovieTrack::writeOneSample(const void* bytes, uint32_t length)
{
    const KTAtomSampleChunk* chunk = m_sampleTable->getChunkObjectForSampleNumber(m_writtenSampleCount);
    if (!chunk) {
        syslog(LOG_ERR, "(samplecount == 1) err retrieving sample dest");
        return false;
    }
    // A chunk reserved for several frames gives each the same share.
    const uint64_t perSample = chunk->dataLength / chunk->sampleCount();
    // A shorter frame is accepted and leaves the end of its share unwritten. A longer one would
    // run into the next sample's place.
    if (perSample < length) {
        syslog(LOG_ERR, "(samplecount == 1) err retrieved sample dest too small for frame! (%lld < %ld)",
               (long long)perSample, (long)length);
        return false;
    }
    // For a chunk at 5000 holding samples 10 to 12 in 900 bytes, sample 12 goes to 5000 + 2 * 300
    // = 5600.
    const uint64_t offset = chunk->dataOffset + (m_writtenSampleCount - chunk->sampleStart) * perSample;
    if (!m_parentMovie->writeDataToFile(bytes, length, offset))
        return false;
    // Counting after the write keeps a failed frame out of the tables, and the next write uses the
    // same place.
    m_writtenSampleCount += 1;
    return true;
}

bool KTAtomMovieTrack::writeSeveralSamples(const void* bytes, uint32_t length, uint32_t sampleCount)
{
    // An empty write succeeds without advancing the written count.
    if (length == 0)
        return true;
    const uint64_t bytesPerSample = length / sampleCount;
    const auto* cursor = static_cast<const uint8_t*>(bytes);
    uint64_t left = length;
    while (left > 0) {
        const KTAtomSampleChunk* chunk = m_sampleTable->getChunkObjectForSampleNumber(m_writtenSampleCount);
        if (!chunk) {
            syslog(LOG_ERR, "(audio) err retrieving sample dest");
            return false;
        }
        const bool wholeChunk = length == m_enforcedChunkSize && sampleCount == m_enforcedChunkSampleCount;
        // A packet with fewer bytes than samples, such as 700 bytes for 1024 samples, has no whole
        // byte count per sample to split by, so it must go into one chunk in one piece. A write
        // that matches the enforced chunk exactly takes the same path.
        if (bytesPerSample == 0 || wholeChunk) {
            // A whole write goes to the chunk's start, so it would overwrite earlier data if
            // samples of this chunk were already written.
            if (chunk->sampleStart != m_writtenSampleCount) {
                syslog(LOG_ERR, "chunk offsets are off for packet");
                return false;
            }
            if (chunk->dataLength < left) {
                syslog(LOG_ERR, "chunk size too small for 1 packet: %llu > %llu", (unsigned long long)left,
                       (unsigned long long)chunk->dataLength);
                return false;
            }
            if (!m_parentMovie->writeDataToFile(cursor, left, chunk->dataOffset))
                return false;
            // The caller's count is used because it cannot be worked out from the bytes here.
            m_writtenSampleCount += sampleCount;
            return true;
        }
        // With 4-byte samples, 48000 to a chunk and 40000 written, skip is 160000 and 32000 of the
        // 192000 bytes are free. A write of 240000 bytes then splits into 32000, 192000 and 16000
        // over three chunks.
        const uint64_t skip = (m_writtenSampleCount - chunk->sampleStart) * bytesPerSample;
        if (skip >= chunk->dataLength) {
            syslog(LOG_ERR, "(audio) err retrieving sample dest");
            return false;
        }
        const uint64_t room = chunk->dataLength - skip;
        // Whole samples only, so the next write starts on a sample boundary.
        uint64_t portion = std::min(left, room);
        if (portion < left)
            portion -= portion % bytesPerSample;
        // Less than one sample of room would leave the loop without progress, so it ends here as a
        // failure.
        if (portion == 0) {
            syslog(LOG_ERR, "(audio) err retrieving sample dest");
            return false;
        }
        if (!m_parentMovie->writeDataToFile(cursor, portion, chunk->dataOffset + skip))
            return false;
        // Each finished portion counts at once, so the next turn finds the next chunk, and a later
        // failure keeps what was already written.
        m_writtenSampleCount += portion / bytesPerSample;
        cursor += portion;
        left -= portion;
    }
    return true;
}

KTAtomMovieVideoTrack::KTAtomMovieVideoTrack(KTAtomMovie* parentMovie) : KTAtomMovieTrack(parentMovie)
{
    setTrackType(FourCC("vide"));
}

bool KTAtomMovieVideoTrack::setSampleDescriptionVideo(const KTMFVideoDescription& frame)
{
    // The flag is copied to the table at this point; changing it on the track afterwards has no
    // effect until this runs again.
    sampleTable().setForceNoPartialSyncSamples(forceNoPartialSyncSamples());
    sampleTable().setSampleDescriptionFromVideoFrameInfo(frame);
    // The frame duration is stored as it is, so it must be in units of the track's time scale.
    sampleTable().setSampleDuration(int32_t(frame.frameDuration()));
    return true;
}

KTAtomMovieAudioTrack::KTAtomMovieAudioTrack(KTAtomMovie* parentMovie) : KTAtomMovieTrack(parentMovie)
{
    setTrackType(FourCC("soun"));
}

bool KTAtomMovieAudioTrack::setSampleDescriptionAudio(const AudioStreamBasicDescription& format, uint32_t layoutTag)
{
    // Each sample lasts one tick, so the media duration equals the number of samples written and
    // the time scale has to be the sample rate.
    sampleTable().setSampleDuration(1);
    return sampleTable().setSampleDescriptionFromASBD(format, layoutTag);
}

KTAtomMovieTimecodeTrack::KTAtomMovieTimecodeTrack(KTAtomMovie* parentMovie) : KTAtomMovieTrack(parentMovie)
{
    setTrackType(FourCC("tmcd"));
}

uint32_t KTAtomMovieTimecodeTrack::sampleValue(const KTMFTimeCodeDescription& timecode)
{
    // The count skips labels exactly when the entry's drop flag says so (skipsLabels decides both).
    return uint32_t(timecode.frameCount());
}

// Writing the sample also builds the track's branch. A second call would append another sample, so
// later changes go through updateTimeCodeDescription.
bool KTAtomMovieTimecodeTrack::setTimeCodeDescription(const KTMFTimeCodeDescription& timecode)
{
    sampleTable().setSampleDescriptionFromTimeCodeDescription(timecode);
    sampleTable().setSampleDuration(1);
    const uint32_t value = sampleValue(timecode);
    // Most significant byte first, as QuickTime stores numbers: 90000 becomes 00 01 5F 90 in
    // hexadecimal.
    const uint8_t sample[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return writeSamples(sample, sizeof sample, 0, 0, 1, 0);
}

bool KTAtomMovieTimecodeTrack::updateTimeCodeDescription(const KTMFTimeCodeDescription& timecode)
{
    sampleTable().setSampleDescriptionFromTimeCodeDescription(timecode);
    uint64_t offset = 0;
    uint64_t length = 0;
    // Sample 0 opens the first chunk, so the chunk's offset is the sample's own. Before anything
    // is reserved this returns false, with the new description already in place.
    if (!sampleTable().getDataOffsetForSampleNumber(0, offset, length))
        return false;
    const uint32_t value = sampleValue(timecode);
    const uint8_t sample[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    // Writing straight to the file leaves the written count alone, so the track still has one
    // sample.
    return parentMovie()->writeDataToFile(sample, sizeof sample, offset);
}

bool KTAtomMovieTimecodeTrack::updateMediaTableDuration()
{
    // The duration must be set before the base call reads it. A video of 300300 ticks at 30000
    // gives 6006 for a timecode scale of 600. Without a video track the previous duration stays.
    if (KTAtomMovieTrack* video = parentMovie()->findTrackOfType(FourCC("vide")))
        sampleTable().setSampleDuration(int32_t(video->trackDurationInBase(timeScale())));
    return KTAtomMovieTrack::updateMediaTableDuration();
}
