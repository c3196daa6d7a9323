#pragma once
// Audio for the meter palette tests: offline outputs for the palettes' level graphs and square
// waves of a chosen level per channel, so each channel's average power and peak are that level.

#include "foundation/AudioTypes.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTMFAudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "scopes/AudioMeterPaletteBase.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace metertest {

// The outputs the palettes' graphs have open now: a graph that opens its output again destroys the
// old one, which then leaves the list, so a pull never reaches a destroyed output.
struct OfflineOutputs {
    class Tracked final : public AudioOutput {
    public:
        Tracked(OfflineOutputs& owner, AudioOutputRenderer& renderer, uint32_t channels, double rate)
            : m_owner(owner), m_output(renderer, channels, rate)
        {
            m_owner.outputs.push_back(&m_output);
        }
        ~Tracked() override { std::erase(m_owner.outputs, &m_output); }
        bool start() override { return m_output.start(); }
        void stop() override { m_output.stop(); }
        bool isRunning() const override { return m_output.isRunning(); }
        uint32_t channelCount() const override { return m_output.channelCount(); }
        double sampleRate() const override { return m_output.sampleRate(); }
        const char* kind() const override { return m_output.kind(); }

    private:
        OfflineOutputs& m_owner;
        OfflineAudioOutput m_output;
    };

    std::vector<OfflineAudioOutput*> outputs;
    KTMFAudioGraph::OutputOpener opener()
    {
        return [this](AudioOutputRenderer& renderer, uint32_t channels, double rate) -> std::unique_ptr<AudioOutput> {
            return std::make_unique<Tracked>(*this, renderer, channels, rate);
        };
    }
    void pull(uint32_t frames)
    {
        for (OfflineAudioOutput* output : outputs)
            output->pull(frames);
    }
};

inline AudioStreamBasicDescription interleaved16(uint32_t channels)
{
    AudioStreamBasicDescription f;
    f.mSampleRate = 48000;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f.mBytesPerPacket = f.mBytesPerFrame = 2 * channels;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 16;
    return f;
}

// Feeds 3 s of a square wave per channel at `decibels[c]` dBFS into the palette (track 0) and polls
// once, so the average power has settled at the wave's level.
inline void meterSquareWaves(AudioMeterPaletteBase& palette, OfflineOutputs& outputs, const std::vector<double>& decibels)
{
    const auto channels = uint32_t(decibels.size());
    const AudioStreamBasicDescription format = interleaved16(channels);
    auto description = std::make_shared<KTMFAudioDescription>();
    palette.newAudioFormatASBD(format, description);
    constexpr size_t kFrames = 4800;
    std::vector<int16_t> samples(kFrames * channels);
    for (size_t i = 0; i < kFrames; ++i)
        for (uint32_t c = 0; c < channels; ++c) {
            const auto amplitude = int16_t(std::min(32767L, std::lround(32768 * std::pow(10.0, decibels[c] / 20))));
            samples[i * channels + c] = (i % 2) ? amplitude : int16_t(-amplitude);
        }
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {channels, uint32_t(samples.size() * 2), samples.data()};
    for (int block = 0; block < 30; ++block) {
        palette.sourceHasAudioData(list, format, description);
        outputs.pull(kFrames);
    }
    palette.checkLevels();
}

} // namespace metertest
