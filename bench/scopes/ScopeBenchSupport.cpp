/*
 * Times the processing engine and FFmpeg filter graphs on comparable pictures, and collects the
 * results for the tables the benchmarks print. The format table ties each packed codec to a planar
 * format of the same depth; the engine gets packed noise, the filters a planar frame. Both timing
 * functions run one frame before the timed loop, so set-up stays out of the figures. The reporter
 * files each repetition under its registered name, and the look-ups return medians or ranges, so
 * names must be built the same way when registering and when reading.
 */
#include "ScopeBenchSupport.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <random>

namespace scopebench {

// The third field is bytes per pixel times six, which keeps 'v210' whole: it packs 6 pixels into
// 16 bytes, while 12 stands for 2 bytes a pixel and 24 for 4.
const std::vector<Format>& formats()
{
    static const std::vector<Format> all = {
        {"2vuy", FourCC("2vuy"), 12, AV_PIX_FMT_YUV422P},  {"yuvs", FourCC("yuvs"), 12, AV_PIX_FMT_YUV422P},
        {"v210", FourCC("v210"), 16, AV_PIX_FMT_YUV422P10LE}, {"v408", FourCC("v408"), 24, AV_PIX_FMT_YUV444P},
        {"BGRA", FourCC("BGRA"), 24, AV_PIX_FMT_GBRP},     {"ARGB", FourCC("ARGB"), 24, AV_PIX_FMT_GBRP},
        {"RGBA", FourCC("RGBA"), 24, AV_PIX_FMT_GBRP},     {"r210", FourCC("r210"), 24, AV_PIX_FMT_GBRP10LE},
        {"R10k", FourCC("R10k"), 24, AV_PIX_FMT_GBRP10LE},
    };
    return all;
}

// 'v210' rows come in blocks of 48 pixels and 128 bytes, rounded up: 1920 pixels make 40 blocks,
// 5120 bytes. For the others the width is divided by six first, so it must be a multiple of six:
// 320 * 12 = 3840 bytes for '2vuy'.
size_t rowBytesFor(const Format& f)
{
    if (f.codec == FourCC("v210"))
        return size_t((kWidth + 47) / 48) * 128;
    return size_t(kWidth / 6) * size_t(f.bytesPerPixelTimes6);
}

uint32_t levelsOf(const Format& f)
{
    return f.planar == AV_PIX_FMT_YUV422P10LE || f.planar == AV_PIX_FMT_GBRP10LE ? 1024 : 256;
}

// The fixed seed gives the same bytes on every run, so cases and repetitions count the same
// picture.
std::vector<uint8_t> noise(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(12345);
    for (auto& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// A slice count of 0 leaves the last part out: "Ours/v210/4" against "Ours/v210".
std::string caseName(const char* what, const Format& f, int slices)
{
    return std::string(what) + "/" + f.name + (slices ? "/" + std::to_string(slices) : "");
}

// The caller must have added its kernels to the engine already; without a program after the first
// frame the case is skipped.
void timeEngineFrames(benchmark::State& state, KTProcessingEngine& engine, const Format& f)
{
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
}

void ffmpegFilter(benchmark::State& state, AVPixelFormat planar, const std::string& filter, int threads, int width,
                  int height, const AVFrame* picture)
{
    AVFilterGraph* graph = avfilter_graph_alloc();
    // Set before the graph is parsed, because the filters take up the thread setting as they are
    // created.
    graph->nb_threads = threads;
    char description[1024];
    std::snprintf(description, sizeof description,
                  "buffer@in=video_size=%dx%d:pix_fmt=%s:time_base=1/25:pixel_aspect=1/1,%s,buffersink@out", width,
                  height, av_get_pix_fmt_name(planar), filter.c_str());
    AVFilterInOut *inputs = nullptr, *outputs = nullptr;
    AVFrame* input = av_frame_alloc();
    AVFrame* output = av_frame_alloc();
    AVFilterContext *source = nullptr, *sink = nullptr;
    if (avfilter_graph_parse2(graph, description, &inputs, &outputs) >= 0 && avfilter_graph_config(graph, nullptr) >= 0) {
        // The instance names in the description, "buffer@in" and "buffersink@out", are what these
        // look-ups go by; change them together.
        source = avfilter_graph_get_filter(graph, "buffer@in");
        sink = avfilter_graph_get_filter(graph, "buffersink@out");
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!source || !sink) {
        state.SkipWithError("filter graph could not be built");
    } else {
        input->format = planar;
        input->width = width;
        input->height = height;
        // Format and size must be set before the buffers are allocated. Aligning to 64 bytes can
        // make linesize larger than the visible row.
        av_frame_get_buffer(input, 64);
        if (picture)
            av_frame_copy(input, picture);
        const bool tenBit = planar == AV_PIX_FMT_YUV422P10LE || planar == AV_PIX_FMT_GBRP10LE;
        std::mt19937 random(12345);
        // Noise is used only when no picture was given. Each plane is filled for the full height,
        // which fits the 4:2:2, 4:4:4 and GBR formats of the table; a format with fewer chroma
        // rows would be overrun.
        for (int plane = 0; plane < 4 && input->data[plane] && !picture; ++plane)
            for (int y = 0; y < height; ++y) {
                uint8_t* row = input->data[plane] + size_t(y) * size_t(input->linesize[plane]);
                for (int x = 0; x < input->linesize[plane]; ++x)
                    row[x] = uint8_t(random());
                // Ten-bit samples sit in 16-bit words, so the upper six bits are cleared to stay
                // within 0 to 1023: 0xabcd becomes 0x3cd.
                if (tenBit)
                    for (int x = 0; x < input->linesize[plane] / 2; ++x)
                        reinterpret_cast<uint16_t*>(row)[x] &= 0x3ff;
            }
        int64_t pts = 0;
        auto runFrame = [&] {
            // Timestamps rise by one a frame. KEEP_REF leaves the input with its own reference, so
            // the same frame can be sent again; unreferencing the output empties it for the next
            // one.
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

// Returns the first frame the source filter yields, converted to the planar format, or null if the
// graph or the frame fails. The caller owns the frame.
AVFrame* renderedFrame(const std::string& source, AVPixelFormat planar)
{
    AVFilterGraph* graph = avfilter_graph_alloc();
    const std::string description = source + ",format=" + av_get_pix_fmt_name(planar) + ",buffersink@out";
    AVFilterInOut *inputs = nullptr, *outputs = nullptr;
    AVFilterContext* sink = nullptr;
    if (avfilter_graph_parse2(graph, description.c_str(), &inputs, &outputs) >= 0 &&
        avfilter_graph_config(graph, nullptr) >= 0)
        sink = avfilter_graph_get_filter(graph, "buffersink@out");
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    AVFrame* frame = av_frame_alloc();
    // av_frame_free also nulls the pointer, and that null is the failure result. A good frame
    // holds its own buffer references, so it survives the graph being freed below.
    if (!sink || av_buffersink_get_frame(sink, frame) < 0 || frame->format != planar)
        av_frame_free(&frame);
    avfilter_graph_free(&graph);
    return frame;
}

void initializeRepeated(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    // The defaults go right after the program name, ahead of the user's flags; the library lets
    // the later one win, so a given --benchmark_repetitions=3 replaces the 5.
    args.insert(args.begin() + 1, {repetitions, interleaving});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Failed runs carry no usable time, and the library's own aggregates would be mixed in
        // with the repetitions they summarise.
        if (run.error_occurred || run.run_type != Run::RT_Iteration)
            continue;
        const std::string& name = run.run_name.function_name;
        // The adjusted time is per iteration in the unit the case was registered with, so cases
        // must be registered in milliseconds. CPU time is filed under "cpu" beside the case's own
        // counters.
        milliseconds[name].push_back(run.GetAdjustedRealTime());
        counters[name]["cpu"].push_back(run.GetAdjustedCPUTime());
        for (const auto& [counterName, value] : run.counters)
            counters[name][counterName].push_back(value.value);
    }
}

namespace {

// Takes a copy because it sorts. Five values give the third, four give the mean of the second and
// third, none gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

// An unknown name, such as a case filtered out or failed, gives 0, so callers must test before
// dividing by it.
double CollectingReporter::time(const std::string& name) const
{
    const auto found = milliseconds.find(name);
    return found == milliseconds.end() ? 0.0 : median(found->second);
}

std::pair<double, double> CollectingReporter::range(const std::string& name) const
{
    const auto found = milliseconds.find(name);
    if (found == milliseconds.end() || found->second.empty())
        return {0.0, 0.0};
    const auto [low, high] = std::minmax_element(found->second.begin(), found->second.end());
    return {*low, *high};
}

double CollectingReporter::counter(const std::string& name, const std::string& counterName) const
{
    const auto found = counters.find(name);
    if (found == counters.end())
        return 0.0;
    const auto value = found->second.find(counterName);
    return value == found->second.end() ? 0.0 : median(value->second);
}

} // namespace scopebench
