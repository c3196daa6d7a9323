#pragma once
// One insert on a movie track: it passes the track's audio on at the preview volume and hands the
// unscaled audio, with its format and a sync time in microseconds, to the sample delegate. Layouts
// are discrete-in-order tags (0x930000 + channel count); setting the output layout sets the insert
// up for 44.1 kHz until the player's first reset announces the playback rate.

#include "foundation/ACInsertTap.h"

#include <atomic>
#include <vector>

class ACInsertProcessor final : public ACInsertTap {
public:
    static constexpr uint32_t kDiscreteInOrderLayoutTag = 0x930000;
    static constexpr double kRateBeforeReset = 44100.0;

    ACInsertProcessor();

    bool processorIsInitialized() const { return m_initialized; }
    uint32_t inputLayoutTag() const { return m_inputLayoutTag; }
    uint32_t outputLayoutTag() const { return m_outputLayoutTag; }
    const AudioStreamBasicDescription& inputASBD() const { return m_inputASBD; }
    const AudioStreamBasicDescription& outputASBD() const { return m_outputASBD; }
    uint32_t maxFrames() const { return m_maxFrames; }
    double playbackSampleRate() const { return m_playbackSampleRate; }

    void setInputLayout(uint32_t tag);
    // Sets the insert up (formats from both layouts); answers 0.
    void setOutputLayout(uint32_t tag);

    // A support list of (input, output) channel counts, -1 meaning any and -2 any in either
    // direction; null when the unit reports none. The mixer here takes any equal counts.
    bool canDoInputChannels(uint32_t in, uint32_t out) const;

    float previewVolume() const { return m_previewVolume.load(); }
    void setPreviewVolume(float volume);

    void setInsertSampleDelegate(ACInsertSampleDelegate* delegate, void* userData);

    // The sync time of a render cycle: whole samples × 1,000,000 / whole rate, in microseconds. A
    // negative sample time counts as 0, and 0 becomes 1, since a sync time of 0 means "none".
    static uint64_t syncTimeForSampleTime(double sampleTime, double sampleRate);

    // ACInsertTap
    void reset(double sampleRate, uint32_t maximumFrames) override;
    void render(double sampleTime, const float* const* input, float* const* output, uint32_t channelCount,
                uint32_t frames) override;

private:
    uint32_t m_inputLayoutTag = 0;
    uint32_t m_outputLayoutTag = 0;
    bool m_initialized = false;
    AudioStreamBasicDescription m_inputASBD;
    AudioStreamBasicDescription m_outputASBD;
    uint32_t m_maxFrames = 0;
    double m_playbackSampleRate = kRateBeforeReset;
    std::atomic<float> m_previewVolume{0.f};
    std::atomic<ACInsertSampleDelegate*> m_delegate{nullptr};
    std::atomic<void*> m_userData{nullptr};
    bool m_renderErrorLogged = false;
};

// The channel-capability rules of an insert unit, as a pure function. `supported` null: the unit
// reports no list.
struct ACInsertChannelPair {
    int16_t in;
    int16_t out;
};
bool insertCanDoChannels(const std::vector<ACInsertChannelPair>* supported, uint32_t in, uint32_t out,
                         bool inputCountWritable, bool outputCountWritable);
