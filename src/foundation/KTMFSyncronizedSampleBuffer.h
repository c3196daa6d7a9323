#pragma once
// A multi-track queue of media samples ordered by sync time (unsigned 64-bit microseconds).
// Producers append to named tracks ("video", "audio", "poisonpill", "dvframes") from their own
// threads; one consumer blocks until any track holds a sample and always takes the one with the
// smallest sync time across all tracks, so video, audio and control samples leave in time order.
// After every append the buffer trims itself by the current technique; every sample it throws away
// is handed to the delegate.
//
// Techniques: TrimMemoryGuard (0) keeps the bytes the buffer holds (each sample reports its size)
// within a budget by dropping the oldest second of every trimmable track while over it;
// TrimTimeWindow (1) keeps the last trimValue microseconds of the appended track; TrimSampleCount
// (2) keeps the last trimValue samples of the appended track. A track marked doNotTrimSamples (the
// poison pill's) survives every trim, sync skip and flush.
//
// Sync time 0 marks an empty track and is refused: such a sample is logged and handed straight to
// the delegate. A sync time below the track's latest (a source that jumped back) empties every
// trimmable track first.
//
// Locking: one mutex guards the buffer and all its tracks, held only for the length of one
// operation. The delegate is called with it held and must not call back into the buffer.
// Appends allocate nothing once the tracks have reached their working size.

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/KTRingQueue.h"

// What a sample buffer holds: any object that can say how many bytes it keeps alive.
class KTMFSyncronizedSampleBufferItem {
public:
    virtual ~KTMFSyncronizedSampleBufferItem() = default;
    virtual uint64_t sampleByteSize() const = 0;
};
using KTMFSyncronizedSampleBufferItemRef = std::shared_ptr<KTMFSyncronizedSampleBufferItem>;

// Told of every sample the buffer throws away (trims, flushes, sync skips, refused sync times), with
// the key of its track. Called with the buffer's lock held: it must not call back into the buffer.
class KTMFSyncronizedSampleBufferDelegate {
public:
    virtual ~KTMFSyncronizedSampleBufferDelegate() = default;
    virtual void releaseSampleDictAndBuffers(const KTMFSyncronizedSampleBufferItemRef& /*sample*/,
                                             const QString& /*trackKey*/)
    {
    }
};

// One appended object with its sync time. Never leaves the buffer: takes return the object.
struct KTMFSyncronizedSampleBufferSample {
    KTMFSyncronizedSampleBufferItemRef sample;
    uint64_t syncTime = 0;
};

class KTMFSyncronizedSampleBuffer;

class KTMFSyncronizedSampleBufferTrack {
public:
    const QString& trackkey() const { return trackkey_; }
    // When set, every trim and flush leaves this track alone. Set it right after createNewTrack.
    bool doNotTrimSamples() const;
    void setDoNotTrimSamples(bool exempt);

    uint32_t getSampleCount() const;
    // Sync time of the last sample appended (0 before the first; never lowered by takes or trims).
    uint64_t latestSyncTime() const;
    // Sync time of the oldest sample held; 0 when the track is empty.
    uint64_t earliestSyncTime() const;

    // Unless exempt: drop the oldest samples until at most n remain / while the oldest is below t (a
    // sample at exactly t stays). Each dropped sample goes to the delegate. True when any went.
    bool trimTrackToSampleCount(uint32_t n);
    bool trimTrackToSyncTime(uint64_t t);

    // "<KTMFSyncronizedSampleBufferTrack (key): 0x...>"
    QString description() const;

private:
    friend class KTMFSyncronizedSampleBuffer;
    struct Shared;
    KTMFSyncronizedSampleBufferTrack(const QString& key, KTMFSyncronizedSampleBufferDelegate* delegate,
                                     std::shared_ptr<Shared> shared);

    // With the buffer's lock held.
    void enqueueLocked(KTMFSyncronizedSampleBufferSample sample);
    KTMFSyncronizedSampleBufferItemRef dequeueLocked();
    bool trimToCountLocked(uint32_t n);
    bool trimToSyncTimeLocked(uint64_t t);
    void dropFrontLocked();

    const QString trackkey_;
    KTMFSyncronizedSampleBufferDelegate* const delegate_;
    const std::shared_ptr<Shared> shared_;
    KTRingQueue<KTMFSyncronizedSampleBufferSample> samples_;
    uint64_t latestSyncTime_ = 0;
    bool doNotTrimSamples_ = false;
};

class KTMFSyncronizedSampleBuffer {
public:
    enum TrimTechnique : int32_t { TrimMemoryGuard = 0, TrimTimeWindow = 1, TrimSampleCount = 2 };
    // What the memory guard lets the buffer hold before it sheds the oldest second: about 25 s of
    // 1080p 4:2:2 10-bit video.
    static constexpr uint64_t kDefaultMemoryBudget = 3ull << 29; // 1.5 GiB
    static constexpr uint64_t kMemoryGuardShedMicroseconds = 1000000;

    KTMFSyncronizedSampleBuffer();
    ~KTMFSyncronizedSampleBuffer();
    KTMFSyncronizedSampleBuffer(const KTMFSyncronizedSampleBuffer&) = delete;
    KTMFSyncronizedSampleBuffer& operator=(const KTMFSyncronizedSampleBuffer&) = delete;

    // Not owned; it must outlive the buffer. Set it before creating tracks: each track keeps the
    // delegate the buffer had when the track was made.
    KTMFSyncronizedSampleBufferDelegate* delegate() const { return delegate_; }
    void setDelegate(KTMFSyncronizedSampleBufferDelegate* delegate) { delegate_ = delegate; }

    int32_t trimTechnique() const;
    uint64_t trimValue() const;
    // Applies from the next append; an append never sees a new technique with the old value.
    void setTrimTechnique(int32_t technique, uint64_t value);

    uint64_t memoryBudget() const;
    void setMemoryBudget(uint64_t bytes);
    // Bytes of the samples held, as they reported them when appended.
    uint64_t heldBytes() const;

    // A fresh track under the key, replacing (and dropping the samples of) any track of that key.
    // Call at set-up, before producers run.
    std::shared_ptr<KTMFSyncronizedSampleBufferTrack> createNewTrack(const QString& key);
    std::shared_ptr<KTMFSyncronizedSampleBufferTrack> trackForKey(const QString& key) const;

    // Appends and trims. A key without a track, or a null sample, is ignored (nothing is kept).
    // sampleByteSize() must not change while the sample is held.
    void enqueueSample(KTMFSyncronizedSampleBufferItemRef sample, const QString& key, uint64_t syncTime);

    // The object with the smallest sync time of all tracks (the track created first wins a tie),
    // waiting until there is one.
    KTMFSyncronizedSampleBufferItemRef dequeueFirstSampleForAnyTrack();
    // The oldest object of one track, waiting until it holds one; nullptr for a key without a track.
    KTMFSyncronizedSampleBufferItemRef dequeueSampleForTrack(const QString& key);

    // Empty every trimmable track / that track (each sample goes to the delegate).
    void flushAllSamples();
    void flushAllSamplesForTrack(const QString& key);

    uint32_t totalSampleCountAllTracks() const;
    bool trimAllTracksToSampleCount(uint32_t n);
    bool trimAllTracksToSyncTime(uint64_t t);

private:
    // All with the lock held.
    KTMFSyncronizedSampleBufferTrack* findLocked(const QString& key) const;
    uint32_t totalLocked() const;
    bool trimAllToCountLocked(uint32_t n);
    bool trimAllToSyncTimeLocked(uint64_t t);
    void applyMemoryGuardLocked();

    std::shared_ptr<KTMFSyncronizedSampleBufferTrack::Shared> shared_;
    std::vector<std::shared_ptr<KTMFSyncronizedSampleBufferTrack>> bufferTracks_; // creation order
    KTMFSyncronizedSampleBufferDelegate* delegate_ = nullptr;
    int32_t trimTechnique_ = TrimMemoryGuard;
    uint64_t trimValue_ = 0;
    uint64_t memoryBudget_ = kDefaultMemoryBudget;
};
