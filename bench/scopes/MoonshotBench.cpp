// UHD 'v210' (3840 x 2160) through the scopes a grading session keeps open at once, at S = 1 on two
// slices, as the scopes run them (their kernel sets: outputs, histogram sums, the hand-over of each
// trace, and with envelopes their pre-fills and smoothing): the luma waveform, the vectorscope, the
// YCbCr parade and the luma histogram at their defaults (no envelopes), each alone (its share) and
// all together, and again with the envelopes on; beside FFmpeg's waveform, vectorscope, parade and
// histogram filters on the same picture as yuv422p10le at two threads, and a memcpy of the frame.
// The goal is a frame of 59.94p: 16.7 ms for all of ours.
//
// Three pictures. Noise over every 10-bit code spreads the counts over the most memory: every trace
// level and vectorscope cell is as likely as any other, so the vectorscope's megabyte a slice is hit
// at random. Two pictures FFmpeg renders, its mandelbrot as it is ("Smooth/") and under heavy grain
// ("Grain/"), keep their levels together as camera pictures do: neighbouring columns count the same
// or nearby levels, which is where trace rows of a power of two bytes were slowest (all four scopes
// took the smooth one twice as long as the noise; see ScopeKernelOutput::rowBytes). All four scopes
// together and FFmpeg's four filters run on each.
//
// Each case runs five times, the repetitions of all cases interleaved in a random order
// (initializeRepeated; --benchmark_repetitions overrides the count); the tables give the median and
// the range. Beside the wall time: the CPU time of the whole process (both slices and the caller)
// and how the frame's wall time splits into the engine's phases: the owners' pre-processing, the
// slices' kernels, the merges of the slices' partial results and the owners' post-processing (the
// hand-over of each trace, as an upload into a texture's cache buffer copies it).
//
// Run it on two cores to match the goal: taskset -c 2,3 bench_scopes_moonshot. It prints how many
// CPUs it may use and the load average beside the ratios.

#include "engine/KTProcessingEngine.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFPixelPacking.h"
#include "foundation/KTMFVideoDescription.h"
#include "scopes/ChromaPlaneKernelSet.h"
#include "scopes/HistogramKernelSet.h"
#include "scopes/ScopeKernelSet.h"
#include "scopes/WaveformKernelSet.h"

#include "ScopeBenchSupport.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3840, kHeight = 2160, kSlices = 2;
constexpr size_t kRowBytes = size_t((kWidth + 47) / 48) * 128;

const std::vector<uint8_t>& frame()
{
    // Noise in the 10-bit fields of every 32-bit word ('v210' leaves the top two bits zero).
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kRowBytes * kHeight);
        std::mt19937 random(4242);
        for (size_t i = 0; i + 3 < b.size(); i += 4) {
            const uint32_t w = random() & 0x3fffffffu;
            std::memcpy(&b[i], &w, 4);
        }
        return b;
    }();
    return bytes;
}

enum Picture { NoisePicture, SmoothPicture, GrainPicture };
const char* const kPicturePrefix[] = {"", "Smooth/", "Grain/"};
const char* const kPictureSource[] = {nullptr, "mandelbrot=s=3840x2160", "mandelbrot=s=3840x2160,noise=alls=40:allf=t"};

// FFmpeg's rendering of a picture as yuv422p10le (null for the noise, or when it cannot render it).
const AVFrame* renderedPlanar(int picture)
{
    static const AVFrame* const pictures[] = {
        nullptr, scopebench::renderedFrame(kPictureSource[SmoothPicture], AV_PIX_FMT_YUV422P10LE),
        scopebench::renderedFrame(kPictureSource[GrainPicture], AV_PIX_FMT_YUV422P10LE)};
    return pictures[picture];
}

// A picture as 'v210' (empty when FFmpeg could not render it).
const std::vector<uint8_t>& pictureFrame(int picture)
{
    if (picture == NoisePicture)
        return frame();
    static std::vector<uint8_t> bytes[3];
    static std::once_flag packed[3];
    std::call_once(packed[picture], [picture] {
        if (const AVFrame* p = renderedPlanar(picture)) {
            bytes[picture].resize(kRowBytes * kHeight);
            const uint8_t* const planes[] = {p->data[0], p->data[1], p->data[2]};
            const int strides[] = {p->linesize[0], p->linesize[1], p->linesize[2]};
            KTMFPixelPacking::yuv422p10ToV210(planes, strides, kWidth, kHeight, bytes[picture].data(), int(kRowBytes));
        }
    });
    return bytes[picture];
}

std::shared_ptr<KTMFVideoDescription> description()
{
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setCodec(FourCC("v210"));
    d->setWidth(kWidth);
    d->setHeight(kHeight);
    d->setRowBytes(uint32_t(kRowBytes));
    d->setColorSpace(KTMFVideoDescription::ColorSpaceRec709);
    return d;
}

// Copies each finished trace, as an upload into a texture's cache buffer does.
struct CopyingSink : WaveformKernelSet::TraceSink, ChromaPlaneKernelSet::TraceSink, ScopeKernelSet::Sink {
    std::vector<uint8_t> copy;
    void traceReady(const uint8_t* data, uint32_t, uint32_t rowBytes, uint32_t rows) override
    {
        keep(data, size_t(rowBytes) * rows);
    }
    void traceReady(int32_t, const uint8_t* data, uint32_t, uint32_t rowBytes, uint32_t rows) override
    {
        keep(data, size_t(rowBytes) * rows);
    }
    void traceReady(size_t, const uint8_t* plane, uint32_t levels, uint32_t cellBytes) override
    {
        keep(plane, size_t(levels) * levels * cellBytes);
    }
    void keep(const uint8_t* data, size_t n)
    {
        if (copy.size() < n)
            copy.resize(n);
        std::memcpy(copy.data(), data, n);
    }
};

enum Scopes {
    WaveformScope = 1,
    VectorscopeScope = 2,
    ParadeScope = 4,
    HistogramScope = 8,
    AllScopes = 15,
    Envelopes = 16
};

// A case: the scopes it runs and the picture.
constexpr int withPicture(int scopes, Picture picture)
{
    return scopes | (int(picture) << 8);
}

// The YCbCr parade's plan (as ParadePaletteContent makes it): three Weighted traces, one a
// component, and with envelopes the minimum and maximum of each.
ScopeKernelSet::Plan paradePlan(bool envelopes)
{
    const char* const traces[] = {"YCbCrParadeWeightedYpass", "YCbCrParadeWeightedUpass", "YCbCrParadeWeightedVpass"};
    const char* const minima[] = {"YCbCrParadeMinEnvelopeYpass", "YCbCrParadeMinEnvelopeUpass",
                                  "YCbCrParadeMinEnvelopeVpass"};
    const char* const maxima[] = {"YCbCrParadeMaxEnvelopeYpass", "YCbCrParadeMaxEnvelopeUpass",
                                  "YCbCrParadeMaxEnvelopeVpass"};
    ScopeKernelSet::Plan p;
    p.levels = 1024;
    p.sampling = 1;
    p.columns = kWidth;
    for (int c = 0; c < 3; ++c) {
        ScopeKernelSet::Output trace;
        trace.kernel = traces[c];
        trace.component = c;
        trace.width = p.levels;
        trace.height = kWidth;
        trace.transposed = true;
        trace.perColumn = true;
        p.add(trace);
    }
    if (envelopes)
        for (int c = 0; c < 3; ++c)
            for (auto role : {ScopeKernelSet::Role::MinEnvelope, ScopeKernelSet::Role::MaxEnvelope}) {
                ScopeKernelSet::Output e;
                e.kernel = role == ScopeKernelSet::Role::MinEnvelope ? minima[c] : maxima[c];
                e.role = role;
                e.component = c;
                e.width = kWidth;
                e.height = 1;
                e.format = KTProcessingEngineOutput::FormatUnsigned32;
                e.perColumn = true;
                p.add(e);
            }
    return p;
}

void ours(benchmark::State& state, int scopes)
{
    static char identity;
    auto engine = std::make_shared<KTProcessingEngine>(reinterpret_cast<VideoSource*>(&identity));
    engine->setConcurrentThreadCount(kSlices);
    CopyingSink sink;
    WaveformKernelSet waveform(&sink);
    ChromaPlaneKernelSet vectorscope(ChromaPlaneKernelSet::vectorscopeBands(), &sink);
    HistogramKernelSet histogram({"LumaHistogram"}, false);
    ScopeKernelSet parade(&sink, 3);
    const bool envelopes = (scopes & Envelopes) != 0;
    const ScopeKernelSet::Plan plan = paradePlan(envelopes);
    waveform.setSettings({WaveformKernelSet::Weighted, WaveformKernelSet::Luma, 1, envelopes});
    vectorscope.setSettings({ChromaPlaneKernelSet::Weighted, 1, envelopes, 0, 0});
    histogram.setSettings({1, 0, HistogramKernelSet::Linear});
    const auto described = description();
    const KTMFVideoDescription& d = *described;
    const auto& bytes = pictureFrame(scopes >> 8);
    if (bytes.empty()) {
        state.SkipWithError("FFmpeg could not render the picture");
        return;
    }
    auto run = [&] {
        if (scopes & WaveformScope)
            waveform.newSourceFormat(engine, d);
        if (scopes & VectorscopeScope)
            vectorscope.newSourceFormat(engine, d);
        if (scopes & ParadeScope)
            parade.newSourceFormat(engine, plan);
        if (scopes & HistogramScope)
            histogram.newSourceFormat(engine, d);
        engine->runOneFrame(bytes.data(), bytes.size(), d);
    };
    run(); // compiles
    if (!engine->hasProgram()) {
        state.SkipWithError("no program");
        return;
    }
    KTProcessingEngine::FrameTimes sum;
    for (auto _ : state) {
        run();
        const KTProcessingEngine::FrameTimes t = engine->lastFrameTimes();
        sum.preProcess += t.preProcess;
        sum.slices += t.slices;
        sum.merge += t.merge;
        sum.postProcess += t.postProcess;
    }
    using benchmark::Counter;
    state.counters["pre_ms"] = Counter(sum.preProcess, Counter::kAvgIterations);
    state.counters["kernels_ms"] = Counter(sum.slices, Counter::kAvgIterations);
    state.counters["merge_ms"] = Counter(sum.merge, Counter::kAvgIterations);
    state.counters["post_ms"] = Counter(sum.postProcess, Counter::kAvgIterations);
    waveform.close();
    vectorscope.close();
    histogram.close();
    parade.close();
}

void ffmpeg(benchmark::State& state, const char* filter, int picture)
{
    if (picture != NoisePicture && !renderedPlanar(picture)) {
        state.SkipWithError("FFmpeg could not render the picture");
        return;
    }
    scopebench::ffmpegFilter(state, AV_PIX_FMT_YUV422P10LE, filter, kSlices, kWidth, kHeight, renderedPlanar(picture));
}

void copyFrame(benchmark::State& state)
{
    const auto& source = frame();
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

const char* const kFFmpegHistogram = "histogram=levels_mode=linear:display_mode=overlay:components=1";

} // namespace

int main(int argc, char** argv)
{
    const std::pair<std::string, int> phases[] = {{"Ours/Waveform", WaveformScope},
                                                  {"Ours/Vectorscope", VectorscopeScope},
                                                  {"Ours/YCbCrParade", ParadeScope},
                                                  {"Ours/LumaHistogram", HistogramScope},
                                                  {"Ours/All", AllScopes},
                                                  {"Ours/WaveformWithEnvelopes", WaveformScope | Envelopes},
                                                  {"Ours/VectorscopeWithEnvelopes", VectorscopeScope | Envelopes},
                                                  {"Ours/YCbCrParadeWithEnvelopes", ParadeScope | Envelopes},
                                                  {"Ours/AllWithEnvelopes", AllScopes | Envelopes},
                                                  {"Smooth/Ours/All", withPicture(AllScopes, SmoothPicture)},
                                                  {"Smooth/Ours/AllWithEnvelopes", withPicture(AllScopes | Envelopes, SmoothPicture)},
                                                  {"Grain/Ours/All", withPicture(AllScopes, GrainPicture)},
                                                  {"Grain/Ours/AllWithEnvelopes", withPicture(AllScopes | Envelopes, GrainPicture)}};
    for (const auto& [name, scopes] : phases)
        benchmark::RegisterBenchmark(name.c_str(), ours, scopes)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
    const std::pair<const char*, const char*> filters[] = {
        {"FFmpeg/Waveform", scopebench::kFFmpegWaveform},
        {"FFmpeg/Vectorscope", scopebench::kFFmpegVectorscope},
        {"FFmpeg/Parade", scopebench::kFFmpegParade},
        {"FFmpeg/Histogram", kFFmpegHistogram}};
    for (int picture : {NoisePicture, SmoothPicture, GrainPicture})
        for (auto [name, filter] : filters)
            benchmark::RegisterBenchmark((kPicturePrefix[picture] + std::string(name)).c_str(), ffmpeg, filter, picture)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("Memcpy", copyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
    scopebench::initializeRepeated(argc, argv);
    scopebench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto time = [&](const std::string& name) { return reporter.time(name); };
    auto counter = [&](const std::string& name, const char* c) { return reporter.counter(name, c); };
    const double copy = time("Memcpy");
    std::printf("\nUHD v210, S = 1, %d slices (median of the repetitions; phases: median ms of a frame)\n", kSlices);
    std::printf("%-30s %8s %15s %8s %6s %8s | %7s %8s %7s %7s\n", "", "ms", "range", "cpu ms", "share", "x memcpy",
                "pre", "kernels", "merge", "post");
    for (const auto& [name, scopes] : phases) {
        const double t = time(name);
        const std::string prefix = kPicturePrefix[scopes >> 8];
        const double whole = time(prefix + ((scopes & Envelopes) ? "Ours/AllWithEnvelopes" : "Ours/All"));
        const auto [low, high] = reporter.range(name);
        std::printf("%-30s %8.2f %7.2f-%-7.2f %8.2f %5.0f%% %8.2f | %7.2f %8.2f %7.2f %7.2f\n", name.c_str(), t, low, high,
                    counter(name, "cpu"), whole > 0 ? 100 * t / whole : 0, copy > 0 ? t / copy : 0,
                    counter(name, "pre_ms"), counter(name, "kernels_ms"), counter(name, "merge_ms"),
                    counter(name, "post_ms"));
    }
    double theirs[3] = {};
    for (int picture : {NoisePicture, SmoothPicture, GrainPicture})
        for (auto [filterName, filter] : filters) {
            const std::string name = kPicturePrefix[picture] + std::string(filterName);
            const double t = time(name);
            const auto [low, high] = reporter.range(name);
            theirs[picture] += t;
            std::printf("%-30s %8.2f %7.2f-%-7.2f %8s %6s %8.2f\n", name.c_str(), t, low, high, "", "",
                        copy > 0 ? t / copy : 0);
        }
    std::printf("%-30s %8.2f\n", "Memcpy", copy);
    const double phaseSum = counter("Ours/All", "pre_ms") + counter("Ours/All", "kernels_ms") +
                            counter("Ours/All", "merge_ms") + counter("Ours/All", "post_ms");
    if (phaseSum > 0)
        std::printf("\nOurs/All by phase: pre %.0f%%, kernels %.0f%%, merge %.0f%%, post %.0f%%\n",
                    100 * counter("Ours/All", "pre_ms") / phaseSum, 100 * counter("Ours/All", "kernels_ms") / phaseSum,
                    100 * counter("Ours/All", "merge_ms") / phaseSum, 100 * counter("Ours/All", "post_ms") / phaseSum);
    const double pair = time("Ours/Waveform") + time("Ours/Vectorscope"),
                 theirPair = time("FFmpeg/Waveform") + time("FFmpeg/Vectorscope");
    std::printf("ours waveform+vectorscope / FFmpeg's: %.3f\n", theirPair > 0 ? pair / theirPair : 0);
    const char* const pictureName[] = {"noise", "smooth", "grain"};
    for (int picture : {NoisePicture, SmoothPicture, GrainPicture}) {
        const double ours = time(kPicturePrefix[picture] + std::string("Ours/All"));
        std::printf("%-6s: ours all / FFmpeg waveform+vectorscope+parade+histogram: %.3f; ours all: %.2f ms of the 16.7 "
                    "ms goal\n",
                    pictureName[picture], theirs[picture] > 0 ? ours / theirs[picture] : 0, ours);
    }
    cpu_set_t set;
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f; this process may use %d of %ld CPUs (figures on a busy machine are "
                    "not comparable)\n",
                    load[0], load[1], load[2], cpus, sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
