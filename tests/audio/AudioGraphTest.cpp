// The audio graph: ring geometry, silence, refused formats and lists, conversion of every PCM layout
// and of MPEG audio, and a reader the writer has lapped.
#include "AudioTestSupport.h"
#include "controls/LogCapture.h"

#include "foundation/KTMFAudioGraph.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>

using namespace audiotest;

namespace {


// Pulls whole blocks and joins what one channel received, so a frames value that is no multiple of
// block is rounded up: 1000 at 512 pulls 1024. Each pull moves the graph on for all channels, so a
// later call for another channel gets later audio, not the same stretch.
std::vector<float> renderChannel(OfflineGraph& graph, uint32_t channel, uint32_t frames, uint32_t block = 512)
{
    std::vector<float> out;
    for (uint32_t done = 0; done < frames; done += block) {
        graph.offline()->pull(block);
        const auto& samples = graph.offline()->channel(channel);
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

TEST(AudioGraph, RingGeometryFollowsTheSourceFormat)
{
    struct Row {
        AudioStreamBasicDescription format;
        uint32_t ringBuffers, bytesPerSlot, capacity, fetchBuffers, fetchChannels;
    };
    // The layout flags after the bit depth are float, big-endian and non-interleaved. Interleaved
    // sound shares one ring with a slot for a whole frame, 8 channels of 2 bytes giving 16;
    // non-interleaved sound has one ring per channel with slots of 2 bytes. An MPEG slot holds a
    // packet of 1152 bytes.
    const Row rows[] = {
        {pcmFormat({48000, 8, 16}), 1, 16, 262144, 1, 8},
        {pcmFormat({48000, 2, 16, false, true, true}), 2, 2, 262144, 2, 1},
        {mpegFormat(48000, 2), 1, 1152, 4096, 1, 2},
        {pcmFormat({44100, 2, 24}), 1, 6, 262144, 1, 2},
    };
    for (const Row& row : rows) {
        const auto g = KTMFAudioGraph::ringGeometry(row.format);
        EXPECT_EQ(g.ringBuffers, row.ringBuffers);
        EXPECT_EQ(g.bytesPerSlot, row.bytesPerSlot);
        EXPECT_EQ(g.ringCapacity, row.capacity);
        EXPECT_EQ(g.fetchBuffers, row.fetchBuffers);
        EXPECT_EQ(g.fetchChannelsPerBuffer, row.fetchChannels);
    }
    // The ring capacities in the table are these counts raised to a power of two: 3000 becomes
    // 4096, and 144000, three seconds at 48 kHz, becomes 262144.
    EXPECT_EQ(KTMFAudioGraph::ringGeometry(mpegFormat(48000, 2)).capacitySlots, 3000u);
    EXPECT_EQ(KTMFAudioGraph::ringGeometry(pcmFormat({48000, 8, 16})).capacitySlots, 144000u);
}

TEST(AudioGraph, PlainGraphBuildsItsConverterButNeverPlays)
{
    // Created before the graph, since the lines it looks for are written during set-up.
    LogCapture log;
    auto graph = KTMFAudioGraph::initWithASBD(pcmFormat({48000, 2, 16}));
    EXPECT_TRUE(graph->hasConverter());
    EXPECT_FALSE(graph->output());
    EXPECT_FALSE(graph->isRunning());
    EXPECT_TRUE(log.contains("err in setupGraph"));
    EXPECT_TRUE(log.contains("alloc buffers"));
    EXPECT_EQ(graph->outputASBD().mFormatFlags, 0x29u);
    EXPECT_EQ(graph->outputASBD().mChannelsPerFrame, 2u);
}

TEST(AudioGraph, NothingPushedRendersFlaggedSilenceAndKeepsTheReadPosition)
{
    OfflineGraph graph(pcmFormat({48000, 2, 16}));
    // Filled with ones so that the level check below proves render wrote the silence itself.
    std::vector<float> left(256, 1.f), right(256, 1.f);
    float* planes[] = {left.data(), right.data()};
    uint32_t flags = 0;
    EXPECT_EQ(graph.render(planes, 256, &flags), 0);
    EXPECT_EQ(flags, KTMFAudioGraph::kRenderOutputIsSilence);
    EXPECT_EQ(rmsDb(left), rmsDb(std::vector<float>(256, 0.f)));
    // The position must not move while there is nothing to play, or the first frames pushed later
    // would be skipped.
    EXPECT_EQ(graph.readSampleLocation(), 0);
    // Once enough is stored, the same range plays.
    pushSine(graph, {48000, 2, 16}, 1000, {0.5}, 512);
    // flags still holds the silence value from the first call, so 0 below shows that render clears
    // it.
    EXPECT_EQ(graph.render(planes, 256, &flags), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(graph.readSampleLocation(), 256);
}

TEST(AudioGraph, PushesInAnotherFormatHaveNoEffectButTheReservedFieldIsIgnored)
{
    OfflineGraph graph(pcmFormat({48000, 2, 16}));
    const auto buffers = sine({48000, 2, 16}, 1000, {0.5}, 480);
    auto other = pcmFormat({44100, 2, 16});
    graph.newAudioSamples(buffers.list, other, 1);
    EXPECT_EQ(graph.writeSampleLocation(), 0);
    auto reserved = pcmFormat({48000, 2, 16});
    reserved.mReserved = 7;
    EXPECT_TRUE(graph.isSetupToPlayASBD(reserved));
    graph.newAudioSamples(buffers.list, reserved, 1);
    EXPECT_EQ(graph.writeSampleLocation(), 480);
}

TEST(AudioGraph, FormatsAndListsThatDisagreeAreRefusedWithOneLine)
{
    // Spoils a good format in one respect at a time, so each refusal can be put down to that
    // change.
    auto bad = [](auto change) {
        auto f = pcmFormat({48000, 2, 16});
        change(f);
        return f;
    };
    const AudioStreamBasicDescription refused[] = {
        bad([](auto& f) { f.mBytesPerFrame = 0; f.mBytesPerPacket = 0; }),
        bad([](auto& f) { f.mChannelsPerFrame = 0; }),
        bad([](auto& f) { f.mChannelsPerFrame = 33; }),
        bad([](auto& f) { f.mSampleRate = NAN; }),
        bad([](auto& f) { f.mSampleRate = 1e12; }),
        bad([](auto& f) { f.mSampleRate = 0; }),
        bad([](auto& f) { f.mBitsPerChannel = 12; }),
        bad([](auto& f) { f.mFormatID = FourCC("ima4"); }),
    };
    for (const auto& format : refused) {
        // Starts fresh for each format and before the graph is built, so the single line allowed
        // covers set-up and the refused push together.
        LogCapture log;
        EXPECT_TRUE(KTMFAudioGraph::formatProblem(format));
        OfflineGraph graph(format);
        const auto buffers = sine({48000, 2, 16}, 1000, {0.5}, 480);
        graph.newAudioSamples(buffers.list, format, 1);
        EXPECT_EQ(graph.writeSampleLocation(), 0);
        EXPECT_EQ(log.lines.size(), 1) << log.lines.join("\n").toStdString();
    }

    LogCapture log;
    OfflineGraph graph(pcmFormat({48000, 2, 16, false, false, true}));
    auto buffers = sine({48000, 2, 16, false, false, true}, 1000, {0.5}, 480);
    const auto format = graph.inputASBD();
    log.lines.clear();
    // These copies share the sample memory with buffers and differ only in their own counts, sizes
    // and pointers; buffers.list stays intact for the final push.
    AudioBufferList wrongCount = buffers.list;
    wrongCount.mNumberBuffers = 1;
    AudioBufferList wrongSizes = buffers.list;
    wrongSizes.mBuffers[1].mDataByteSize -= 2;
    AudioBufferList noData = buffers.list;
    noData.mBuffers[1].mData = nullptr;
    for (const auto* list : {&wrongCount, &wrongSizes, &noData})
        graph.newAudioSamples(*list, format, 1);
    EXPECT_EQ(graph.writeSampleLocation(), 0);
    // Three refusals in a row give one line, not three.
    EXPECT_EQ(log.lines.size(), 1);
    graph.newAudioSamples(buffers.list, format, 1);
    EXPECT_EQ(graph.writeSampleLocation(), 480);
}

TEST(AudioGraph, EveryPCMLayoutConvertsTo48kFloatAtTheRightLevelAndPitch)
{
    const PCMLayout layouts[] = {
        {44100, 2, 16},                    // interleaved, resampled
        {48000, 2, 16, false, true, true}, // big-endian, non-interleaved
        {48000, 8, 24},                    // packed 24-bit
        {96000, 2, 32, true, false, true}, // float, non-interleaved, resampled down
        {32000, 1, 32},                    // 32-bit integer mono
        {48000, 2, 64, true, true},        // big-endian double
    };
    for (const PCMLayout& layout : layouts) {
        SCOPED_TRACE(testing::Message() << layout.rate << " Hz " << layout.bits << " bits");
        OfflineGraph graph(pcmFormat(layout));
        ASSERT_TRUE(graph.isRunning());
        // One second of sound, with a different level per channel so that swapped or mixed
        // channels would fail.
        pushSine(graph, layout, 1000, {0.5, 0.25}, int64_t(layout.rate));
        const auto channel0 = renderChannel(graph, 0, 40960);
        // A sine's RMS is its peak over the square root of two: 0.5 gives about -9 dB, and 0.25 on
        // channel 1 about -15 dB.
        EXPECT_NEAR(rmsDb(channel0, 2048), 20 * std::log10(0.5 / std::sqrt(2)), 0.5);
        EXPECT_NEAR(zeroCrossingFrequency(channel0, 48000, 2048), 1000, 2);
        if (layout.channels > 1) {
            // renderChannel kept channel 0 alone, so one more block is pulled; at 48 kHz, 40960 +
            // 512 frames still fit in the second that was pushed.
            graph.offline()->pull(512);
            EXPECT_NEAR(rmsDb(graph.offline()->channel(1)), 20 * std::log10(0.25 / std::sqrt(2)), 0.5);
        }
    }
}

TEST(AudioGraph, MPEGPacketsOnePerSlotDecodeTo48kFloat)
{
    const QString path = scratchDir() + "/tone.mp2";
    bool ok = false;
    // At 384 kbit/s and 48 kHz a packet of 1152 frames lasts 24 ms and takes 1152 bytes, which is
    // why the loop below can cut the stream at fixed steps.
    runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1",
                       "-af", "volume=0.5,pan=stereo|c0=c0|c1=c0", "-c:a", "mp2", "-b:a", "384k", path},
            &ok);
    ASSERT_TRUE(ok);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stream = file.readAll();
    ASSERT_GE(stream.size(), 1152 * 40);

    OfflineGraph graph(mpegFormat(48000, 2));
    for (qsizetype at = 0; at + 1152 <= stream.size(); at += 1152) {
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0] = {2, 1152, const_cast<char*>(stream.constData() + at)};
        graph.newAudioSamples(list, mpegFormat(48000, 2), 1);
    }
    // For MPEG the position counts packets, not frames; a trailing piece shorter than a packet is
    // not pushed.
    EXPECT_EQ(graph.writeSampleLocation(), stream.size() / 1152);
    const auto channel0 = renderChannel(graph, 0, 24576);
    EXPECT_NEAR(zeroCrossingFrequency(channel0, 48000, 4096), 1000, 2);
    // sine's own level is 1/8 of full scale, then halved.
    EXPECT_NEAR(rmsDb(channel0, 4096), 20 * std::log10(0.0625 / std::sqrt(2)), 0.5);
}

TEST(AudioGraph, AReaderTheWriterLappedResumesShortlyBehindTheWriter)
{
    const PCMLayout layout{48000, 2, 16};
    OfflineGraph graph(pcmFormat(layout));
    // More than the ring's 262144 frames ahead of a reader still at 0.
    pushSine(graph, layout, 1000, {0.5}, 300000, 4800);
    std::vector<float> left(512), right(512);
    float* planes[] = {left.data(), right.data()};
    uint32_t flags = 0;
    EXPECT_EQ(graph.render(planes, 512, &flags), 0);
    // The 300000 frames overwrite the oldest 37856, so position 0 is gone. The reader gives one
    // silent block and jumps to 4800 frames, a tenth of a second, behind the writer, at 295200;
    // the next block plays from there.
    EXPECT_EQ(flags, KTMFAudioGraph::kRenderOutputIsSilence);
    EXPECT_EQ(graph.readSampleLocation(), 300000 - 4800);
    EXPECT_EQ(graph.render(planes, 512, &flags), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_NEAR(rmsDb(left, 64), 20 * std::log10(0.5 / std::sqrt(2)), 0.5);
}

} // namespace
