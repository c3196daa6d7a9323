/*
 * Passes a track's audio through at the preview volume and shows the unscaled samples to a
 * delegate. The layouts are set first, input before output; the player then calls reset and render
 * on its audio thread. The delegate, its user data and the volume are atomics because they are set
 * outside that thread and read on it.
 */
#include "foundation/ACInsertProcessor.h"

#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioDescription.h"

#include <cmath>
#include <cstdlib>

// One matching pair is enough. A negative count other than the special -1 and -2 cases is an upper
// limit, and holds only if that side's count is writable: {-8, 2} takes 6 in and 2 out when the
// input count is writable, as 8 >= 6.
bool insertCanDoChannels(const std::vector<ACInsertChannelPair>* supported, uint32_t in, uint32_t out,
                         bool inputCountWritable, bool outputCountWritable)
{
    if (!supported)
        return in == out;
    for (const ACInsertChannelPair& pair : *supported) {
        const uint32_t inMagnitude = uint32_t(std::abs(int(pair.in)));
        const uint32_t outMagnitude = uint32_t(std::abs(int(pair.out)));
        if (pair.in >= 0 && pair.out >= 0) {
            if (uint32_t(pair.in) == in && uint32_t(pair.out) == out)
                return true;
        } else if (pair.in < 0 && pair.out >= 0) {
            if (uint32_t(pair.out) == out && (pair.in == -1 || (inputCountWritable && inMagnitude >= in)))
                return true;
        } else if (pair.in >= 0 && pair.out < 0) {
            if (uint32_t(pair.in) == in && (pair.out == -1 || (outputCountWritable && outMagnitude >= out)))
                return true;
        } else {
            // {-1, -1} takes equal counts only, such as 2 and 2, while -1 paired with -2 takes any
            // two counts. Other negative pairs are two limits: {-4, -8} takes 3 in and 6 out if
            // both counts are writable.
            if (pair.in == -1 && pair.out == -1) {
                if (in == out)
                    return true;
            } else if ((pair.in == -1 && pair.out == -2) || (pair.in == -2 && pair.out == -1)) {
                return true;
            } else if (inputCountWritable && outputCountWritable && outMagnitude >= out && inMagnitude >= in) {
                return true;
            }
        }
    }
    return false;
}

ACInsertProcessor::ACInsertProcessor() = default;


void ACInsertProcessor::setInputLayout(uint32_t tag)
{
    m_inputLayoutTag = tag;
}

void ACInsertProcessor::setOutputLayout(uint32_t tag)
{
    m_outputLayoutTag = tag;
    // The rate returns to 44.1 kHz on each call, and both formats are rebuilt from it and the
    // tags' low 16 bits: 0x930006 gives 6 channels.
    m_playbackSampleRate = kRateBeforeReset;
    m_inputASBD = floatNonInterleavedFormat(m_playbackSampleRate, m_inputLayoutTag & 0xFFFF);
    m_outputASBD = floatNonInterleavedFormat(m_playbackSampleRate, m_outputLayoutTag & 0xFFFF);
    m_initialized = true;
    KTLOG(1, "is settign up");
}

bool ACInsertProcessor::canDoInputChannels(uint32_t in, uint32_t out) const
{
    // A matrix mixer takes any number of channels as long as it passes each one through.
    static const std::vector<ACInsertChannelPair> mixer{{-1, -1}};
    return insertCanDoChannels(&mixer, in, out, true, true);
}

void ACInsertProcessor::setPreviewVolume(float volume)
{
    if (volume != m_previewVolume.load())
        m_previewVolume.store(volume);
}

void ACInsertProcessor::setInsertSampleDelegate(ACInsertSampleDelegate* delegate, void* userData)
{
    // User data goes in first: reset and render load the delegate before the user data, so a call
    // that finds the new delegate finds its user data too.
    m_userData.store(userData);
    m_delegate.store(delegate);
}

uint64_t ACInsertProcessor::syncTimeForSampleTime(double sampleTime, double sampleRate)
{
    const auto samples = sampleTime > 0 && std::isfinite(sampleTime) ? uint64_t(sampleTime) : 0;
    const auto rate = sampleRate >= 1 && std::isfinite(sampleRate) ? uint64_t(sampleRate) : 1;
    // Multiplying before dividing keeps the fraction of a second: 22050 samples at 44100 give
    // 500000, where dividing first would give 0. A rate below 1 or not finite counts as 1, so the
    // division is never by zero.
    const uint64_t syncTime = samples * 1000000 / rate;
    return syncTime == 0 ? 1 : syncTime;
}

void ACInsertProcessor::reset(double sampleRate, uint32_t maximumFrames)
{
    // A rate of 0 or less leaves the formats as they are. The delegate is told the format on every
    // reset, even an unchanged one.
    if (sampleRate != m_playbackSampleRate && sampleRate > 0) {
        m_playbackSampleRate = sampleRate;
        m_inputASBD.mSampleRate = sampleRate;
        m_outputASBD.mSampleRate = sampleRate;
    }
    m_maxFrames = maximumFrames;
    m_renderErrorLogged = false;
    if (ACInsertSampleDelegate* delegate = m_delegate.load())
        delegate->setAudioFormatASBD(m_inputASBD, nullptr, m_userData.load());
}

void ACInsertProcessor::render(double sampleTime, const float* const* input, float* const* output,
                               uint32_t channelCount, uint32_t frames)
{
    const uint32_t channels = m_inputLayoutTag & 0xFFFF;
    if (!input) {
        KTLOG(1, "myAudioUnitInputProc: NULL input bufferlist");
        return;
    }
    // The capacity test keeps the list below within its 32 buffers. The mismatch is logged once
    // per reset, as this runs every cycle.
    if (channelCount != channels || channelCount > kAudioBufferListCapacity) {
        if (!m_renderErrorLogged)
            KTLOG(1, "myAudioUnitInputProc: incompatible output bufferlist: %i, %i", int(channelCount), int(channels));
        m_renderErrorLogged = true;
        return; // the track plays on unchanged
    }
    // The unscaled input first: the output may be the same buffers.
    if (ACInsertSampleDelegate* delegate = m_delegate.load()) {
        AudioBufferList list;
        list.mNumberBuffers = channelCount;
        // One mono buffer per channel, pointing at the input itself rather than a copy; 512 frames
        // of 4-byte floats make 2048 bytes.
        for (uint32_t c = 0; c < channelCount; ++c)
            list.mBuffers[c] = {1, frames * 4, const_cast<float*>(input[c])};
        auto description = std::make_shared<KTMFAudioDescription>();
        description->setSyncTime(syncTimeForSampleTime(sampleTime, m_inputASBD.mSampleRate));
        delegate->setNewAudioData(list, m_inputASBD, description, m_userData.load());
    }
    // Read once, so a whole cycle plays at one gain and a change is heard from the next cycle on.
    // At 0 the output is silent, but the delegate has already had the full level.
    const float gain = m_previewVolume.load(std::memory_order_relaxed);
    for (uint32_t c = 0; c < channelCount; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            output[c][i] = input[c][i] * gain;
}
