#pragma once
// The timing of captured frames, kept apart from the device so it can be checked with any clock:
// frame numbers from 1, sync times 100 time-scale units before the host time a frame was handled,
// time values from the driver's timestamps, frame durations, and dropped frames from time gaps and
// from gaps in the driver's sequence numbers. Sync times and time values stay 64-bit: a capture
// that runs past 2^32 microseconds (about 71 minutes) keeps its order.

#include <cstdint>

class LiveFrameTiming {
public:
    // Gaps larger than this (in time-scale units) mean a lost frame; the normal duration is 100.
    static constexpr int64_t kLargestGap = 300;
    static constexpr int64_t kNominalDuration = 100;
    // Lost frames are reported only once the capture is this many frames old (start-up glitches).
    static constexpr uint64_t kFramesBeforeDropWarnings = 100;

    struct Frame {
        uint64_t frameNumber = 0;
        uint64_t syncTime = 0;
        int64_t timeValue = 0;
        int64_t duration = kNominalDuration;
        // A frame without a timestamp: the decoder starts afresh and the frame is not shown.
        bool withoutTime = false;
        // Frames lost before this one that the source is told of.
        uint32_t droppedToReport = 0;
    };

    explicit LiveFrameTiming(int32_t timeScale = 3000) { setTimeScale(timeScale); }
    void setTimeScale(int32_t timeScale) { m_timeScale = timeScale > 0 ? timeScale : 3000; }
    int32_t timeScale() const { return m_timeScale; }
    void restart() { *this = LiveFrameTiming(m_timeScale); }

    Frame next(uint64_t hostMicros, uint64_t timestampMicros, uint32_t sequence)
    {
        Frame frame;
        frame.frameNumber = ++m_frameNumber;
        const uint64_t lead = uint64_t(100000000 / m_timeScale);
        frame.syncTime = hostMicros > lead ? hostMicros - lead : 1;
        frame.timeValue = int64_t((timestampMicros * uint64_t(m_timeScale) + 500000ull) / 1000000ull);
        uint32_t lost = 0;
        if (m_haveSequence && sequence > m_lastSequence + 1)
            lost = sequence - m_lastSequence - 1;
        m_lastSequence = sequence;
        m_haveSequence = true;
        const int64_t gap = frame.timeValue - m_lastTimeValue;
        if (frame.timeValue > m_lastTimeValue && gap <= kLargestGap)
            frame.duration = gap;
        else if (m_lastTimeValue != 0 && gap > kLargestGap && lost == 0)
            lost = 1;
        if (frame.timeValue == 0) {
            frame.withoutTime = true;
        } else {
            m_lastTimeValue = frame.timeValue;
        }
        if (lost > 0 && frame.frameNumber > kFramesBeforeDropWarnings)
            frame.droppedToReport = lost;
        return frame;
    }

    // round(100 x frames per second) for a frame interval of numerator / denominator seconds.
    static int32_t timeScaleForInterval(uint32_t numerator, uint32_t denominator)
    {
        if (numerator == 0 || denominator == 0)
            return 3000;
        return int32_t((uint64_t(denominator) * 100 + numerator / 2) / numerator);
    }

    // The deck frame-rate code of a time scale; others leave `current`.
    static int32_t rateCodeForTimeScale(int32_t timeScale, int32_t current)
    {
        switch (timeScale) {
        case 2400:
        case 24000: return 7;
        case 2500:
        case 25000: return 6;
        case 2997:
        case 3000:
        case 30000: return 5;
        case 5000:
        case 50000: return 3;
        case 6000:
        case 60000: return 1;
        default: return current;
        }
    }

private:
    int32_t m_timeScale = 3000;
    uint64_t m_frameNumber = 0;
    int64_t m_lastTimeValue = 0;
    uint32_t m_lastSequence = 0;
    bool m_haveSequence = false;
};
