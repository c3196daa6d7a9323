#pragma once
// A track of an atom movie: it builds its own trak branch when it first stores a sample, reserves
// and writes its samples through the movie, and keeps the sample table its stbl is rebuilt from at
// every header rewrite. Video, sound and timecode tracks differ in their type and description.
//
// A track is used by the movie's writing thread only. It keeps a plain pointer to its movie: the
// movie must outlive every use of the track.

#include "foundation/AudioTypes.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "recording/movie/Atom.h"
#include "recording/movie/KTAtomMovieSampleTable.h"

#include <memory>

class KTAtomMovie;
class tkhdAtom;
class elstAtom;
class mdhdAtom;

class KTAtomMovieTrack {
public:
    explicit KTAtomMovieTrack(KTAtomMovie* parentMovie);
    virtual ~KTAtomMovieTrack();
    KTAtomMovieTrack(const KTAtomMovieTrack&) = delete;
    KTAtomMovieTrack& operator=(const KTAtomMovieTrack&) = delete;

    virtual bool isVideoTrack() const { return false; }
    virtual bool isAudioTrack() const { return false; }
    virtual bool isTimecodeTrack() const { return false; }
    virtual bool isTextTrack() const { return false; }

    // Builds the trak branch and appends it to moov; run before the first reservation or write.
    bool createMediaTable();
    // Brings durations and the sample tables up to date with the samples written so far.
    virtual bool updateMediaTableDuration();
    // The duration of the written samples in another time scale (truncated).
    uint64_t trackDurationInBase(int32_t timeScale) const;

    // Reserves file space for n samples of `length` bytes in all (with an 8-byte marker first when
    // sample markers are on). Samples with a display offset or flags get a chunk with their timing.
    bool preAllocateSamples(uint64_t length, uint64_t decodeDurationPerSample, int64_t displayOffset,
                            uint32_t sampleCount, uint32_t sampleFlags);
    // Writes n samples at the place reserved for the next sample number, reserving first when the
    // table holds too few. One sample (a frame) must fit its reserved place; several (sound) run
    // across as many reserved chunks as they need. False when a write fails or no place exists.
    bool writeSamples(const void* bytes, uint32_t length, uint64_t decodeDurationPerSample, int64_t displayOffset,
                      uint32_t sampleCount, uint32_t sampleFlags);

    // Sound: reserve in chunks of exactly this many bytes and samples (one second each).
    void enforceChunkSize(uint32_t chunkSize, uint32_t sampleCount);
    uint32_t enforcedChunkSize() const { return m_enforcedChunkSize; }
    uint32_t enforcedChunkSampleCount() const { return m_enforcedChunkSampleCount; }

    uint32_t trackNum() const { return m_trackNum; }
    void setTrackNum(uint32_t number) { m_trackNum = number; }
    int32_t trackWidth() const { return m_trackWidth; }
    void setTrackWidth(int32_t width) { m_trackWidth = width; }
    int32_t trackHeight() const { return m_trackHeight; }
    void setTrackHeight(int32_t height) { m_trackHeight = height; }
    int32_t timeScale() const { return m_timeScale; }
    void setTimeScale(int32_t timeScale);
    uint32_t trackType() const { return m_trackType; }
    void setTrackType(uint32_t type) { m_trackType = type; }
    bool shouldWriteSampleSentinals() const { return m_shouldWriteSampleSentinals; }
    void setShouldWriteSampleSentinals(bool write) { m_shouldWriteSampleSentinals = write; }
    // The track this one refers to (a video track refers to its timecode track); not owned.
    KTAtomMovieTrack* trackReference() const { return m_trackReference; }
    void setTrackReference(KTAtomMovieTrack* track) { m_trackReference = track; }
    bool forceNoPartialSyncSamples() const { return m_forceNoPartialSyncSamples; }
    void setForceNoPartialSyncSamples(bool force) { m_forceNoPartialSyncSamples = force; }
    KTAtomMovieSampleTable& sampleTable() { return *m_sampleTable; }
    const KTAtomMovieSampleTable& sampleTable() const { return *m_sampleTable; }
    uint64_t writtenSampleCount() const { return m_writtenSampleCount; }
    KTAtomMovie* parentMovie() const { return m_parentMovie; }
    bool hasMediaTable() const { return m_stbl != nullptr; }

protected:
    // The 8-byte marker written before a reserved segment when sample markers are on.
    bool writeSentinel(uint64_t offset);

private:
    bool writeOneSample(const void* bytes, uint32_t length);
    bool writeSeveralSamples(const void* bytes, uint32_t length, uint32_t sampleCount);

    KTAtomMovie* m_parentMovie;
    KTAtomMovieTrack* m_trackReference = nullptr;
    uint32_t m_trackType = 0;
    uint32_t m_trackNum = 0;
    int32_t m_timeScale = 0;
    int32_t m_trackWidth = 0;
    int32_t m_trackHeight = 0;
    std::unique_ptr<KTAtomMovieSampleTable> m_sampleTable;
    uint64_t m_writtenSampleCount = 0;
    uint32_t m_enforcedChunkSize = 0;
    uint32_t m_enforcedChunkSampleCount = 0;
    std::shared_ptr<tkhdAtom> m_tkhd;
    std::shared_ptr<elstAtom> m_elst;
    std::shared_ptr<mdhdAtom> m_mdhd;
    AtomPtr m_stbl;
    bool m_shouldWriteSampleSentinals = false;
    bool m_forceNoPartialSyncSamples = false;
};

class KTAtomMovieVideoTrack : public KTAtomMovieTrack {
public:
    explicit KTAtomMovieVideoTrack(KTAtomMovie* parentMovie);
    bool isVideoTrack() const override { return true; }
    // The sample description from the first frame, and its frame duration per sample.
    bool setSampleDescriptionVideo(const KTMFVideoDescription& frame);
};

class KTAtomMovieAudioTrack : public KTAtomMovieTrack {
public:
    explicit KTAtomMovieAudioTrack(KTAtomMovie* parentMovie);
    bool isAudioTrack() const override { return true; }
    // False when the format cannot be described; such a track must not be added to the movie.
    bool setSampleDescriptionAudio(const AudioStreamBasicDescription& format, uint32_t layoutTag);
};

class KTAtomMovieTimecodeTrack : public KTAtomMovieTrack {
public:
    explicit KTAtomMovieTimecodeTrack(KTAtomMovie* parentMovie);
    bool isTimecodeTrack() const override { return true; }
    // The description, then the track's one sample: the start timecode's frame count, 4 bytes.
    bool setTimeCodeDescription(const KTMFTimeCodeDescription& timecode);
    // A new description and the one sample rewritten in place.
    bool updateTimeCodeDescription(const KTMFTimeCodeDescription& timecode);
    // The one sample lasts as long as the video.
    bool updateMediaTableDuration() override;

    // The frame count the sample stores: the timecode's frame count, which skips labels only where
    // the entry says so (30- and 60-frame counts with the drop flag).
    static uint32_t sampleValue(const KTMFTimeCodeDescription& timecode);
};
