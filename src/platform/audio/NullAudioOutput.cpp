// Null outputs: one process-wide clock thread pulls every started null output at real-time pace.
// Each tick renders what the output's rate says is due since it started, so the pace does not drift
// with the tick's jitter; after a stall (a suspended machine, a debugger) the backlog is dropped
// rather than rendered in a burst.

#include "platform/audio/AudioOutput.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr uint32_t kMaxFramesPerPull = 4096;
// More than this behind and the output skips ahead instead of catching up.
constexpr double kMaxBacklogSeconds = 0.25;

class NullAudioOutput;

class NullClock {
public:
    static NullClock& shared()
    {
        static NullClock clock;
        return clock;
    }

    void add(NullAudioOutput* output)
    {
        std::unique_lock lock(m_mutex);
        m_outputs.push_back(output);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wake.notify_all();
    }

    // Returns once the clock thread is not rendering `output` and never will again.
    void remove(NullAudioOutput* output)
    {
        std::unique_lock lock(m_mutex);
        m_outputs.erase(std::remove(m_outputs.begin(), m_outputs.end(), output), m_outputs.end());
    }

    ~NullClock()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run();

    std::mutex m_mutex; // held while rendering, so remove() waits for a render in progress
    std::condition_variable m_wake;
    std::vector<NullAudioOutput*> m_outputs;
    std::thread m_thread;
    bool m_quit = false;
};

class NullAudioOutput final : public AudioOutput {
public:
    NullAudioOutput(AudioOutputRenderer& renderer, uint32_t channels, double sampleRate)
        : m_renderer(renderer), m_channels(channels), m_sampleRate(sampleRate),
          m_storage(size_t(channels) * kMaxFramesPerPull), m_pointers(channels)
    {
        for (uint32_t c = 0; c < channels; ++c)
            m_pointers[c] = m_storage.data() + size_t(c) * kMaxFramesPerPull;
    }
    ~NullAudioOutput() override { stop(); }

    bool start() override
    {
        if (m_running)
            return true;
        m_started = Clock::now();
        m_due = 0;
        m_running = true;
        NullClock::shared().add(this);
        return true;
    }
    void stop() override
    {
        if (!m_running)
            return;
        NullClock::shared().remove(this);
        m_running = false;
    }
    bool isRunning() const override { return m_running; }
    uint32_t channelCount() const override { return m_channels; }
    double sampleRate() const override { return m_sampleRate; }
    const char* kind() const override { return "null"; }

    // On the clock thread.
    void tick(Clock::time_point now)
    {
        const double elapsed = std::chrono::duration<double>(now - m_started).count();
        const uint64_t due = uint64_t(elapsed * m_sampleRate);
        if (due > m_due + uint64_t(kMaxBacklogSeconds * m_sampleRate))
            m_due = due - uint64_t(kTick.count() * m_sampleRate / 1000);
        while (m_due < due) {
            const uint32_t frames = uint32_t(std::min<uint64_t>(due - m_due, kMaxFramesPerPull));
            m_renderer.renderAudio(m_pointers.data(), m_channels, frames, m_sampleTime);
            m_sampleTime += frames;
            m_due += frames;
        }
    }

private:
    AudioOutputRenderer& m_renderer;
    uint32_t m_channels;
    double m_sampleRate;
    bool m_running = false;
    Clock::time_point m_started;
    uint64_t m_due = 0;
    uint64_t m_sampleTime = 0;
    std::vector<float> m_storage;
    std::vector<float*> m_pointers;
};

void NullClock::run()
{
    std::unique_lock lock(m_mutex);
    auto next = Clock::now();
    while (!m_quit) {
        if (m_outputs.empty()) {
            m_wake.wait(lock, [this] { return m_quit || !m_outputs.empty(); });
            next = Clock::now();
            continue;
        }
        const auto now = Clock::now();
        for (NullAudioOutput* output : m_outputs)
            output->tick(now);
        next += kTick;
        if (next < now)
            next = now + kTick;
        m_wake.wait_until(lock, next, [this] { return m_quit; });
    }
}

} // namespace

std::unique_ptr<AudioOutput> makeNullOutput(AudioOutputRenderer& renderer, uint32_t channels, double sampleRate)
{
    return std::make_unique<NullAudioOutput>(renderer, channels, sampleRate);
}
