#pragma once
// Where rendered audio goes. An output pulls 32-bit float, non-interleaved audio from its renderer
// on the output's own thread, in blocks of its choosing:
//   - the sound device, through PortAudio (openDeviceOutput): the only code that talks to PortAudio;
//   - a paced null output (makeNullOutput), for machines without a sound device and for meters that
//     must not be heard: one clock thread pulls every null output at real-time speed;
//   - an offline output (OfflineAudioOutput) that pulls only when its owner asks, for tests, tools
//     and benchmarks.
// An output never calls its renderer before start() nor after stop() has returned, so a renderer
// that stops its output first may free what the render path reads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioOutputRenderer {
public:
    virtual ~AudioOutputRenderer() = default;
    // Fills `frames` samples of each of `channelCount` channels. `sampleTime` counts the frames this
    // output has pulled before. Runs on the output's thread: no lock, no allocation.
    virtual void renderAudio(float* const* channels, uint32_t channelCount, uint32_t frames, uint64_t sampleTime) = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Both idempotent. stop() returns once no render call is running and none will start.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The channels the output actually pulls: a device may take fewer than the source has.
    virtual uint32_t channelCount() const = 0;
    virtual double sampleRate() const = 0;
    // "PortAudio", "null" or "offline", for logs and tests.
    virtual const char* kind() const = 0;
};

// Opens the default output device for `channels` channels at `sampleRate`. A device with fewer
// output channels gets the first min(channels, device maximum) of them. Answers null and sets
// `error` when PortAudio has no usable device; PortAudio is initialised on the first call only.
std::unique_ptr<AudioOutput> openDeviceOutput(AudioOutputRenderer& renderer, uint32_t channels, double sampleRate,
                                              std::string* error);

// A device output when one opens, else a null output; the first failure is logged once per run.
std::unique_ptr<AudioOutput> openDeviceOrNullOutput(AudioOutputRenderer& renderer, uint32_t channels,
                                                    double sampleRate);

// Pulled at real-time pace by the process-wide clock thread while started.
std::unique_ptr<AudioOutput> makeNullOutput(AudioOutputRenderer& renderer, uint32_t channels, double sampleRate);

// Pulled by its owner with pull(); render() keeps the samples of the last pull.
class OfflineAudioOutput final : public AudioOutput {
public:
    OfflineAudioOutput(AudioOutputRenderer& renderer, uint32_t channels, double sampleRate);

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    uint32_t channelCount() const override { return m_channels; }
    double sampleRate() const override { return m_sampleRate; }
    const char* kind() const override { return "offline"; }

    // Renders `frames` more frames (nothing while stopped) and answers whether it did. The buffers
    // grow to the largest pull and are reused afterwards.
    bool pull(uint32_t frames);
    // The samples of the last pull, channel by channel.
    const std::vector<float>& channel(uint32_t index) const { return m_buffers.at(index); }
    uint64_t framesPulled() const { return m_sampleTime; }

private:
    AudioOutputRenderer& m_renderer;
    uint32_t m_channels;
    double m_sampleRate;
    bool m_running = false;
    uint64_t m_sampleTime = 0;
    std::vector<std::vector<float>> m_buffers;
    std::vector<float*> m_pointers;
};
