/*
 * Keeps pushed sound in a queue of timed chunks that read() drains from the front, one chunk at
 * most per call. The pushing and the reading thread share the queue, the failure text and the
 * running flag under one mutex, and a push or a failure wakes a waiting reader. Neither push() nor
 * read() looks at the running flag, so sound can be queued before start().
 */
#include "platform/audio/AudioInput.h"

#include <algorithm>
#include <chrono>

OfflineAudioInput::OfflineAudioInput(uint32_t channels, double sampleRate)
    : m_channels(channels), m_sampleRate(sampleRate)
{
}

bool OfflineAudioInput::start(std::string* error)
{
    std::lock_guard lock(m_mutex);
    if (!m_startRefusal.empty()) {
        if (error)
            *error = m_startRefusal;
        return false;
    }
    m_running = true;
    return true;
}

void OfflineAudioInput::stop()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool OfflineAudioInput::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void OfflineAudioInput::push(const std::vector<float>& samples, uint64_t captureMicros)
{
    if (m_channels == 0 || samples.size() < m_channels)
        return;
    Chunk chunk{samples, captureMicros};
    // Integer division drops a trailing partial frame: 7 samples in stereo become 6.
    chunk.samples.resize(samples.size() / m_channels * m_channels);
    std::lock_guard lock(m_mutex);
    m_chunks.push_back(std::move(chunk));
    m_pushed.notify_all();
}

void OfflineAudioInput::fail(const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    m_failure = reason;
    m_pushed.notify_all();
}

void OfflineAudioInput::refuseStart(const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    m_startRefusal = reason;
}

int64_t OfflineAudioInput::read(float* samples, uint32_t maxFrames, uint64_t* captureMicros, std::string* error)
{
    std::unique_lock lock(m_mutex);
    // The predicate is also tested before waiting, so queued sound or an earlier failure returns
    // at once.
    m_pushed.wait_for(lock, std::chrono::milliseconds(100), [this] { return !m_chunks.empty() || !m_failure.empty(); });
    // A failure wins over chunks still queued, and it stays set for later reads.
    if (!m_failure.empty()) {
        if (error)
            *error = m_failure;
        return -1;
    }
    if (m_chunks.empty() || maxFrames == 0)
        return 0;
    Chunk& chunk = m_chunks.front();
    const size_t frames = std::min<size_t>(maxFrames, chunk.samples.size() / m_channels);
    std::copy_n(chunk.samples.begin(), frames * m_channels, samples);
    if (captureMicros)
        *captureMicros = chunk.captureMicros;
    if (frames * m_channels == chunk.samples.size()) {
        m_chunks.pop_front();
    } else {
        // The rest of the chunk was captured later by the frames taken.
        chunk.samples.erase(chunk.samples.begin(), chunk.samples.begin() + std::ptrdiff_t(frames * m_channels));
        // Adding 0.5 rounds to the nearest microsecond: 480 frames taken at 48000 Hz move the time
        // on by 10000.
        chunk.captureMicros += uint64_t(double(frames) * 1e6 / m_sampleRate + 0.5);
    }
    return int64_t(frames);
}
