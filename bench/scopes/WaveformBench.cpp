// The luma waveform (trace plus both envelopes, as the waveform scope registers them, with its
// envelope pre-fill) through the processing engine at 1920x1080 in every pixel format the engine
// reads, on 1, 2 and 4 slices, beside FFmpeg's waveform filter (libavfilter, column mode, lowpass,
// first component) at the same thread count and a memcpy of the frame. Prints the ratios and the
// load average they were measured at.
//
// FFmpeg's filter does not read the packed formats: it gets a planar picture of the same depth
// (yuv422p, yuv422p10le or gbrp), filled once before timing.

#include "engine/KTProcessingEngine.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "scopes/ScopeKernelOutput.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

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

namespace SKO = ScopeKernelOutput;

struct Format {
    const char* name;
    uint32_t codec;
    int bytesPerPixelTimes6; // row bytes per 6 pixels ('v210' rounds rows to 128-byte blocks)
    AVPixelFormat planar;
};
const Format kFormats[] = {
    {"2vuy", FourCC("2vuy"), 12, AV_PIX_FMT_YUV422P},  {"yuvs", FourCC("yuvs"), 12, AV_PIX_FMT_YUV422P},
    {"v210", FourCC("v210"), 16, AV_PIX_FMT_YUV422P10LE}, {"v408", FourCC("v408"), 24, AV_PIX_FMT_YUV444P},
    {"BGRA", FourCC("BGRA"), 24, AV_PIX_FMT_GBRP},     {"ARGB", FourCC("ARGB"), 24, AV_PIX_FMT_GBRP},
    {"RGBA", FourCC("RGBA"), 24, AV_PIX_FMT_GBRP},     {"r210", FourCC("r210"), 24, AV_PIX_FMT_GBRP10LE},
    {"R10k", FourCC("R10k"), 24, AV_PIX_FMT_GBRP10LE},
};
constexpr int kWidth = 1920, kHeight = 1080;
const int kSlices[] = {1, 2, 4};

size_t rowBytesFor(const Format& f)
{
    if (f.codec == FourCC("v210"))
        return size_t((kWidth + 47) / 48) * 128;
    return size_t(kWidth / 6) * size_t(f.bytesPerPixelTimes6);
}

std::vector<uint8_t> noise(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(12345);
    for (auto& b : bytes)
        b = uint8_t(random());
    return bytes;
}

std::string caseName(const char* what, const Format& f, int slices = 0)
{
    return std::string(what) + "/" + f.name + (slices ? "/" + std::to_string(slices) : "");
}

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
    const uint32_t levels = f.planar == AV_PIX_FMT_YUV422P10LE || f.planar == AV_PIX_FMT_GBRP10LE ? 1024 : 256;
    EnvelopeFill fill;
    SKO::Shape trace{levels, kWidth, KTProcessingEngineOutput::FormatBytes, levels, 1, uint32_t(slices), true};
    SKO::Shape envelope{kWidth, 1, KTProcessingEngineOutput::FormatUnsigned32, levels, 1, uint32_t(slices), false};
    auto weighted = SKO::make(trace, nullptr), minimum = SKO::make(envelope, &fill), maximum = SKO::make(envelope, &fill);
    fill.minimum = minimum.get();
    engine.addKernelNamed("WaveformWeighted", weighted);
    engine.addKernelNamed("WaveformMinEnvelope", minimum);
    engine.addKernelNamed("WaveformMaxEnvelope", maximum);
    KTMFVideoDescription d;
    d.setCodec(f.codec);
    d.setWidth(kWidth);
    d.setHeight(kHeight);
    d.setRowBytes(uint32_t(rowBytesFor(f)));
    d.setColorSpace(KTMFVideoDescription::ColorSpaceRec709);
    const auto frame = noise(rowBytesFor(f) * kHeight);
    engine.runOneFrame(frame.data(), frame.size(), d); // compiles
    if (!engine.hasProgram()) {
        state.SkipWithError("no program");
        return;
    }
    for (auto _ : state)
        engine.runOneFrame(frame.data(), frame.size(), d);
    engine.deleteKernelsWithDelegate(&fill);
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
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = threads;
    char description[512];
    std::snprintf(description, sizeof description,
                  "buffer@in=video_size=%dx%d:pix_fmt=%s:time_base=1/25:pixel_aspect=1/1,"
                  "waveform=mode=column:mirror=0:components=1:display=overlay:filter=lowpass:graticule=none:"
                  "envelope=none,buffersink@out",
                  kWidth, kHeight, av_get_pix_fmt_name(f.planar));
    AVFilterInOut *inputs = nullptr, *outputs = nullptr;
    AVFrame* input = av_frame_alloc();
    AVFrame* output = av_frame_alloc();
    AVFilterContext *source = nullptr, *sink = nullptr;
    if (avfilter_graph_parse2(graph, description, &inputs, &outputs) >= 0 && avfilter_graph_config(graph, nullptr) >= 0) {
        source = avfilter_graph_get_filter(graph, "buffer@in");
        sink = avfilter_graph_get_filter(graph, "buffersink@out");
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!source || !sink) {
        state.SkipWithError("filter graph could not be built");
    } else {
        input->format = f.planar;
        input->width = kWidth;
        input->height = kHeight;
        av_frame_get_buffer(input, 64);
        const bool tenBit = f.planar == AV_PIX_FMT_YUV422P10LE || f.planar == AV_PIX_FMT_GBRP10LE;
        std::mt19937 random(12345);
        for (int plane = 0; plane < 4 && input->data[plane]; ++plane)
            for (int y = 0; y < kHeight; ++y) {
                uint8_t* row = input->data[plane] + size_t(y) * size_t(input->linesize[plane]);
                for (int x = 0; x < input->linesize[plane]; ++x)
                    row[x] = uint8_t(random());
                if (tenBit)
                    for (int x = 0; x < input->linesize[plane] / 2; ++x)
                        reinterpret_cast<uint16_t*>(row)[x] &= 0x3ff;
            }
        int64_t pts = 0;
        auto runFrame = [&] {
            input->pts = pts++;
            if (av_buffersrc_add_frame_flags(source, input, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
                av_buffersink_get_frame(sink, output) >= 0)
                av_frame_unref(output);
        };
        runFrame();
        for (auto _ : state)
            runFrame();
    }
    av_frame_free(&input);
    av_frame_free(&output);
    avfilter_graph_free(&graph);
}

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> milliseconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                milliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv)
{
    for (const Format& f : kFormats) {
        for (int slices : kSlices) {
            benchmark::RegisterBenchmark(caseName("Waveform", f, slices).c_str(), waveform, f, slices)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(caseName("FFmpeg", f, slices).c_str(), ffmpegWaveform, f, slices)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
        benchmark::RegisterBenchmark(caseName("Memcpy", f).c_str(), copyFrame, f)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto time = [&](const std::string& name) {
        const auto found = reporter.milliseconds.find(name);
        return found == reporter.milliseconds.end() ? 0.0 : found->second;
    };
    std::printf("\n1920x1080 waveform   %10s %10s %10s %10s %10s\n", "ours ms", "ffmpeg ms", "memcpy ms", "/ ffmpeg",
                "x memcpy");
    for (const Format& f : kFormats)
        for (int slices : kSlices) {
            const double ours = time(caseName("Waveform", f, slices)), theirs = time(caseName("FFmpeg", f, slices)),
                         copy = time(caseName("Memcpy", f));
            if (ours == 0)
                continue;
            std::printf("%-20s %10.3f %10.3f %10.3f %10.3f %10.2f\n", caseName("", f, slices).c_str() + 1, ours, theirs,
                        copy, theirs > 0 ? ours / theirs : 0, copy > 0 ? ours / copy : 0);
        }
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("\nload average %.2f %.2f %.2f on %ld CPUs (figures on a busy machine are not comparable)\n",
                    load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
