// The preview graph's volume, the metering graph's reads, and the meter ballistics against their
// closed forms, all rendered offline.
#include "AudioTestSupport.h"

#include "foundation/KTVUMeterAudioGraph.h"
#include "foundation/KTVideoSourcePreviewAudioGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace audiotest;
using namespace KTMFMeterBallistics;

namespace {

// The closed forms below use this rate, so it has to match the 48000 written into the layouts.
constexpr double kRate = 48000;

TEST(PreviewAudioGraph, PlaysTheSourceAtTheVolumeAppliedOnceHeldToZeroToOne)
{
    const PCMLayout layout{48000, 8, 16};
    KTVideoSourcePreviewAudioGraph graph(pcmFormat(layout), offlineOpener());
    // Read before another graph is built, because each opened output replaces the remembered one.
    auto* output = lastOffline();
    ASSERT_TRUE(graph.isRunning());
    EXPECT_EQ(graph.previewVolume(), 0.1f);
    EXPECT_EQ(graph.volumeApplications(), 1);
    pushSine(graph, layout, 1000, {0.5}, 4800);
    // The volume starts at 0.1, so a sine of 0.5 comes out at 0.05, about -29 dB RMS. Applied
    // twice it would be 0.005, 20 dB lower. Half of the 4800 pushed frames are left for the second
    // pull.
    output->pull(2400);
    for (uint32_t c = 0; c < 8; ++c)
        EXPECT_NEAR(rmsDb(output->channel(c)), 20 * std::log10(0.05 / std::sqrt(2)), 0.01);

    graph.setPreviewVolume(0.1f);
    // Setting the value already in force does not apply it again.
    EXPECT_EQ(graph.volumeApplications(), 1);
    // NaN leaves the volume as it was and is not counted as an application.
    graph.setPreviewVolume(NAN);
    EXPECT_EQ(graph.previewVolume(), 0.1f);
    graph.setPreviewVolume(7.f);
    EXPECT_EQ(graph.previewVolume(), 1.f);
    graph.setPreviewVolume(-2.f);
    EXPECT_EQ(graph.previewVolume(), 0.f);
    // The first application plus the two real changes, 7 held to 1 and -2 held to 0.
    EXPECT_EQ(graph.volumeApplications(), 3);
    output->pull(2400);
    // Compared with the reading of a zero vector, which only exact silence can equal.
    EXPECT_EQ(rmsDb(output->channel(0)), rmsDb(std::vector<float>(2400, 0.f)));
}

TEST(PreviewAudioGraph, ADeviceWithFewerChannelsPlaysTheFirstOnes)
{
    OfflineAudioOutput* stereo = nullptr;
    // Ignores the channel count the graph asks for and always opens two, like a stereo device
    // under an 8-channel source.
    auto twoChannelDevice = [&stereo](AudioOutputRenderer& renderer, uint32_t, double rate) -> std::unique_ptr<AudioOutput> {
        auto output = std::make_unique<OfflineAudioOutput>(renderer, 2, rate);
        stereo = output.get();
        return output;
    };
    const PCMLayout layout{48000, 8, 16};
    KTVideoSourcePreviewAudioGraph graph(pcmFormat(layout), twoChannelDevice);
    graph.setPreviewVolume(1.f);
    pushSine(graph, layout, 1000, {0.5, 0.25, 0.125}, 4800);
    ASSERT_TRUE(stereo->pull(960));
    // Channel 1 has 0.25 between neighbours of 0.5 and 0.125, so a wrong channel would be 6 dB off
    // and a mix would miss as well.
    EXPECT_NEAR(rmsDb(stereo->channel(1)), 20 * std::log10(0.25 / std::sqrt(2)), 0.01);
}

TEST(MeteringGraph, AnswersNoBeforeSetupAndOneLevelPerChannelInOrderAfter)
{
    auto refused = pcmFormat({48000, 2, 16});
    // Zero channels make the setup fail, and getLevels() must then return false and leave both
    // vectors untouched. Their odd sizes and values would show a write.
    refused.mChannelsPerFrame = 0;
    KTVUMeterAudioGraph notSetUp(refused, offlineOpener());
    std::vector<float> levels{1, 2}, peaks{3};
    EXPECT_FALSE(notSetUp.getLevels(levels, peaks));
    EXPECT_EQ(levels, (std::vector<float>{1, 2}));
    EXPECT_EQ(peaks, (std::vector<float>{3}));

    for (uint32_t channels : {1u, 8u}) {
        const PCMLayout layout{48000, channels, 16};
        KTVUMeterAudioGraph graph(pcmFormat(layout), offlineOpener());
        auto* output = lastOffline();
        ASSERT_TRUE(graph.getLevels(levels, peaks));
        ASSERT_EQ(levels.size(), channels);
        EXPECT_EQ(levels[0], kLevelFloorDb); // nothing rendered yet
        // Each channel is half the one before, about 6 dB lower, so channels out of order cannot
        // pass. With one channel only the first amplitude is used.
        const std::vector<double> amplitude{1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625, 0.0078125};
        pushSine(graph, layout, 1000, amplitude, 96000);
        output->pull(96000);
        EXPECT_EQ(rmsDb(output->channel(0)), rmsDb(std::vector<float>(96000, 0.f))); // never heard
        ASSERT_TRUE(graph.getLevels(levels, peaks));
        ASSERT_EQ(levels.size(), channels);
        ASSERT_EQ(peaks.size(), channels);
        for (uint32_t c = 0; c < channels; ++c) {
            // The level is a mean square: a sine's RMS lies 10 * log10(2) = 3.0103 dB below its
            // peak. Two seconds of tone give the average time to settle.
            EXPECT_NEAR(levels[c], 20 * std::log10(amplitude[c]) - 3.0103, 0.02) << c;
            EXPECT_NEAR(peaks[c], 20 * std::log10(amplitude[c]), 0.01) << c;
        }
    }
}

// The exponentially weighted mean square after n samples of A·sin(φ(k0 + k - 1)), k = 1..n, that
// started from `start`.
double meanSquareAfterSine(double start, double amplitude, double frequency, int64_t k0, int64_t n)
{
    const double alpha = 1 - std::exp(-1 / (kAverageTimeConstantSeconds * kRate));
    const double r = 1 - alpha;
    // Twice the sine's phase step, because sin² x = (1 - cos 2x) / 2 turns the squared sine into a
    // constant and a cosine of double frequency.
    const double phi = 2 * (2 * M_PI * frequency / kRate);
    const std::complex<double> q = r * std::polar(1.0, -phi);
    // The weighted cosines form a geometric series with ratio q, newest sample first, so its sum
    // needs no loop over n.
    const std::complex<double> sum =
        std::polar(1.0, phi * double(k0 + n - 1)) * (1.0 - std::pow(q, double(n))) / (1.0 - q);
    const double a2 = amplitude * amplitude / 2;
    // What is left of the start, plus the rise towards A² / 2, minus the ripple. For start 0, k0 =
    // 0 and n = 1 the sum is 1 and the result 0, as it must be for a first sample of sin 0.
    return std::pow(r, double(n)) * start + a2 * (1 - std::pow(r, double(n))) - alpha * a2 * sum.real();
}

double db10(double meanSquare)
{
    // Zero gives minus infinity, which the floor replaces as the meter does.
    return std::max(double(kLevelFloorDb), 10 * std::log10(meanSquare));
}

struct Reading {
    float level, peak;
};

// Renders `samples` (mono 16-bit) through a metering graph and reads after each of `at` samples.
std::vector<Reading> meter(const std::vector<int16_t>& samples, const std::vector<int64_t>& at)
{
    const auto format = pcmFormat({48000, 1, 16});
    KTVUMeterAudioGraph graph(format, offlineOpener());
    auto* output = lastOffline();
    // Everything is pushed before the first pull, so each reading depends only on how many samples
    // were pulled.
    for (size_t i = 0; i < samples.size(); i += 4096) {
        const auto n = uint32_t(std::min<size_t>(4096, samples.size() - i));
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0] = {1, n * 2, const_cast<int16_t*>(samples.data() + i)};
        graph.newAudioSamples(list, format, 1);
    }
    std::vector<Reading> readings;
    int64_t rendered = 0;
    for (int64_t target : at) {
        // `at` must not decrease, since rendering cannot go back. Pulls are cut to land exactly on
        // the target: from 4807 to 9600 they are 4096 and 697.
        while (rendered < target) {
            const auto n = uint32_t(std::min<int64_t>(4096, target - rendered));
            output->pull(n);
            rendered += n;
        }
        std::vector<float> levels, peaks;
        graph.getLevels(levels, peaks);
        // at() throws if getLevels() left the vectors empty, where [] would read out of range.
        readings.push_back({levels.at(0), peaks.at(0)});
    }
    return readings;
}

std::vector<int16_t> toneSamples(double amplitude, int64_t n, int64_t first = 0)
{
    std::vector<int16_t> out(static_cast<size_t>(n));
    // An amplitude of 1.0 would reach 32768, one more than 16 bits can hold, so it is capped at
    // 32767. The test's fullScale is that same 32767 / 32768.
    for (int64_t i = 0; i < n; ++i)
        out[size_t(i)] = int16_t(std::lround(std::min(amplitude * 32768, 32767.0) *
                                             std::sin(2 * M_PI * 1000 * double(first + i) / kRate)));
    return out;
}

TEST(MeterBallistics, OfflineReadingsMatchTheClosedForms)
{
    const double fullScale = 32767.0 / 32768.0;
    const double peakDbPerSample = kPeakFallDbPerSecond / kRate;
    {
        SCOPED_TRACE("silence to a full-scale sine");
        auto samples = std::vector<int16_t>(4800, 0);
        const auto tone = toneSamples(1.0, 96000);
        samples.insert(samples.end(), tone.begin(), tone.end());
        // The tone starts after 4800 samples of silence, so what follows the 4800 in each entry is
        // the number of tone samples heard.
        const std::vector<int64_t> at{4800, 4800 + 7, 4800 + 4800, 4800 + 14400, 4800 + 48000};
        const auto r = meter(samples, at);
        EXPECT_EQ(r[0].level, kLevelFloorDb);
        EXPECT_EQ(r[0].peak, kLevelFloorDb);
        for (size_t i = 1; i < at.size(); ++i)
            EXPECT_NEAR(r[i].level, db10(meanSquareAfterSine(0, fullScale, 1000, 0, at[i] - 4800)), 0.01) << i;
        // The seventh tone sample has index 6 of a 48-sample period, 45 degrees, and is the
        // highest so far: 0.707 of full scale, about -3 dB.
        EXPECT_NEAR(r[1].peak, 20 * std::log10(fullScale * std::sin(2 * M_PI * 6 / 48)), 0.01);
        EXPECT_NEAR(r[4].peak, 20 * std::log10(fullScale), 0.01);
    }
    {
        SCOPED_TRACE("a sine to silence");
        auto samples = toneSamples(0.5, 48000);
        samples.resize(48000 + 96000, 0);
        const std::vector<int64_t> at{48000 + 4800, 48000 + 24000};
        const auto r = meter(samples, at);
        const double atEnd = meanSquareAfterSine(0, 0.5, 1000, 0, 48000);
        const double r1 = std::exp(-1 / (kAverageTimeConstantSeconds * kRate));
        // Each silent sample multiplies the mean square by r1, so after 4800 of them r1^4800 of it
        // is left.
        EXPECT_NEAR(r[0].level, db10(atEnd * std::pow(r1, 4800)), 0.01);
        EXPECT_NEAR(r[1].level, db10(atEnd * std::pow(r1, 24000)), 0.01);
        EXPECT_NEAR(r[0].peak, 20 * std::log10(0.5), 0.01); // still held
    }
    {
        SCOPED_TRACE("a one-sample click: held one second, then falling");
        std::vector<int16_t> samples(1000 + 1 + 96000, 0);
        samples[1000] = 16384;
        const int64_t hold = int64_t(kPeakHoldSeconds * kRate);
        const int64_t click = 1001; // samples up to and including the click
        // Readings at the click, within the hold, at its last sample, one sample later, and then
        // well into the fall.
        const std::vector<int64_t> at{click, click + 4800, click + hold, click + hold + 1, click + hold + 4800,
                                      click + hold + 48000};
        const auto r = meter(samples, at);
        const double clickDb = 20 * std::log10(0.5);
        EXPECT_NEAR(r[0].peak, clickDb, 1e-5);
        EXPECT_EQ(r[2].peak, r[0].peak); // the last held sample
        EXPECT_LT(r[3].peak, r[0].peak); // the first falling one
        // One sample past the hold the peak has dropped by exactly one sample's share of the fall
        // rate.
        EXPECT_NEAR(r[3].peak, clickDb - peakDbPerSample, 1e-4);
        EXPECT_NEAR(r[4].peak, clickDb - 4800 * peakDbPerSample, 0.01);
        // 48000 falling samples are one second. The rate is written out as 20 / 1.7, about 11.8
        // dB, so this line also checks the constant the others use.
        EXPECT_NEAR(r[5].peak, clickDb - 20.0 / 1.7, 0.01);
        const double alpha = 1 - std::exp(-1 / (kAverageTimeConstantSeconds * kRate));
        // The click is 16384 / 32768 = 0.5, or 0.25 squared, and a single sample enters the
        // average with weight alpha.
        EXPECT_NEAR(r[0].level, db10(alpha * 0.25), 0.01);
        EXPECT_NEAR(r[1].level, db10(alpha * 0.25 * std::pow(1 - alpha, 4800)), 0.01);
    }
    {
        SCOPED_TRACE("-32768 is full scale");
        std::vector<int16_t> samples(100, 0);
        samples[50] = -32768;
        const auto r = meter(samples, {100});
        // Exactly 0 dB means division by 32768; dividing by 32767 would come out slightly above
        // it.
        EXPECT_EQ(r[0].peak, 0.f);
    }
}

} // namespace

namespace {

// Eight channels made by FFmpeg, decoded to 16-bit, metered as the meters would poll them; FFmpeg's
// astats reads the same file independently.
struct Measured {
    // In dB, one entry per channel in channel order.
    std::vector<double> rms, peak;
};

Measured astats(const QString& path)
{
    QByteArray errors;
    bool ok = false;
    // astats reports through ffmpeg's log, so the figures are read from stderr and the log level
    // has to be info. Without measure_overall=none an overall section would follow the channels
    // and add entries that belong to none.
    runTool("ffmpeg", {"-v", "info", "-nostats", "-i", path, "-af", "astats=measure_overall=none", "-f", "null", "-"},
            &ok, &errors);
    Measured m;
    for (const QByteArray& line : errors.split('\n')) {
        if (line.contains("RMS level dB:"))
            m.rms.push_back(line.split(':').last().trimmed().toDouble());
        else if (line.contains("Peak level dB:"))
            m.peak.push_back(line.split(':').last().trimmed().toDouble());
    }
    return m;
}

// Pushes and pulls the file 0.1 s at a time. Peaks are the highest over the whole file, as in
// astats; levels are averaged only over polls that start at frame `steadyFrom` or later, once the
// meter has settled.
Measured meterFile(const QString& path, int64_t steadyFrom)
{
    bool ok = false;
    const QByteArray raw = runTool("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"}, &ok);
    const auto format = pcmFormat({48000, 8, 16});
    KTVUMeterAudioGraph graph(format, offlineOpener());
    auto* output = lastOffline();
    Measured m{std::vector<double>(8, 0), std::vector<double>(8, -200)};
    int polls = 0;
    // 8 channels of 2 bytes make 16 bytes per frame. A remainder shorter than one poll is not
    // metered.
    const qsizetype block = 4800 * 16; // one 0.1 s poll
    for (qsizetype at = 0; at + block <= raw.size(); at += block) {
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0] = {8, uint32_t(block), const_cast<char*>(raw.constData() + at)};
        graph.newAudioSamples(list, format, 1);
        output->pull(4800);
        std::vector<float> levels, peaks;
        graph.getLevels(levels, peaks);
        for (size_t c = 0; c < 8; ++c)
            m.peak[c] = std::max(m.peak[c], double(peaks[c]));
        // The byte offset over 16 is the frame: with 96000, a 3 s file of 30 polls is averaged
        // over its last 10.
        if (at / 16 >= steadyFrom) {
            for (size_t c = 0; c < 8; ++c)
                m.rms[c] += levels[c];
            ++polls;
        }
    }
    for (double& level : m.rms)
        level /= std::max(polls, 1);
    return m;
}

TEST(MeteringGraph, AgreesWithAstatsOnFFmpegMadeFiles)
{
    QStringList sines;
    const double amplitudes[] = {0.9, 0.5, 0.25, 0.1, 0.05, 0.02, 0.01, 0.005};
    for (int c = 0; c < 8; ++c)
        sines << QString("%1*sin(2*PI*%2*t)").arg(amplitudes[c]).arg(440 + 110 * c);
    const QString sinePath = scratchDir() + "/sines8.wav";
    bool ok = false;
    runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       "aevalsrc=exprs=" + sines.join('|') + ":s=48000:d=3", "-c:a", "pcm_s16le", sinePath},
            &ok);
    ASSERT_TRUE(ok);
    const auto reference = astats(sinePath);
    ASSERT_EQ(reference.rms.size(), 8u);
    const auto sineLevels = meterFile(sinePath, 96000);
    for (size_t c = 0; c < 8; ++c)
        EXPECT_NEAR(sineLevels.rms[c], reference.rms[c], 0.1) << "channel " << c;

    QString graph;
    // Each channel has its own seed, so no two carry the same noise. Its label [n0] to [n7] is
    // listed again below to feed amerge in channel order.
    for (int c = 0; c < 8; ++c)
        graph += QString("anoisesrc=color=pink:seed=%1:amplitude=%2:r=48000:d=3[n%3];").arg(c + 1).arg(amplitudes[c]).arg(c);
    for (int c = 0; c < 8; ++c)
        graph += QString("[n%1]").arg(c);
    graph += "amerge=inputs=8";
    const QString noisePath = scratchDir() + "/pink8.wav";
    runTool("ffmpeg", {"-v", "error", "-y", "-filter_complex", graph, "-c:a", "pcm_s16le", noisePath}, &ok);
    ASSERT_TRUE(ok);
    const auto noiseReference = astats(noisePath);
    ASSERT_EQ(noiseReference.peak.size(), 8u);
    const auto noiseLevels = meterFile(noisePath, 96000);
    // Only peaks are compared for noise, because its running level wanders around the whole-file
    // RMS. The peak hold outlasts a 0.1 s poll, so no peak is lost between reads.
    for (size_t c = 0; c < 8; ++c)
        EXPECT_NEAR(noiseLevels.peak[c], noiseReference.peak[c], 0.01) << "channel " << c;
}

} // namespace
