#pragma once
// Per-channel average power and peak-hold level, in dB full scale, of rendered float audio: what the
// metering graph reports and the audio meters show. The timing is counted in rendered samples, not
// wall time, so an offline render and a real-time one read the same.
//
// Average power: 10·log10 of an exponentially weighted mean square with time constant
// kAverageTimeConstantSeconds. Peak: instant attack; held kPeakHoldSeconds after the last sample at
// or above it, then falling kPeakFallDbPerSecond until a sample reaches it again. A sample of -1.0
// (a 16-bit -32768) is 0 dBFS; nothing reads below kLevelFloorDb.
//
// process() runs on the render thread and publishes each channel's values atomically after every
// block; the readers take them from any thread without a lock.

#include <atomic>
#include <cstdint>
#include <memory>

namespace KTMFMeterBallistics {
constexpr double kAverageTimeConstantSeconds = 0.3;
constexpr double kPeakHoldSeconds = 1.0;
constexpr double kPeakFallDbPerSecond = 20.0 / 1.7;
constexpr float kLevelFloorDb = -120.f;
} // namespace KTMFMeterBallistics

class KTMFAudioLevelMeter {
public:
    // Sizes the meter for `channels` channels at `sampleRate` and sets every level to the floor.
    void reset(uint32_t channels, double sampleRate);
    uint32_t channelCount() const { return m_channelCount; }

    // Render thread: meters `frames` samples of each channel.
    void process(const float* const* channels, uint32_t channelCount, uint32_t frames);

    float averagePowerDb(uint32_t channel) const;
    float peakDb(uint32_t channel) const;

private:
    struct Channel {
        double meanSquare = 0;
        double peak = 0;
        uint32_t holdLeft = 0;
        std::atomic<float> averageDb{KTMFMeterBallistics::kLevelFloorDb};
        std::atomic<float> peakDb{KTMFMeterBallistics::kLevelFloorDb};
    };
    std::unique_ptr<Channel[]> m_channels;
    uint32_t m_channelCount = 0;
    double m_smoothing = 0;    // weight of each new squared sample
    double m_fallPerSample = 1; // peak factor per sample once the hold is over
    uint32_t m_holdSamples = 0;
};
