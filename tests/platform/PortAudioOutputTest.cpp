// Real PortAudio streams, on ALSA's null PCM: the test's own HOME (see the test main) gets an
// .asoundrc that makes the null PCM the default device before PortAudio first initialises.
#include "platform/audio/AudioInput.h"
#include "platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

// Opening with WriteOnly truncates the file, so calling this at the start of several tests still
// leaves a single line in it. The function returns void because ASSERT_TRUE leaves it with a plain
// return.
void useNullPcm()
{
    QFile rc(QDir::homePath() + "/.asoundrc");
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("pcm.!default { type null }\n");
    rc.close();
}

class Renderer : public AudioOutputRenderer {
public:
    void renderAudio(float* const* channels, uint32_t channelCount, uint32_t frames, uint64_t) override
    {
        for (uint32_t c = 0; c < channelCount; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                channels[c][i] = 0.f;
        frameCount.fetch_add(frames);
    }
    // Atomic because the audio callback adds to it while the test thread polls it.
    std::atomic<uint64_t> frameCount{0};
};

TEST(PortAudioOutput, PlaysOnTheNullPcmAndStopsCleanly)
{
    useNullPcm();
    Renderer renderer;
    std::string error;
    auto output = openDeviceOutput(renderer, 8, 48000, &error);
    ASSERT_TRUE(output) << error;
    EXPECT_STREQ(output->kind(), "PortAudio");
    EXPECT_EQ(output->channelCount(), 8u);
    ASSERT_TRUE(output->start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // 48000 frames are one second of sound at this rate; the deadline keeps a stream that never
    // calls back from hanging the test.
    while (renderer.frameCount < 48000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(renderer.frameCount, 48000u);
    output->stop();
    // Taken after stop has returned, so any callback that still came before or during the reset
    // would change the count.
    const uint64_t stopped = renderer.frameCount;
    EXPECT_FALSE(output->isRunning());
    output.reset();
    EXPECT_EQ(renderer.frameCount, stopped);
}

// A Qt message handler has no user pointer, so the list it fills is reached through this global;
// null means that nothing is being captured.
QStringList* g_captured = nullptr;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (g_captured && context.category && QByteArray(context.category) == "orvane.platform")
        g_captured->append(message);
}

// Once PortAudio is up, what ALSA and JACK report goes through the log, not to stderr: their current
// handlers (the libraries' own global pointers) lead to it.
TEST(PortAudioOutput, TheSoundLibrariesReportThroughTheLog)
{
    useNullPcm();
    Renderer renderer;
    std::string error;
    // The output is dropped at once. Opening it is enough to bring PortAudio up, and the handlers
    // have to stay in place afterwards.
    ASSERT_TRUE(openDeviceOutput(renderer, 2, 48000, &error)) << error;

    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using JackHandler = void (*)(const char*);
    // These symbols are variables that hold function pointers, so dlsym gives a pointer to a
    // pointer, and both levels are checked before a call. The JACK ones are null when that library
    // is not loaded.
    auto* alsa = static_cast<AlsaHandler*>(dlsym(RTLD_DEFAULT, "snd_lib_error"));
    auto* jackError = static_cast<JackHandler*>(dlsym(RTLD_DEFAULT, "jack_error_callback"));
    auto* jackInfo = static_cast<JackHandler*>(dlsym(RTLD_DEFAULT, "jack_info_callback"));
    QStringList lines;
    g_captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    ASSERT_TRUE(alsa && *alsa) << "PortAudio here always comes with ALSA";
    (*alsa)("pcm.c", 2664, "snd_pcm_open_noupdate", -2, "Unknown PCM %s", "cards.pcm.rear");
    if (jackError && *jackError)
        (*jackError)("jack server is not running or cannot be started");
    if (jackInfo && *jackInfo)
        (*jackInfo)("probing");
    qInstallMessageHandler(previous);
    // The list is a local of this test, so the global is cleared once the previous handler is
    // back.
    g_captured = nullptr;

    ASSERT_FALSE(lines.isEmpty());
    // The -2 passed in is a negated errno, so the line has to end with the text of strerror(2),
    // after the file, line, function and formatted message.
    EXPECT_EQ(lines[0], "ALSA pcm.c:2664 (snd_pcm_open_noupdate): Unknown PCM cards.pcm.rear: "
                        + QString::fromLocal8Bit(std::strerror(2)));
    if (jackError && *jackError) {
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[1], "JACK: jack server is not running or cannot be started");
        EXPECT_EQ(lines[2], "JACK: probing");
    }
}

TEST(PortAudioInput, ReadsTheNullPcmInOrderOnTheMonotonicClock)
{
    useNullPcm();
    std::string error;
    ASSERT_FALSE(listInputDevices(&error).empty()) << error;
    auto input = openDeviceInput("", 2, 48000, &error);
    ASSERT_TRUE(input) << error;
    EXPECT_STREQ(input->kind(), "PortAudio");
    ASSERT_TRUE(input->start(&error)) << error;
    // read counts in frames, and a frame holds one float per channel: 480 frames x 2 channels are
    // 960 floats.
    std::vector<float> samples(480 * 2);
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (frames < 4800 && std::chrono::steady_clock::now() < deadline) {
        uint64_t captured = 0;
        const int64_t got = input->read(samples.data(), 480, &captured, &error);
        ASSERT_GE(got, 0) << error;
        // Zero means nothing has arrived yet, not an error; a negative result has already ended
        // the test above.
        if (got == 0)
            continue;
        // Capture times may repeat but must not go backwards from one read to the next.
        EXPECT_GE(captured, last);
        // Zero stands for "not set yet", so this keeps the first capture time that is not zero.
        first = first ? first : captured;
        last = captured;
        frames += uint64_t(got);
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    EXPECT_GE(frames, 4800u);
    // Converts the clock to microseconds: 2 s and 500000 ns become 2000500. It was read after the
    // last block, so a capture time on the same clock cannot lie beyond it.
    EXPECT_LE(last, uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u);
    EXPECT_GT(first, 0u);
    input->stop();

    // A device name that matches nothing is refused with a message, and the call with 0 channels
    // below gives no input either.
    EXPECT_FALSE(openDeviceInput("ALSA:no such device", 2, 48000, &error));
    EXPECT_NE(error.find("not connected"), std::string::npos) << error;
    EXPECT_FALSE(openDeviceInput("", 0, 48000, &error));
}

} // namespace
