// The luma waveform (trace plus both envelopes, as the waveform scope registers them, with its
// envelope pre-fill) through the processing engine at 1920x1080 in every pixel format the engine
// reads, on 1, 2 and 4 slices, beside FFmpeg's waveform filter (libavfilter, column mode, lowpass,
// first component) at the same thread count and a memcpy of the frame. Then the waveform and
// vectorscope traces together (Weighted, no envelopes, as FFmpeg's filters draw none) against
// FFmpeg's waveform and vectorscope filters: the goal is at most a third of their sum. Prints the
// ratios (of the medians of five interleaved repetitions, as initializeRepeated runs them, and of
// the fastest repetitions) and the load average they were measured at.
//
// FFmpeg's filters do not read the packed formats: they get a planar picture of the same depth
// (yuv422p, yuv422p10le or gbrp), filled once before timing.

#include "ScopeBenchSupport.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "scopes/ScopeKernelOutput.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace scopebench;
namespace SKO = ScopeKernelOutput;

const int kSlices[] = {1, 2, 4};

// What the waveform scope does before each frame: fills the minimum envelope, zeroes the maximum.
class EnvelopeFill : public KTProcessingEngineOutputDelegate {
public:
    KTProcessingEngineOutput* minimum = nullptr;
    void preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t, const KTMFVideoDescription&) override
    {
        auto* words = reinterpret_cast<uint32_t*>(ptr);
        std::fill(words, words + output.width(), &output == minimum ? 2147483647u : 0u);
    }
};

void waveform(benchmark::State& state, Format f, int slices)
{
    static char identity;
    KTProcessingEngine engine(reinterpret_cast<VideoSource*>(&identity));
    engine.setConcurrentThreadCount(uint32_t(slices));
    const uint32_t levels = levelsOf(f);
    EnvelopeFill fill;
    SKO::Shape trace{levels, kWidth, KTProcessingEngineOutput::FormatBytes, levels, 1, SKO::kPerColumn, true};
    SKO::Shape envelope{kWidth, 1, KTProcessingEngineOutput::FormatUnsigned32, levels, 1, SKO::kPerColumn, false};
    auto weighted = SKO::make(trace, nullptr), minimum = SKO::make(envelope, &fill), maximum = SKO::make(envelope, &fill);
    fill.minimum = minimum.get();
    engine.addKernelNamed("WaveformWeighted", weighted);
    engine.addKernelNamed("WaveformMinEnvelope", minimum);
    engine.addKernelNamed("WaveformMaxEnvelope", maximum);
    timeEngineFrames(state, engine, f);
    engine.deleteKernelsWithDelegate(&fill);
}

// The waveform's and the vectorscope's Weighted traces in one engine, as the two scopes open side
// by side register them.
void waveformAndVectorscope(benchmark::State& state, Format f, int slices)
{
    static char identity;
    KTProcessingEngine engine(reinterpret_cast<VideoSource*>(&identity));
    engine.setConcurrentThreadCount(uint32_t(slices));
    const uint32_t levels = levelsOf(f);
    auto trace = SKO::make({levels, kWidth, KTProcessingEngineOutput::FormatBytes, levels, 1, SKO::kPerColumn, true},
                           nullptr);
    auto plane = SKO::make({levels, levels, KTProcessingEngineOutput::FormatBytes, levels, 1, uint32_t(slices), false},
                           nullptr);
    engine.addKernelNamed("WaveformWeighted", trace);
    engine.addKernelNamed("VectorscopeWeighted", plane);
    timeEngineFrames(state, engine, f);
    engine.deleteKernelsWithDelegate(nullptr);
}

void copyFrame(benchmark::State& state, Format f)
{
    const auto source = noise(rowBytesFor(f) * kHeight);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

void ffmpegWaveform(benchmark::State& state, Format f, int threads)
{
    ffmpegFilter(state, f.planar, kFFmpegWaveform, threads);
}

void ffmpegVectorscope(benchmark::State& state, Format f, int threads)
{
    ffmpegFilter(state, f.planar, kFFmpegVectorscope, threads);
}

} // namespace

int main(int argc, char** argv)
{
    for (const Format& f : formats()) {
        for (int slices : kSlices) {
            benchmark::RegisterBenchmark(caseName("Waveform", f, slices).c_str(), waveform, f, slices)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(caseName("FFmpeg", f, slices).c_str(), ffmpegWaveform, f, slices)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(caseName("WaveformVectorscope", f, slices).c_str(), waveformAndVectorscope, f,
                                         slices)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(caseName("FFmpegVectorscope", f, slices).c_str(), ffmpegVectorscope, f, slices)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
        benchmark::RegisterBenchmark(caseName("Memcpy", f).c_str(), copyFrame, f)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    scopebench::initializeRepeated(argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto time = [&](const std::string& name) { return reporter.time(name); };
    std::printf("\n1920x1080 waveform   %10s %10s %10s %10s %10s\n", "ours ms", "ffmpeg ms", "memcpy ms", "/ ffmpeg",
                "x memcpy");
    for (const Format& f : formats())
        for (int slices : kSlices) {
            const double ours = time(caseName("Waveform", f, slices)), theirs = time(caseName("FFmpeg", f, slices)),
                         copy = time(caseName("Memcpy", f));
            if (ours == 0)
                continue;
            std::printf("%-20s %10.3f %10.3f %10.3f %10.3f %10.2f\n", caseName("", f, slices).c_str() + 1, ours, theirs,
                        copy, theirs > 0 ? ours / theirs : 0, copy > 0 ? ours / copy : 0);
        }
    // Beside the ratio of the medians, the ratio of the fastest repetitions: this machine's speed
    // swings between states for seconds at a time, and the fastest repetition of each case is the
    // one measured in the fast state.
    std::printf("\n1920x1080 waveform + vectorscope  %10s %10s %10s %12s (goal: at most 0.333)\n", "ours ms",
                "ffmpeg ms", "/ ffmpeg", "best / best");
    auto fastest = [&](const std::string& name) { return reporter.range(name).first; };
    for (const Format& f : formats())
        for (int slices : kSlices) {
            const std::string ours = caseName("WaveformVectorscope", f, slices), waveform = caseName("FFmpeg", f, slices),
                              vectorscope = caseName("FFmpegVectorscope", f, slices);
            const double median = time(ours), theirs = time(waveform) + time(vectorscope),
                         bestTheirs = fastest(waveform) + fastest(vectorscope);
            if (median == 0)
                continue;
            std::printf("%-33s %10.3f %10.3f %10.3f %12.3f\n", caseName("", f, slices).c_str() + 1, median, theirs,
                        theirs > 0 ? median / theirs : 0, bestTheirs > 0 ? fastest(ours) / bestTheirs : 0);
        }
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("\nload average %.2f %.2f %.2f on %ld CPUs (figures on a busy machine are not comparable)\n",
                    load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
