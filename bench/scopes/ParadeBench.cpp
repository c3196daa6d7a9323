// The YCbCr parade and RGB parade (three Weighted traces each, as the parades register them) and the
// channel plot (Cb against Cr) through the processing engine at 1920x1080, on 1 and 4 slices, beside
// FFmpeg's filters doing the same counting at the same thread count: the waveform filter in parade
// display over all three planes, and the vectorscope over Cb and Cr. Prints the ratios (medians of five
// interleaved repetitions, as initializeRepeated runs them) and the load average they were measured at.
//
// FFmpeg's filters do not read the packed formats: they get a planar picture of the same depth,
// filled once before timing.

#include "ScopeBenchSupport.h"
#include "support/LoadAverage.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "scopes/ScopeKernelOutput.h"

#include <cstdio>

namespace {

using namespace scopebench;
namespace SKO = ScopeKernelOutput;

const char* const kFormatNames[] = {"2vuy", "v210", "v408", "BGRA", "r210"};
const int kSlices[] = {1, 4};

enum class Scope { YCbCrParade, RGBParade, ChannelPlot };
const char* scopeName(Scope s)
{
    return s == Scope::YCbCrParade ? "YCbCrParade" : s == Scope::RGBParade ? "RGBParade" : "ChannelPlot";
}

void ours(benchmark::State& state, Format f, int slices, Scope scope)
{
    static char identity;
    KTProcessingEngine engine(reinterpret_cast<VideoSource*>(&identity));
    engine.setConcurrentThreadCount(uint32_t(slices));
    const uint32_t levels = levelsOf(f);
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> outputs;
    if (scope == Scope::ChannelPlot) {
        auto plot = SKO::make({2 * levels, 2 * levels, KTProcessingEngineOutput::FormatBytes, levels, 1, uint32_t(slices), false},
                              nullptr);
        plot->setProperty(OVXSelectProp, 2);
        plot->setProperty(OVYSelectProp, 3);
        engine.addKernelNamed("ChannelPlotWeighted", plot);
        outputs.push_back(plot);
    } else {
        const char* const yuv[] = {"YCbCrParadeWeightedYpass", "YCbCrParadeWeightedUpass", "YCbCrParadeWeightedVpass"};
        const char* const rgb[] = {"RGBParadeWeightedRpass", "RGBParadeWeightedGpass", "RGBParadeWeightedBpass"};
        for (int c = 0; c < 3; ++c) {
            auto trace = SKO::make({levels, kWidth, KTProcessingEngineOutput::FormatBytes, levels, 1, SKO::kPerColumn, true},
                                   nullptr);
            engine.addKernelNamed(scope == Scope::YCbCrParade ? yuv[c] : rgb[c], trace);
            outputs.push_back(trace);
        }
    }
    timeEngineFrames(state, engine, f);
    engine.deleteKernelsWithDelegate(nullptr);
}

void theirs(benchmark::State& state, Format f, int threads, Scope scope)
{
    ffmpegFilter(state, f.planar, scope == Scope::ChannelPlot ? kFFmpegVectorscope : kFFmpegParade, threads);
}

std::string name(const char* who, Scope scope, const Format& f, int slices)
{
    return caseName((std::string(who) + scopeName(scope)).c_str(), f, slices);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Format> chosen;
    for (const Format& f : formats())
        for (const char* n : kFormatNames)
            if (std::string(f.name) == n)
                chosen.push_back(f);
    for (const Format& f : chosen)
        for (Scope scope : {Scope::YCbCrParade, Scope::RGBParade, Scope::ChannelPlot})
            for (int slices : kSlices) {
                benchmark::RegisterBenchmark(name("Ours", scope, f, slices).c_str(), ours, f, slices, scope)
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
                benchmark::RegisterBenchmark(name("FFmpeg", scope, f, slices).c_str(), theirs, f, slices, scope)
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
            }
    initializeRepeated(argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n1920x1080                    %10s %10s %10s\n", "ours ms", "ffmpeg ms", "/ ffmpeg");
    for (const Format& f : chosen)
        for (Scope scope : {Scope::YCbCrParade, Scope::RGBParade, Scope::ChannelPlot})
            for (int slices : kSlices) {
                const double o = reporter.time(name("Ours", scope, f, slices)),
                             t = reporter.time(name("FFmpeg", scope, f, slices));
                if (o == 0)
                    continue;
                std::printf("%-28s %10.3f %10.3f %10.3f\n", caseName(scopeName(scope), f, slices).c_str(), o, t,
                            t > 0 ? o / t : 0);
            }
    orvane::bench::printLoadAverage();
    return 0;
}
