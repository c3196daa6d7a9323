/*
 * Holds timed samples in keyed tracks and hands them out in sync-time order, blocking a consumer
 * until one arrives. A sample enters through enqueueSample, which checks it, appends it to its
 * track and then trims by the current technique; it leaves by a dequeue, which gives it to the
 * caller, or by a trim, which reports it to the delegate. The buffer and its tracks share one
 * mutex, one condition and one byte count. Methods ending in Locked expect the caller to hold that
 * mutex, which is not recursive, so they must not call the public locking ones.
 */
#include "foundation/KTMFSyncronizedSampleBuffer.h"

#include "foundation/KTLogging.h"

#include <limits>

// The lock and the "a sample arrived" condition, shared by the buffer and its tracks (a track handed
// out to a caller may outlive the buffer), plus the byte count the memory guard watches.
struct KTMFSyncronizedSampleBufferTrack::Shared {
    std::mutex mutex;
    std::condition_variable sampleAvailable;
    // Sum of sampleByteSize over the queued samples; enqueueLocked adds and dequeueLocked
    // subtracts, so samples must enter and leave through those two.
    uint64_t heldBytes = 0;
};

KTMFSyncronizedSampleBufferTrack::KTMFSyncronizedSampleBufferTrack(const QString& key,
                                                                   KTMFSyncronizedSampleBufferDelegate* delegate,
                                                                   std::shared_ptr<Shared> shared)
    : trackkey_(key), delegate_(delegate), shared_(std::move(shared))
{
}

bool KTMFSyncronizedSampleBufferTrack::doNotTrimSamples() const
{
    std::lock_guard lock(shared_->mutex);
    return doNotTrimSamples_;
}

// Exemption covers flushes and the reset on a backward time jump as well as routine trims, since
// these all go through the same two trim methods. Dequeues still take samples from an exempt
// track.
void KTMFSyncronizedSampleBufferTrack::setDoNotTrimSamples(bool exempt)
{
    std::lock_guard lock(shared_->mutex);
    doNotTrimSamples_ = exempt;
}

uint32_t KTMFSyncronizedSampleBufferTrack::getSampleCount() const
{
    std::lock_guard lock(shared_->mutex);
    return uint32_t(samples_.size());
}

// Time of the last sample enqueued, not of the last one still held: dequeues and trims leave it
// unchanged.
uint64_t KTMFSyncronizedSampleBufferTrack::latestSyncTime() const
{
    std::lock_guard lock(shared_->mutex);
    return latestSyncTime_;
}

uint64_t KTMFSyncronizedSampleBufferTrack::earliestSyncTime() const
{
    std::lock_guard lock(shared_->mutex);
    // 0 can only mean an empty track, because enqueueSample refuses samples with sync time 0.
    return samples_.empty() ? 0 : samples_.front().syncTime;
}

bool KTMFSyncronizedSampleBufferTrack::trimTrackToSampleCount(uint32_t n)
{
    std::lock_guard lock(shared_->mutex);
    return trimToCountLocked(n);
}

bool KTMFSyncronizedSampleBufferTrack::trimTrackToSyncTime(uint64_t t)
{
    std::lock_guard lock(shared_->mutex);
    return trimToSyncTimeLocked(t);
}

// Takes no lock, because enqueueSample calls it for its log lines while already holding the mutex.
QString KTMFSyncronizedSampleBufferTrack::description() const
{
    return QStringLiteral("<KTMFSyncronizedSampleBufferTrack (%1): 0x%2>").arg(trackkey_).arg(quintptr(this), 0, 16);
}

void KTMFSyncronizedSampleBufferTrack::enqueueLocked(KTMFSyncronizedSampleBufferSample sample)
{
    latestSyncTime_ = sample.syncTime;
    // The size is read before the sample is moved away on the next line. It must stay the same
    // while the sample is queued, or the subtraction in dequeueLocked would leave the total wrong.
    shared_->heldBytes += sample.sample->sampleByteSize();
    samples_.push_back(std::move(sample));
}

// The track must not be empty; callers check or wait for that first. The delegate is not told, as
// ownership passes to the caller.
KTMFSyncronizedSampleBufferItemRef KTMFSyncronizedSampleBufferTrack::dequeueLocked()
{
    KTMFSyncronizedSampleBufferSample taken = samples_.pop_front();
    shared_->heldBytes -= taken.sample->sampleByteSize();
    return std::move(taken.sample);
}

// The discarding counterpart of dequeueLocked. The delegate runs with the shared mutex held, so it
// must not call back into a locking method of the buffer or a track.
void KTMFSyncronizedSampleBufferTrack::dropFrontLocked()
{
    KTMFSyncronizedSampleBufferItemRef dropped = dequeueLocked();
    if (delegate_)
        delegate_->releaseSampleDictAndBuffers(dropped, trackkey_);
}

bool KTMFSyncronizedSampleBufferTrack::trimToCountLocked(uint32_t n)
{
    if (doNotTrimSamples_)
        return false;
    bool removed = false;
    // Oldest samples go first: with five held and n = 3, two are dropped. The result tells whether
    // anything was removed.
    while (samples_.size() > n) {
        dropFrontLocked();
        removed = true;
    }
    return removed;
}

bool KTMFSyncronizedSampleBufferTrack::trimToSyncTimeLocked(uint64_t t)
{
    if (doNotTrimSamples_)
        return false;
    bool removed = false;
    // A sample exactly at t stays. The loop stops at the first front sample that is not older,
    // relying on the track being in time order.
    while (!samples_.empty() && samples_.front().syncTime < t) {
        dropFrontLocked();
        removed = true;
    }
    return removed;
}

// ---------------------------------------------------------------------------------------------

KTMFSyncronizedSampleBuffer::KTMFSyncronizedSampleBuffer()
    : shared_(std::make_shared<KTMFSyncronizedSampleBufferTrack::Shared>())
{
}

KTMFSyncronizedSampleBuffer::~KTMFSyncronizedSampleBuffer() = default;

int32_t KTMFSyncronizedSampleBuffer::trimTechnique() const
{
    std::lock_guard lock(shared_->mutex);
    return trimTechnique_;
}

uint64_t KTMFSyncronizedSampleBuffer::trimValue() const
{
    std::lock_guard lock(shared_->mutex);
    return trimValue_;
}

// Both values change under one lock, so an enqueue never pairs a new technique with an old value.
// Nothing is trimmed here; the setting takes effect at the next enqueue.
void KTMFSyncronizedSampleBuffer::setTrimTechnique(int32_t technique, uint64_t value)
{
    KTLOG(KTLogging::Routine, "buffer updating trim technique:%i, %llu", technique, (unsigned long long)value);
    std::lock_guard lock(shared_->mutex);
    trimTechnique_ = technique;
    trimValue_ = value;
}

uint64_t KTMFSyncronizedSampleBuffer::memoryBudget() const
{
    std::lock_guard lock(shared_->mutex);
    return memoryBudget_;
}

void KTMFSyncronizedSampleBuffer::setMemoryBudget(uint64_t bytes)
{
    std::lock_guard lock(shared_->mutex);
    memoryBudget_ = bytes;
}

uint64_t KTMFSyncronizedSampleBuffer::heldBytes() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->heldBytes;
}

std::shared_ptr<KTMFSyncronizedSampleBufferTrack> KTMFSyncronizedSampleBuffer::createNewTrack(const QString& key)
{
    std::shared_ptr<KTMFSyncronizedSampleBufferTrack> track(
        new KTMFSyncronizedSampleBufferTrack(key, delegate_, shared_));
    track->samples_.reserve(64);
    std::lock_guard lock(shared_->mutex);
    for (auto& existing : bufferTracks_) {
        // The replacement takes the old track's place in the list. Emptying through dequeueLocked
        // also takes the old samples off the shared byte count. A caller still holding the old
        // track keeps a valid object, but enqueueSample no longer feeds it.
        if (existing->trackkey_ == key) {
            // Replaced: its samples go without notice, as the caller asked for a fresh track.
            while (!existing->samples_.empty())
                existing->dequeueLocked();
            existing = track;
            return track;
        }
    }
    bufferTracks_.push_back(track);
    return track;
}

std::shared_ptr<KTMFSyncronizedSampleBufferTrack> KTMFSyncronizedSampleBuffer::trackForKey(const QString& key) const
{
    std::lock_guard lock(shared_->mutex);
    for (const auto& track : bufferTracks_)
        if (track->trackkey_ == key)
            return track;
    return nullptr;
}

// The raw pointer is good only while the mutex is held, since createNewTrack may replace the track
// afterwards; trackForKey returns shared ownership instead.
KTMFSyncronizedSampleBufferTrack* KTMFSyncronizedSampleBuffer::findLocked(const QString& key) const
{
    for (const auto& track : bufferTracks_)
        if (track->trackkey_ == key)
            return track.get();
    return nullptr;
}

uint32_t KTMFSyncronizedSampleBuffer::totalLocked() const
{
    uint32_t total = 0;
    for (const auto& track : bufferTracks_)
        total += uint32_t(track->samples_.size());
    return total;
}

void KTMFSyncronizedSampleBuffer::enqueueSample(KTMFSyncronizedSampleBufferItemRef sample, const QString& key,
                                                uint64_t syncTime)
{
    {
        std::lock_guard lock(shared_->mutex);
        KTMFSyncronizedSampleBufferTrack* track = findLocked(key);
        // A sample for an unknown key is dropped with neither a log line nor a delegate call.
        if (!track)
            return;
        if (!sample) {
            KTLOG(KTLogging::Warning, "bufferqueue refused an empty sample in track %s",
                  qUtf8Printable(track->description()));
            return;
        }
        if (syncTime == 0) {
            // 0 is how an empty track looks; holding such a sample would hide it from the consumer.
            KTLOG(KTLogging::Warning, "bufferqueue refused sample with sync time 0 in track %s",
                  qUtf8Printable(track->description()));
            // This sample never entered the track, so dropFrontLocked will not report it and the
            // delegate is told here.
            if (track->delegate_)
                track->delegate_->releaseSampleDictAndBuffers(sample, key);
            return;
        }
        // Equal times are accepted. If the last time was 9,000,000 and 4,000,000 arrives, the
        // tracks are emptied together, exempt ones aside, because times from before and after the
        // jump cannot be ordered against each other.
        if (syncTime < track->latestSyncTime_) {
            KTLOG(KTLogging::Routine, "bufferqueue caught sync skip in track %s (%llu !> %llu)--resetting buffer",
                  qUtf8Printable(track->description()), (unsigned long long)track->latestSyncTime_,
                  (unsigned long long)syncTime);
            trimAllToCountLocked(0);
        }
        track->enqueueLocked({std::move(sample), syncTime});

        // Trimming follows the append, so the new sample counts towards the limit. The first two
        // techniques trim only this track; the memory budget is checked only in the default case.
        switch (trimTechnique_) {
        case TrimSampleCount:
            track->trimToCountLocked(uint32_t(trimValue_));
            break;
        case TrimTimeWindow:
            // Guards the unsigned subtraction from wrapping early in a stream. With a window of
            // 2,000,000 and a sample at 5,000,000, samples before 3,000,000 go.
            if (syncTime >= trimValue_)
                track->trimToSyncTimeLocked(syncTime - trimValue_);
            break;
        default:
            applyMemoryGuardLocked();
            break;
        }
    }
    // Wakes all waiters because they share one condition but may wait for different tracks; a
    // single wake-up could reach one whose track is still empty.
    shared_->sampleAvailable.notify_all();
}

void KTMFSyncronizedSampleBuffer::applyMemoryGuardLocked()
{
    if (shared_->heldBytes <= memoryBudget_)
        return;
    // Drop the oldest second of every trimmable track. With nothing held the sum wraps to 999,999
    // and trims nothing.
    uint64_t earliest = std::numeric_limits<uint64_t>::max();
    for (const auto& track : bufferTracks_) {
        const uint64_t trackEarliest = track->samples_.empty() ? 0 : track->samples_.front().syncTime;
        if (trackEarliest != 0 && trackEarliest < earliest)
            earliest = trackEarliest;
    }
    // With the earliest sample at 5,000,000, samples before 6,000,000 go. This is one pass per
    // enqueue, so the total may still be over budget afterwards.
    trimAllToSyncTimeLocked(earliest + kMemoryGuardShedMicroseconds);
}

KTMFSyncronizedSampleBufferItemRef KTMFSyncronizedSampleBuffer::dequeueFirstSampleForAnyTrack()
{
    std::unique_lock lock(shared_->mutex);
    // Waits without a timeout. The condition guarantees a non-empty track, so chosen is set by the
    // time it is used below.
    shared_->sampleAvailable.wait(lock, [this] { return totalLocked() > 0; });
    KTMFSyncronizedSampleBufferTrack* chosen = nullptr;
    uint64_t chosenTime = 0;
    for (const auto& track : bufferTracks_) {
        if (track->samples_.empty())
            continue;
        const uint64_t t = track->samples_.front().syncTime;
        // The strict comparison settles ties by list order: with fronts at 40, 20 and 20, the
        // second track is chosen.
        if (!chosen || t < chosenTime) {
            chosen = track.get();
            chosenTime = t;
        }
    }
    return chosen->dequeueLocked();
}

KTMFSyncronizedSampleBufferItemRef KTMFSyncronizedSampleBuffer::dequeueSampleForTrack(const QString& key)
{
    std::unique_lock lock(shared_->mutex);
    // Shared ownership is needed here: the wait below releases the mutex, and the buffer may drop
    // its own reference to the track meanwhile.
    std::shared_ptr<KTMFSyncronizedSampleBufferTrack> track;
    for (const auto& t : bufferTracks_)
        if (t->trackkey_ == key)
            track = t;
    if (!track)
        return nullptr;
    shared_->sampleAvailable.wait(lock, [&] { return !track->samples_.empty(); });
    return track->dequeueLocked();
}

void KTMFSyncronizedSampleBuffer::flushAllSamples()
{
    std::lock_guard lock(shared_->mutex);
    trimAllToCountLocked(0);
}

// Does nothing for an unknown key or an exempt track; dropped samples are reported to the
// delegate.
void KTMFSyncronizedSampleBuffer::flushAllSamplesForTrack(const QString& key)
{
    std::lock_guard lock(shared_->mutex);
    if (KTMFSyncronizedSampleBufferTrack* track = findLocked(key))
        track->trimToCountLocked(0);
}

uint32_t KTMFSyncronizedSampleBuffer::totalSampleCountAllTracks() const
{
    std::lock_guard lock(shared_->mutex);
    return totalLocked();
}

bool KTMFSyncronizedSampleBuffer::trimAllTracksToSampleCount(uint32_t n)
{
    std::lock_guard lock(shared_->mutex);
    return trimAllToCountLocked(n);
}

bool KTMFSyncronizedSampleBuffer::trimAllTracksToSyncTime(uint64_t t)
{
    std::lock_guard lock(shared_->mutex);
    return trimAllToSyncTimeLocked(t);
}

bool KTMFSyncronizedSampleBuffer::trimAllToCountLocked(uint32_t n)
{
    bool removed = false;
    // The |= does not short-circuit, so later tracks are still trimmed after an earlier one has
    // reported a removal.
    for (const auto& track : bufferTracks_)
        removed |= track->trimToCountLocked(n);
    return removed;
}

bool KTMFSyncronizedSampleBuffer::trimAllToSyncTimeLocked(uint64_t t)
{
    bool removed = false;
    for (const auto& track : bufferTracks_)
        removed |= track->trimToSyncTimeLocked(t);
    return removed;
}
