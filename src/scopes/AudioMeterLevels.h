#pragma once
// The data path shared by the bar and surround audio meters: one metering graph per audio track in
// 255 slots (track indexes 0 to 254; audio with no description is track 0), polled for each
// channel's average power and peak, with peak hold and "Reset Peaks". Formats and buffers arrive on
// the source's audio thread; the poll and the settings on the main thread; drawing takes copies.
// One lock guards the slots and the level arrays (then the graph's own, inside getLevels).

#include "foundation/AudioTypes.h"
#include "foundation/KTMFAudioGraph.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

class KTMFAudioDescription;
class KTVUMeterAudioGraph;

class AudioMeterLevels {
public:
    static constexpr int kTrackSlots = 255;
    static constexpr int kPollIntervalMs = 100;

    // An empty opener gives the graphs their paced null outputs; tests render offline.
    explicit AudioMeterLevels(KTMFAudioGraph::OutputOpener opener = {});
    ~AudioMeterLevels();

    // The source's audio thread.
    void newAudioFormat(const AudioStreamBasicDescription& format, const std::shared_ptr<KTMFAudioDescription>& metaData);
    void sourceHasAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                            const std::shared_ptr<KTMFAudioDescription>& metaData);

    // The 0.1 s poll: levels and peaks of every slot's channels in slot order; held peaks rise.
    void checkLevels();
    bool peakHold() const;
    // Switching it on starts from the current peaks.
    void setPeakHold(bool on);
    void resetPeaks();

    struct Snapshot {
        std::vector<float> levels;
        std::vector<float> peaks; // the held ones with peak hold on
    };
    Snapshot snapshot() const;
    // The same into a kept snapshot, reusing its capacity: the drawing pass allocates nothing once
    // the vectors have grown to the channel count.
    void snapshotInto(Snapshot& into) const;
    std::vector<float> lastLevels() const;
    std::vector<float> peakLevels() const;
    std::vector<float> peakHoldLevels() const;
    // The graph of a slot (null when empty or out of range), for tests.
    KTVUMeterAudioGraph* graphForTrack(int trackIndex) const;

private:
    static int trackIndexOf(const std::shared_ptr<KTMFAudioDescription>& metaData);

    KTMFAudioGraph::OutputOpener m_opener;
    mutable std::mutex m_lock;
    std::array<std::unique_ptr<KTVUMeterAudioGraph>, kTrackSlots> m_graphs;
    std::vector<float> m_lastLevels;
    std::vector<float> m_peakLevels;
    std::vector<float> m_peakHoldLevels;
    std::vector<float> m_scratchLevels;
    std::vector<float> m_scratchPeaks;
    bool m_peakHold = false;
};
