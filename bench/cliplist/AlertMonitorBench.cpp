// The four video alert monitors on one alert engine, per 1080p '2vuy' and 'v210' frame: clean
// colour bars and an all-faulty frame (every sample out of luma, chroma and gamut limits). The same
// run times a memcpy of each frame and FFmpeg's signalstats filter (libavfilter) on the same
// pictures (made planar) with the same thread count, then prints the ratios and the load average
// they were measured under.
// Targets: at most 3x memcpy; an all-faulty frame within 1.2x of a clean one.
#include "cliplist/KTAlertMonitor.h"
#include "engine/KTProcessingEngine.h"
#include "engine/SlicePool.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "sources/TestPatternFrameBuilder.h"
#include "sources/VideoSource.h"
#include "support/CollectingReporter.h"

#include <QApplication>
#include <QLoggingCategory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

struct Format {
    const char* name;
    uint32_t codec;
    AVPixelFormat planar;
};
const Format kFormats[] = {{"2vuy", FourCC("2vuy"), AV_PIX_FMT_YUV422P}, {"v210", FourCC("v210"), AV_PIX_FMT_YUV422P10LE}};

// Every pixel Y' 250, Cb 16, Cr 250 (8-bit codes; four times that in 10 bits).
void fillFaulty(std::vector<uint8_t>& bytes, const Format& f, uint32_t rowBytes)
{
    if (f.codec == FourCC("2vuy")) {
        for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
            bytes[i] = 16;
            bytes[i + 1] = 250;
            bytes[i + 2] = 250;
            bytes[i + 3] = 250;
        }
        return;
    }
    // 'v210': each word holds three 10-bit fields; the six-pixel group is Cb Y Cr / Y Cb Y / Cr Y Cb / Y Cr Y.
    const uint32_t Y = 1000, Cb = 64, Cr = 1000;
    const uint32_t words[4] = {Cb | Y << 10 | Cr << 20, Y | Cb << 10 | Y << 20, Cr | Y << 10 | Cb << 20,
                               Y | Cr << 10 | Y << 20};
    for (uint32_t row = 0; row < kHeight; ++row) {
        uint8_t* p = bytes.data() + size_t(row) * rowBytes;
        for (uint32_t i = 0; i + 4 <= rowBytes; i += 4)
            std::memcpy(p + i, &words[(i / 4) % 4], 4);
    }
}

// The picture the monitors and the anchor both measure: colour bars, or every sample faulty.
std::vector<uint8_t> picture(const Format& f, bool faulty)
{
    const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(f.codec, kWidth);
    std::vector<uint8_t> frame(size_t(rowBytes) * kHeight, 0);
    if (faulty)
        fillFaulty(frame, f, rowBytes);
    else
        TestPatternFrameBuilder::buildColorBars(frame.data(), kHeight, kWidth, rowBytes, f.codec);
    return frame;
}

// The same picture in the planar form signalstats reads: '2vuy' unpacked here, 'v210' through
// FFmpeg's own v210 decoder. Null when it cannot be made.
AVFrame* planarPicture(const Format& f, bool faulty)
{
    const std::vector<uint8_t> packed = picture(f, faulty);
    const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(f.codec, kWidth);
    if (f.codec == FourCC("2vuy")) {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV422P;
        frame->width = int(kWidth);
        frame->height = int(kHeight);
        av_frame_get_buffer(frame, 64);
        for (uint32_t row = 0; row < kHeight; ++row) {
            const uint8_t* in = packed.data() + size_t(row) * rowBytes;
            uint8_t* y = frame->data[0] + size_t(row) * size_t(frame->linesize[0]);
            uint8_t* cb = frame->data[1] + size_t(row) * size_t(frame->linesize[1]);
            uint8_t* cr = frame->data[2] + size_t(row) * size_t(frame->linesize[2]);
            for (uint32_t pair = 0; pair < kWidth / 2; ++pair, in += 4) {
                cb[pair] = in[0];
                y[2 * pair] = in[1];
                cr[pair] = in[2];
                y[2 * pair + 1] = in[3];
            }
        }
        return frame;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_V210);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context)
        return nullptr;
    context->width = int(kWidth);
    context->height = int(kHeight);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, int(packed.size()));
    std::memcpy(packet->data, packed.data(), packed.size());
    const bool decoded = avcodec_open2(context, codec, nullptr) >= 0 && avcodec_send_packet(context, packet) >= 0 &&
                         avcodec_receive_frame(context, frame) >= 0;
    av_packet_free(&packet);
    avcodec_free_context(&context);
    if (!decoded)
        av_frame_free(&frame);
    return frame;
}

struct Rig {
    VideoSource source;
    std::vector<KTAlertMonitor::Ptr> monitors;
    KTMFVideoDescription description;
    std::vector<uint8_t> frame;
    uint64_t sync = 0;

    Rig(const Format& f, bool faulty)
    {
        for (const char* kind : {"Luma Excursion", "Chroma Excursion", "Video Slug", "Gamut Excursion"}) {
            auto monitor = KTAlertMonitor::alertMonitorOfType(QString::fromLatin1(kind), &source);
            monitor->registerControls(nullptr);
            monitors.push_back(monitor);
        }
        const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(f.codec, kWidth);
        frame = picture(f, faulty);
        description.setCodec(f.codec);
        description.setWidth(int32_t(kWidth));
        description.setHeight(int32_t(kHeight));
        description.setRowBytes(int32_t(rowBytes));
        description.setColorSpace(TestPatternFrameBuilder::colorSpaceTagForHeight(kHeight));
        runFrame(); // compiles
    }
    ~Rig()
    {
        for (auto& monitor : monitors)
            monitor->removeItem(nullptr);
    }
    void runFrame()
    {
        description.setSyncTime(sync += 33366);
        KTProcessingEngine::sharedAlertEngineForSource(&source)->runOneFrame(frame.data(), frame.size(), description);
    }
};

double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void monitors(benchmark::State& state, Format f, bool faulty)
{
    Rig rig(f, faulty);
    if (!KTProcessingEngine::sharedAlertEngineForSource(&rig.source)->hasProgram()) {
        state.SkipWithError("the alert kernels did not compile");
        return;
    }
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state)
        rig.runFrame();
    // The slices run on the pool's threads: the process's CPU time per frame shows the work itself,
    // which the wall time of a loaded machine hides behind waiting for a core.
    state.counters["cpu_ms"] = (processCpuMilliseconds() - cpuStart) / double(state.iterations());
}

void copyFrame(benchmark::State& state, Format f)
{
    const size_t size = size_t(TestPatternFrameBuilder::rowBytesForPixelFormat(f.codec, kWidth)) * kHeight;
    std::vector<uint8_t> source(size, 0x55), destination(size);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), size);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

// buffer -> signalstats -> sink over the same picture in planar form, with as many threads as the
// monitors' slice pool.
void signalStats(benchmark::State& state, Format f, bool faulty)
{
    AVFrame* input = planarPicture(f, faulty);
    if (!input) {
        state.SkipWithError("the picture could not be made planar");
        return;
    }
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = SlicePool::shared().threadCount();
    char description[256];
    std::snprintf(description, sizeof description,
                  "buffer@in=video_size=%ux%u:pix_fmt=%s:time_base=1/25:pixel_aspect=1/1,signalstats,buffersink@out",
                  kWidth, kHeight, av_get_pix_fmt_name(AVPixelFormat(input->format)));
    AVFilterInOut *inputs = nullptr, *outputs = nullptr;
    if (avfilter_graph_parse2(graph, description, &inputs, &outputs) < 0 || avfilter_graph_config(graph, nullptr) < 0) {
        avfilter_graph_free(&graph);
        av_frame_free(&input);
        state.SkipWithError("filter graph could not be built");
        return;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    AVFilterContext* source = avfilter_graph_get_filter(graph, "buffer@in");
    AVFilterContext* sink = avfilter_graph_get_filter(graph, "buffersink@out");
    AVFrame* output = av_frame_alloc();
    int64_t pts = 0;
    for (auto _ : state) {
        input->pts = pts++;
        if (av_buffersrc_add_frame_flags(source, input, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
            av_buffersink_get_frame(sink, output) >= 0)
            av_frame_unref(output);
    }
    av_frame_free(&input);
    av_frame_free(&output);
    avfilter_graph_free(&graph);
}

std::string caseName(const char* what, const Format& f)
{
    return std::string(what) + "/" + f.name + "/1920x1080";
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KTLogging::suppressLogs(true);
    QLoggingCategory::setFilterRules(QStringLiteral("orvane.*=false"));
    registerAlertMonitorKinds();
    for (const Format& f : kFormats) {
        benchmark::RegisterBenchmark(caseName("MonitorsClean", f).c_str(), monitors, f, false)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(caseName("MonitorsFaulty", f).c_str(), monitors, f, true)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(caseName("Memcpy", f).c_str(), copyFrame, f)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(caseName("SignalStats", f).c_str(), signalStats, f, false)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(caseName("SignalStatsFaulty", f).c_str(), signalStats, f, true)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    orvane::bench::CollectingReporter reporter;
    if (orvane::bench::runBenchmarks(argc, argv, &reporter) != 0)
        return 1;
    auto time = [&](const std::string& name) { return reporter.time(name); };
    std::printf("\n%-16s %10s %10s %10s %11s %10s %12s %14s\n", "four monitors", "clean ms", "faulty ms", "memcpy ms",
                "signalstats", "x memcpy", "faulty/clean", "/ signalstats");
    for (const Format& f : kFormats) {
        const double clean = time(caseName("MonitorsClean", f)), faulty = time(caseName("MonitorsFaulty", f));
        const double copy = time(caseName("Memcpy", f)), stats = time(caseName("SignalStats", f));
        if (clean == 0)
            continue;
        std::printf("%-16s %10.3f %10.3f %10.3f %11.3f %10.2f %12.2f %14.3f\n", f.name, clean, faulty, copy, stats,
                    copy > 0 ? std::max(clean, faulty) / copy : 0, faulty / clean, stats > 0 ? clean / stats : 0);
    }
    std::printf("\ntargets: at most 3x memcpy; an all-faulty frame within 1.2x of a clean one\n");
    orvane::bench::printLoadAverage();
    return 0;
}
