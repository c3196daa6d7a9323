#pragma once
// How a movie player hands each audio track's sound to an insert, and what an insert asks of the
// player. The player calls the tap on its audio thread: reset() before the first render cycle and
// whenever the playback rate or the largest cycle changes, then render() once per cycle with the
// cycle's sample time and the track's float non-interleaved audio; what render() writes to `output`
// continues to the speakers. The player holds an attached tap (shared) until it is detached or the
// player goes, and never calls it after detaching it returns.

#include "foundation/AudioTypes.h"

#include <cstdint>
#include <memory>

class KTMFAudioDescription;

class ACInsertTap {
public:
    virtual ~ACInsertTap() = default;
    virtual void reset(double sampleRate, uint32_t maximumFrames) = 0;
    // `output` may be `input`.
    virtual void render(double sampleTime, const float* const* input, float* const* output, uint32_t channelCount,
                        uint32_t frames) = 0;
};

// Where an insert goes: the whole movie, or one of its tracks.
struct ACInsertDestination {
    enum Kind { None, Movie, Track };
    Kind kind = None;
    int32_t track = -1;

    static ACInsertDestination movie() { return {Movie, -1}; }
    static ACInsertDestination trackAt(int32_t index) { return {Track, index}; }
    bool operator==(const ACInsertDestination&) const = default;
};

// The player side: what the insert manager calls. Statuses are 0 on success.
class ACInsertHost {
public:
    virtual ~ACInsertHost() = default;
    // A null tap detaches whatever tap the destination has.
    virtual int32_t setInsertTap(const ACInsertDestination& destination, std::shared_ptr<ACInsertTap> tap) = 0;
    // The track's channels are taken in order, `channelCount` of them, none mapped to a speaker.
    virtual int32_t setTrackChannelLayoutDiscrete(int32_t track, uint32_t channelCount) = 0;
    virtual bool hasTrack(int32_t track) const = 0;
};

// Receives the tapped audio, on the player's audio thread; the list is valid during the call only.
class ACInsertSampleDelegate {
public:
    virtual ~ACInsertSampleDelegate() = default;
    virtual void setAudioFormatASBD(const AudioStreamBasicDescription& format,
                                    const std::shared_ptr<KTMFAudioDescription>& metaData, void* userData) = 0;
    virtual void setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                 const std::shared_ptr<KTMFAudioDescription>& metaData, void* userData) = 0;
};
