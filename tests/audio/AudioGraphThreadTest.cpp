// A producer pushes while the null output's clock thread renders; the graph is destroyed with its
// output running. Run under ThreadSanitizer by the tsan build.
#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace audiotest;

namespace {

class NullGraph : public KTMFAudioGraph {
public:
    explicit NullGraph(const AudioStreamBasicDescription& format) : KTMFAudioGraph(format, {}) { createDefaultAU(); }
    ~NullGraph() override { stopOutput(); }

protected:
    bool setupGraph() override { return attachOutput(makeNullOutput(*this, outputASBD().mChannelsPerFrame, 48000)); }
    void processRendered(float* const* channels, uint32_t, uint32_t frames) override
    {
        for (uint32_t i = 0; i < frames; ++i)
            m_peak = std::max(m_peak, std::abs(channels[0][i]));
    }

public:
    float m_peak = 0; // the render thread's alone until the output stops
};

TEST(AudioGraphThreads, ProducerAndRenderMeetOnlyInTheRingAndTheOutputStopsFirst)
{
    const PCMLayout layout{48000, 8, 16};
    for (int round = 0; round < 3; ++round) {
        auto graph = std::make_unique<NullGraph>(pcmFormat(layout));
        ASSERT_TRUE(graph->isRunning());
        std::thread producer([&] {
            const auto format = pcmFormat(layout);
            int64_t at = 0;
            const auto start = std::chrono::steady_clock::now();
            const auto deadline = start + std::chrono::seconds(20);
            // Keeps a little ahead of real time until the render side has read 0.3 s.
            while (graph->readSampleLocation() < 14400 && std::chrono::steady_clock::now() < deadline) {
                const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (at < int64_t((elapsed + 0.05) * 48000)) {
                    const auto buffers = sine(layout, 1000, {0.5}, 480, at);
                    graph->newAudioSamples(buffers.list, format, 1);
                    at += 480;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
        producer.join();
        EXPECT_GE(graph->readSampleLocation(), 14400);
        graph.reset(); // the output is still running here
    }
}

} // namespace
