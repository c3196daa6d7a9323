#pragma once
// The timing of one audio buffer: sync time, timecode, and which of the source's audio tracks it
// is. An audio buffer has no display offset and counts as one unit of duration, whatever the
// setters were given. A copy keeps only the sync time and the (same) timecode.

#include "foundation/KTMFMediaDescriptionProtcol.h"

class KTMFAudioDescription final : public KTMFMediaDescriptionProtcol {
public:
    using Ptr = std::shared_ptr<KTMFAudioDescription>;

    KTMFAudioDescription() = default;
    KTMFAudioDescription(const KTMFAudioDescription&) = delete;
    KTMFAudioDescription& operator=(const KTMFAudioDescription&) = delete;

    uint64_t syncTime() const override { return m_syncTime; }
    void setSyncTime(uint64_t syncTime) override { m_syncTime = syncTime; }

    KTMFTimeCodeDescription::Ptr timecode() const override { return m_timecode; }
    void setTimecode(KTMFTimeCodeDescription::Ptr timecode) override { m_timecode = std::move(timecode); }

    // Always 0; the setter is accepted and changes nothing the getter answers.
    int64_t displayOffsetTime() const override { return 0; }
    void setDisplayOffsetTime(int64_t displayOffsetTime) override { m_displayOffsetTime = displayOffsetTime; }

    // Always 1; the setter is accepted and changes nothing the getter answers.
    int64_t frameDuration() const override { return 1; }
    void setFrameDuration(int64_t frameDuration) override { m_frameDuration = frameDuration; }

    uint32_t trackIndex() const { return m_trackIndex; }
    void setTrackIndex(uint32_t trackIndex) { m_trackIndex = trackIndex; }
    uint32_t totalTrackCount() const { return m_totalTrackCount; }
    void setTotalTrackCount(uint32_t totalTrackCount) { m_totalTrackCount = totalTrackCount; }

    // Sync time and the same timecode object; track index and count are 0.
    Ptr copy() const;
    std::shared_ptr<KTMFMediaDescriptionProtcol> copyDescription() const override { return copy(); }

private:
    uint64_t m_syncTime = 0;
    KTMFTimeCodeDescription::Ptr m_timecode;
    int64_t m_displayOffsetTime = 0;
    int64_t m_frameDuration = 0;
    uint32_t m_trackIndex = 0;
    uint32_t m_totalTrackCount = 0;
};
