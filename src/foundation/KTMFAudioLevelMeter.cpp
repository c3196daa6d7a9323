/*
 * Tracks a running mean square and a held peak for each channel and publishes both in decibels.
 * process() carries this state from block to block, so block size does not affect the ballistics.
 * reset() has to come first, as without it there are no channels and the readers answer the floor.
 * It replaces the channel array, so it must not overlap process() or a reader.
 */
#include "foundation/KTMFAudioLevelMeter.h"

#include <algorithm>
#include <cmath>

using namespace KTMFMeterBallistics;

namespace {
// The factor is 10 for power and 20 for amplitude: a mean square of 0.25 and a peak of 0.5 both
// give about -6 dB. Zero has no logarithm and goes straight to the floor.
float toDb(double value, double factor)
{
    return value > 0 ? std::max(kLevelFloorDb, float(factor * std::log10(value))) : kLevelFloorDb;
}
} // namespace

void KTMFAudioLevelMeter::reset(uint32_t channels, double sampleRate)
{
    m_channels.reset(new Channel[channels]);
    m_channelCount = channels;
    // At 48 kHz this is 1 - exp(-1 / 14400), about 0.00007 per sample.
    m_smoothing = 1.0 - std::exp(-1.0 / (kAverageTimeConstantSeconds * sampleRate));
    // Dividing by 20 makes this an amplitude factor; multiplied over one second of samples it
    // lowers the peak by kPeakFallDbPerSecond.
    m_fallPerSample = std::pow(10.0, -kPeakFallDbPerSecond / (20.0 * sampleRate));
    m_holdSamples = uint32_t(std::lround(kPeakHoldSeconds * sampleRate));
}

void KTMFAudioLevelMeter::process(const float* const* channels, uint32_t channelCount, uint32_t frames)
{
    const uint32_t count = std::min(channelCount, m_channelCount);
    for (uint32_t c = 0; c < count; ++c) {
        Channel& meter = m_channels[c];
        const float* samples = channels[c];
        double meanSquare = meter.meanSquare;
        double peak = meter.peak;
        uint32_t holdLeft = meter.holdLeft;
        for (uint32_t i = 0; i < frames; ++i) {
            const double x = samples[i];
            meanSquare += m_smoothing * (x * x - meanSquare);
            const double magnitude = std::fabs(x);
            // Equality counts too, so a steady tone that keeps touching its peak restarts the
            // hold.
            if (magnitude >= peak) {
                peak = magnitude;
                holdLeft = m_holdSamples;
            } else if (holdLeft > 0) {
                --holdLeft;
            } else {
                peak *= m_fallPerSample;
            }
        }
        meter.meanSquare = meanSquare;
        meter.peak = peak;
        meter.holdLeft = holdLeft;
        meter.averageDb.store(toDb(meanSquare, 10), std::memory_order_relaxed);
        meter.peakDb.store(toDb(peak, 20), std::memory_order_relaxed);
    }
}

float KTMFAudioLevelMeter::averagePowerDb(uint32_t channel) const
{
    return channel < m_channelCount ? m_channels[channel].averageDb.load(std::memory_order_relaxed) : kLevelFloorDb;
}

float KTMFAudioLevelMeter::peakDb(uint32_t channel) const
{
    return channel < m_channelCount ? m_channels[channel].peakDb.load(std::memory_order_relaxed) : kLevelFloorDb;
}
