/*
 * Forwards frames that need no reordering straight to the delegate and holds the others until a
 * later frame completes their group or a caller flushes. A flush sorts the group by presentation
 * time and sends out adjusted copies of the descriptions. The last group of a stream has no
 * successor to complete it, so it stays held until one of the public flush methods is called.
 */
#include "foundation/KTMFFrameReorderer.h"

#include "foundation/KTLogging.h"

#include <algorithm>

void KTMFFrameReordererDelegate::frameReorderer(KTMFFrameReorderer*, const KTMFVideoSampleDataRef&,
                                                const KTMFVideoDescription::Ptr&)
{
}

void KTMFFrameReorderer::forward(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo)
{
    if (m_delegate)
        m_delegate->frameReorderer(this, sample, frameInfo);
}

void KTMFFrameReorderer::newFrameWithSample(const KTMFVideoSampleDataRef& sample,
                                            const KTMFVideoDescription::Ptr& frameInfo)
{
    if (!frameInfo)
        return;
    if (!m_emitFramesInDisplayOrder || !frameInfo->isInterframeCompression()) {
        forward(sample, frameInfo);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The arriving frame is tested before it is queued: it closes the group already held and then
    // becomes the first frame of the next one.
    const bool complete =
        m_emitFramesLowLatency
            ? m_quedFrames.size() > 1 && frameInfo->displayOffsetTime() > 0
            : (frameInfo->sampleFlags() & KTMFVideoDescription::SampleFlagPartialSync) != 0;
    if (complete)
        flushLocked();
    m_quedFrames.push_back({frameInfo, sample, frameInfo->pts(), frameInfo->displayOffsetTime()});
}

void KTMFFrameReorderer::flushAllQueuedFramesInPTSorder()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    flushLocked();
}

void KTMFFrameReorderer::flushFrames()
{
    KTLOG(1, "flushing reordered frames");
    flushAllQueuedFramesInPTSorder();
}

size_t KTMFFrameReorderer::heldFrameCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_quedFrames.size();
}

void KTMFFrameReorderer::flushLocked()
{
    if (m_quedFrames.empty())
        return;
    // Take the held frames out first: the delegate may hand us new frames while we release these.
    std::vector<HeldFrame> arrival;
    arrival.swap(m_quedFrames);
    m_sorted.assign(arrival.begin(), arrival.end());
    // Stable, so frames with equal times keep their arrival order.
    std::stable_sort(m_sorted.begin(), m_sorted.end(),
                     [](const HeldFrame& a, const HeldFrame& b) { return a.pts < b.pts; });
    for (size_t i = 0; i < m_sorted.size(); ++i) {
        // Times go into a copy, leaving the held description as it was. Arrivals with pts 0, 3, 1
        // and sync times 10, 20, 30 leave as pts 0, 1, 3 with sync times 10, 20, 30.
        KTMFVideoDescription::Ptr out = m_sorted[i].frameInfo->copy();
        out->setDisplayOffsetTime(0);
        out->setDts(m_sorted[i].pts);
        out->setSyncTime(arrival[i].frameInfo->syncTime());
        out->setTimecode(arrival[i].frameInfo->timecode());
        forward(m_sorted[i].sample, out);
    }
    m_sorted.clear();
    arrival.clear();
    // Frames queued by the delegate during the loop must stay, so the swap needs an empty list.
    if (m_quedFrames.empty())
        m_quedFrames.swap(arrival); // keep the buffer for the next group
}
