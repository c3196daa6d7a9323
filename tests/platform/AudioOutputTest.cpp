// The offline and null outputs: what they pull, at what pace, on which thread, and that stop() is
// final.
#include "platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Writes the sample time into every sample and counts what it was asked for.
class CountingRenderer : public AudioOutputRenderer {
public:
    void renderAudio(float* const* channels, uint32_t channelCount, uint32_t frames, uint64_t sampleTime) override
    {
        for (uint32_t c = 0; c < channelCount; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                channels[c][i] = float(sampleTime + i) + 1000.f * float(c);
        if (expectNoCalls.load())
            callsAfterStop.fetch_add(1);
        lastChannels = channelCount;
        thread.store(std::this_thread::get_id());
        frameCount.fetch_add(frames);
    }
    std::atomic<uint64_t> frameCount{0};
    std::atomic<uint32_t> lastChannels{0};
    std::atomic<bool> expectNoCalls{false};
    std::atomic<int> callsAfterStop{0};
    std::atomic<std::thread::id> thread{};
};

template <class Predicate>
bool waitFor(Predicate predicate)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!predicate()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(OfflineAudioOutput, PullsOnlyWhileStartedWithRunningSampleTimes)
{
    CountingRenderer renderer;
    OfflineAudioOutput output(renderer, 2, 48000);
    EXPECT_FALSE(output.pull(16));
    EXPECT_EQ(renderer.frameCount, 0u);
    ASSERT_TRUE(output.start());
    ASSERT_TRUE(output.pull(64));
    ASSERT_TRUE(output.pull(32));
    EXPECT_EQ(output.framesPulled(), 96u);
    ASSERT_EQ(output.channel(1).size(), 32u);
    EXPECT_EQ(output.channel(0)[0], 64.f);
    EXPECT_EQ(output.channel(1)[31], 1000.f + 95.f);
    output.stop();
    EXPECT_FALSE(output.pull(16));
}

TEST(NullAudioOutput, PacedByOneClockThreadAndSilentAfterStop)
{
    CountingRenderer first, second;
    auto a = makeNullOutput(first, 8, 48000);
    auto b = makeNullOutput(second, 2, 44100);
    EXPECT_STREQ(a->kind(), "null");
    const auto started = Clock::now();
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    ASSERT_TRUE(waitFor([&] { return first.frameCount >= 4800 && second.frameCount >= 4410; }));
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    // Paced: never ahead of real time by more than one tick's worth.
    EXPECT_LE(double(first.frameCount.load()), (elapsed + 0.02) * 48000);
    EXPECT_EQ(first.lastChannels, 8u);
    EXPECT_EQ(first.thread.load(), second.thread.load());
    EXPECT_NE(first.thread.load(), std::this_thread::get_id());

    a->stop();
    first.expectNoCalls = true;
    // Several more ticks of the shared clock pass; the stopped output is not pulled again.
    const uint64_t mark = second.frameCount;
    ASSERT_TRUE(waitFor([&] { return second.frameCount >= mark + 4410; }));
    EXPECT_EQ(first.callsAfterStop, 0);
    b.reset(); // destroying a running output stops it
    EXPECT_FALSE(a->isRunning());
}

} // namespace
