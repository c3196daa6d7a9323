#pragma once
// Holds decoded frames of inter-frame coded streams and releases them in presentation order, while
// the sync times and timecodes it hands out stay in arrival order: the i-th frame out gets the sync
// time and timecode of the i-th frame in. So a consumer that files frames by sync time (the
// recorder's sample buffer treats a backwards time as a skip and empties itself) always sees them
// rise.
//
// A group of held frames is complete when a frame with the partial-sync flag arrives, or, in
// low-latency mode, when more than one frame is held and a frame with a positive display offset
// (an I or P frame) arrives. Frames of streams without inter-frame coding are never held.
//
// Flushing holds the reorderer's lock; adding a frame takes it too, so a flush from another thread
// cannot interleave with the worker adding frames.

#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"

#include <memory>
#include <mutex>
#include <vector>

class KTMFFrameReorderer;

// The receiver of released frames (the decompression session). Its default does nothing.
class KTMFFrameReordererDelegate {
public:
    virtual ~KTMFFrameReordererDelegate() = default;
    virtual void frameReorderer(KTMFFrameReorderer* reorderer, const KTMFVideoSampleDataRef& sample,
                                const KTMFVideoDescription::Ptr& frameInfo);
};

class KTMFFrameReorderer {
public:
    KTMFFrameReorderer() = default;
    KTMFFrameReorderer(const KTMFFrameReorderer&) = delete;
    KTMFFrameReorderer& operator=(const KTMFFrameReorderer&) = delete;

    // Holds or forwards one frame.
    void newFrameWithSample(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo);
    // Releases every held frame in presentation order.
    void flushAllQueuedFramesInPTSorder();
    // The same, with a routine log line.
    void flushFrames();
    // Frames held now.
    size_t heldFrameCount() const;

    // Not owned: the delegate outlives the reorderer's use of it.
    KTMFFrameReordererDelegate* delegate() const { return m_delegate; }
    void setDelegate(KTMFFrameReordererDelegate* delegate) { m_delegate = delegate; }
    bool emitFramesInDisplayOrder() const { return m_emitFramesInDisplayOrder; }
    void setEmitFramesInDisplayOrder(bool value) { m_emitFramesInDisplayOrder = value; }
    bool emitFramesLowLatency() const { return m_emitFramesLowLatency; }
    void setEmitFramesLowLatency(bool value) { m_emitFramesLowLatency = value; }

private:
    struct HeldFrame {
        KTMFVideoDescription::Ptr frameInfo;
        KTMFVideoSampleDataRef sample;
        int64_t pts;
        int64_t displayOffset;
    };
    void flushLocked();
    void forward(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo);

    KTMFFrameReordererDelegate* m_delegate = nullptr;
    bool m_emitFramesInDisplayOrder = true;
    bool m_emitFramesLowLatency = false;
    mutable std::recursive_mutex m_lock; // a delegate may flush from inside a callback
    std::vector<HeldFrame> m_quedFrames;  // arrival order
    std::vector<HeldFrame> m_sorted;      // reused by each flush
};
