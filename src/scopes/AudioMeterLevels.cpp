/*
 * Feeds each track's audio to its own metering graph and gathers the results into flat arrays of
 * levels and peaks. newAudioFormat has to fill a track's slot before sourceHasAudioData has any
 * effect on it. checkLevels rebuilds the arrays from the graphs and raises the held peaks, and the
 * getters hand out copies of what the last poll left. m_lock covers all of this.
 */
#include "scopes/AudioMeterLevels.h"

#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTVUMeterAudioGraph.h"

AudioMeterLevels::AudioMeterLevels(KTMFAudioGraph::OutputOpener opener) : m_opener(std::move(opener))
{
}

AudioMeterLevels::~AudioMeterLevels() = default;

int AudioMeterLevels::trackIndexOf(const std::shared_ptr<KTMFAudioDescription>& metaData)
{
    // Clamped while still unsigned, so a huge index cannot turn negative in the cast. Index 254
    // passes, 300 becomes 255, which both callers reject as out of range.
    return metaData ? int(std::min<uint32_t>(metaData->trackIndex(), uint32_t(kTrackSlots))) : 0;
}

void AudioMeterLevels::newAudioFormat(const AudioStreamBasicDescription& format,
                                      const std::shared_ptr<KTMFAudioDescription>& metaData)
{
    const int track = trackIndexOf(metaData);
    if (track >= kTrackSlots)
        return;
    // Declared before the lock guard and so destroyed after it: the replaced graph is torn down
    // with m_lock already released, without holding up the poll.
    std::unique_ptr<KTVUMeterAudioGraph> old;
    std::lock_guard lock(m_lock);
    auto& slot = m_graphs[size_t(track)];
    // A repeated announcement of a format the graph already plays keeps the running graph.
    if (slot && slot->isSetupToPlayASBD(format))
        return;
    old = std::move(slot);
    slot = std::make_unique<KTVUMeterAudioGraph>(format, m_opener);
}

void AudioMeterLevels::sourceHasAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                          const std::shared_ptr<KTMFAudioDescription>& metaData)
{
    const int track = trackIndexOf(metaData);
    if (track >= kTrackSlots)
        return;
    std::lock_guard lock(m_lock);
    // Audio for a track whose format has not been announced is dropped.
    if (auto& graph = m_graphs[size_t(track)])
        graph->newAudioSamples(buffers, format, 0);
}

void AudioMeterLevels::checkLevels()
{
    std::lock_guard lock(m_lock);
    m_lastLevels.clear();
    m_peakLevels.clear();
    for (const auto& graph : m_graphs) {
        // A graph without levels adds nothing, so an index in the arrays is a running position,
        // not a track number: stereo in slot 0 and mono in slot 2 fill indexes 0, 1 and 2.
        if (!graph || !graph->getLevels(m_scratchLevels, m_scratchPeaks))
            continue;
        m_lastLevels.insert(m_lastLevels.end(), m_scratchLevels.begin(), m_scratchLevels.end());
        m_peakLevels.insert(m_peakLevels.end(), m_scratchPeaks.begin(), m_scratchPeaks.end());
    }
    if (!m_peakHold)
        return;
    // Held {-10, -20} with new peaks {-12, -5, -30} becomes {-10, -5, -30}. The held array only
    // grows here; resetPeaks brings it back to the current channel count.
    for (size_t j = 0; j < m_peakLevels.size(); ++j) {
        if (j < m_peakHoldLevels.size()) {
            if (m_peakLevels[j] > m_peakHoldLevels[j])
                m_peakHoldLevels[j] = m_peakLevels[j];
        } else {
            m_peakHoldLevels.push_back(m_peakLevels[j]);
        }
    }
}

bool AudioMeterLevels::peakHold() const
{
    std::lock_guard lock(m_lock);
    return m_peakHold;
}

void AudioMeterLevels::setPeakHold(bool on)
{
    {
        // The inner scope ends before resetPeaks, which locks the same non-recursive mutex and
        // would otherwise deadlock. Setting the value it already has returns early and leaves the
        // held peaks alone.
        std::lock_guard lock(m_lock);
        if (on == m_peakHold)
            return;
        m_peakHold = on;
    }
    if (on)
        resetPeaks();
}

void AudioMeterLevels::resetPeaks()
{
    std::lock_guard lock(m_lock);
    // Starts again from the last poll's peaks, not from silence.
    m_peakHoldLevels = m_peakLevels;
}

AudioMeterLevels::Snapshot AudioMeterLevels::snapshot() const
{
    std::lock_guard lock(m_lock);
    // Both arrays are copied under one lock and belong to the same poll; separate calls to
    // lastLevels and peakLevels could fall on either side of one.
    return {m_lastLevels, m_peakHold ? m_peakHoldLevels : m_peakLevels};
}

void AudioMeterLevels::snapshotInto(Snapshot& into) const
{
    std::lock_guard lock(m_lock);
    const std::vector<float>& peaks = m_peakHold ? m_peakHoldLevels : m_peakLevels;
    into.levels.assign(m_lastLevels.begin(), m_lastLevels.end());
    into.peaks.assign(peaks.begin(), peaks.end());
}

std::vector<float> AudioMeterLevels::lastLevels() const
{
    std::lock_guard lock(m_lock);
    return m_lastLevels;
}

std::vector<float> AudioMeterLevels::peakLevels() const
{
    std::lock_guard lock(m_lock);
    return m_peakLevels;
}

std::vector<float> AudioMeterLevels::peakHoldLevels() const
{
    std::lock_guard lock(m_lock);
    return m_peakHoldLevels;
}

// The lock covers only the lookup. The pointer stays valid until newAudioFormat replaces that
// slot's graph or this object is destroyed.
KTVUMeterAudioGraph* AudioMeterLevels::graphForTrack(int trackIndex) const
{
    std::lock_guard lock(m_lock);
    return trackIndex >= 0 && trackIndex < kTrackSlots ? m_graphs[size_t(trackIndex)].get() : nullptr;
}
