/*
 * Renders on the caller's thread, inside pull(), into one buffer per channel. The frame count
 * passed as sample time runs on across stop() and start().
 */
#include "platform/audio/AudioOutput.h"

#include <algorithm>

OfflineAudioOutput::OfflineAudioOutput(AudioOutputRenderer& renderer, uint32_t channels, double sampleRate)
    : m_renderer(renderer), m_channels(channels), m_sampleRate(sampleRate), m_buffers(channels),
      m_pointers(channels, nullptr)
{
}

bool OfflineAudioOutput::start()
{
    m_running = true;
    return true;
}

void OfflineAudioOutput::stop()
{
    m_running = false;
}

bool OfflineAudioOutput::pull(uint32_t frames)
{
    if (!m_running)
        return false;
    for (uint32_t c = 0; c < m_channels; ++c) {
        if (m_buffers[c].size() < frames)
            m_buffers[c].resize(frames);
        // Cleared first, so a channel the renderer leaves untouched reads as silence and not as
        // the previous pull.
        std::fill_n(m_buffers[c].begin(), frames, 0.f);
        // Taken again on each pull, since a resize may have moved the buffer.
        m_pointers[c] = m_buffers[c].data();
    }
    m_renderer.renderAudio(m_pointers.data(), m_channels, frames, m_sampleTime);
    m_sampleTime += frames;
    for (auto& buffer : m_buffers)
        buffer.resize(frames); // shrinking keeps the capacity
    return true;
}
