// A real PortAudio stream, on ALSA's null PCM: the test's own HOME (see the test main) gets an
// .asoundrc that makes the null PCM the default device before PortAudio first initialises.
#include "platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class Renderer : public AudioOutputRenderer {
public:
    void renderAudio(float* const* channels, uint32_t channelCount, uint32_t frames, uint64_t) override
    {
        for (uint32_t c = 0; c < channelCount; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                channels[c][i] = 0.f;
        frameCount.fetch_add(frames);
    }
    std::atomic<uint64_t> frameCount{0};
};

TEST(PortAudioOutput, PlaysOnTheNullPcmAndStopsCleanly)
{
    QFile rc(QDir::homePath() + "/.asoundrc");
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("pcm.!default { type null }\n");
    rc.close();

    Renderer renderer;
    std::string error;
    auto output = openDeviceOutput(renderer, 8, 48000, &error);
    ASSERT_TRUE(output) << error;
    EXPECT_STREQ(output->kind(), "PortAudio");
    EXPECT_EQ(output->channelCount(), 8u);
    ASSERT_TRUE(output->start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (renderer.frameCount < 48000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(renderer.frameCount, 48000u);
    output->stop();
    const uint64_t stopped = renderer.frameCount;
    EXPECT_FALSE(output->isRunning());
    output.reset();
    EXPECT_EQ(renderer.frameCount, stopped);
}

} // namespace
