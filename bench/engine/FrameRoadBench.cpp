// The frame road of the processing engine (owner pre-processing, LoopStart, the slices, LoopFinish,
// post-processing) with a waveform-shaped and a vectorscope-shaped kernel, for '2vuy', 'v210' and
// 'BGRA' frames at 1920x1080 and 3840x2160 on 1, 2 and 4 slices. The same run times a memcpy of each
// frame and FFmpeg's waveform and vectorscope filters (libavfilter) on the same pictures at the same
// thread count, then prints the ratios, the compile times and the load average they were measured
// at (figures taken on a busy machine are not comparable).
//
// FFmpeg's filters do not read the packed formats: they get the engine's pictures unpacked sample for
// sample to the planar format they take (yuv422p, yuv422p10le, gbrp), once before timing.

#include "engine/KTProcessingEngine.h"
#include "engine/KernelLocator.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "support/CollectingReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One row of the test matrix: the engine reads frames tagged with codec, while FFmpeg gets the
// same samples in the planar format. A new codec also needs its own branch in rowBytesFor and
// unpackToPlanar, because both treat anything they don't recognise as four-byte BGRA.
struct Format {
    const char* name;
    uint32_t codec;
    AVPixelFormat planar;
};
const Format kFormats[] = {
    {"2vuy", FourCC("2vuy"), AV_PIX_FMT_YUV422P},
    {"v210", FourCC("v210"), AV_PIX_FMT_YUV422P10LE},
    {"BGRA", FourCC("BGRA"), AV_PIX_FMT_GBRP},
};
// Both widths are multiples of 48, so a v210 row has no partly filled block and the six-pixel loop
// in unpackToPlanar covers every pixel.
const std::pair<int, int> kSizes[] = {{1920, 1080}, {3840, 2160}};
// Each count is used twice: as the engine's slices and as FFmpeg's thread count, so the two times
// in a table row use equal parallelism.
const int kSlices[] = {1, 2, 4};

size_t rowBytesFor(uint32_t codec, int width)
{
    // v210 rows come in blocks of 48 pixels in 128 bytes, and a part block is rounded up: 1920
    // gives (1920 + 47) / 48 = 40 blocks, or 5120 bytes.
    if (codec == FourCC("v210"))
        return size_t((width + 47) / 48) * 128;
    if (codec == FourCC("2vuy"))
        return size_t(width) * 2;
    return size_t(width) * 4;
}

// The generator starts from a fixed seed, so two calls with the same size return identical bytes.
// The engine, memcpy and FFmpeg cases rely on this to work on the same picture without sharing a
// buffer.
std::vector<uint8_t> syntheticFrame(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        // The state wraps modulo 2^32. The low bits of such a generator repeat after short
        // periods, so the byte is taken from the top.
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(state >> 24);
    }
    return bytes;
}

// main builds names here both to register the cases and to look up their times, so the two calls
// must pass the same arguments. Zero slices leaves the last part off: "Memcpy/v210/1920x1080"
// against "FrameRoad/v210/1920x1080/4".
std::string caseName(const char* what, const Format& f, int w, int h, int slices = 0)
{
    char name[96];
    if (slices)
        std::snprintf(name, sizeof name, "%s/%s/%dx%d/%d", what, f.name, w, h, slices);
    else
        std::snprintf(name, sizeof name, "%s/%s/%dx%d", what, f.name, w, h);
    return name;
}

// Filled under "first" by frameRoad and "recompile" by recompile. main reads it with operator[],
// so a key whose benchmark never ran prints as 0.
std::map<std::string, double> gCompileMs;
KTProcessingEngine::CompileTimes gRecompileSteps;

struct EngineRig {
    std::unique_ptr<KTProcessingEngine> engine;
    std::shared_ptr<KTProcessingEngineOutput> waveform, vectorscope;
    KTMFVideoDescription::Ptr description;
    std::vector<uint8_t> frame;

    EngineRig(const Format& f, int w, int h, int slices)
    {
        // No VideoSource stands behind this pointer; it is the address of one static byte, which
        // outlives every rig and must not be dereferenced as a source.
        static char identity;
        engine = std::make_unique<KTProcessingEngine>(reinterpret_cast<VideoSource*>(&identity));
        engine->setConcurrentThreadCount(uint32_t(slices));
        waveform = std::make_shared<KTProcessingEngineOutput>();
        waveform->setWidth(uint32_t(w));
        waveform->setHeight(256);
        waveform->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
        // The size doesn't depend on the slice count, because slices split the frame by columns
        // and write to separate histograms. At 1920 wide this is 1920 * 256 * 4 = 1,966,080 bytes.
        waveform->generateInternalBuffersOfSize(uint32_t(w) * 256 * 4); // one histogram per column
        vectorscope = std::make_shared<KTProcessingEngineOutput>();
        vectorscope->setWidth(256);
        vectorscope->setHeight(256);
        vectorscope->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
        // Any slice can meet any Cb/Cr pair, so each one counts in its own 65,536-word table,
        // found by slice number. Four slices need 1 MiB; a buffer sized for fewer slices would be
        // overrun by the kernel.
        vectorscope->generateInternalBuffersOfSize(uint32_t(slices) * 65536 * 4);
        engine->addKernelNamed("BenchWaveform", waveform);
        engine->addKernelNamed("BenchVectorscope", vectorscope);
        description = std::make_shared<KTMFVideoDescription>();
        description->setCodec(f.codec);
        description->setWidth(w);
        description->setHeight(h);
        // The row bytes given here and the size of the frame below must come from the same
        // function, or the engine would step through the rows at the wrong stride.
        description->setRowBytes(int(rowBytesFor(f.codec, w)));
        description->setColorSpace(KTMFVideoDescription::ColorSpaceRec709);
        frame = syntheticFrame(rowBytesFor(f.codec, w) * size_t(h));
    }
    void runFrame() { engine->runOneFrame(frame.data(), frame.size(), *description); }
};

void frameRoad(benchmark::State& state, Format f, int w, int h, int slices)
{
    EngineRig rig(f, w, h, slices);
    rig.runFrame(); // compiles
    if (!rig.engine->hasProgram()) {
        state.SkipWithError("no program");
        return;
    }
    // Only the first compile of the process is kept. Later cases, and repeat calls of this
    // function by the library, leave the entry alone.
    if (gCompileMs.find("first") == gCompileMs.end())
        gCompileMs["first"] = rig.engine->lastCompileMilliseconds();
    for (auto _ : state)
        rig.runFrame();
}

// Each pass requests a recompile and then runs a frame, so the benchmark's own time includes that
// frame. The compile time alone is summed from the engine's figure and averaged into gCompileMs;
// the step times are those of the last pass.
void recompile(benchmark::State& state)
{
    EngineRig rig(kFormats[1], 1920, 1080, 4);
    rig.runFrame();
    double total = 0;
    int64_t count = 0;
    for (auto _ : state) {
        rig.engine->triggerRecompile();
        rig.runFrame();
        total += rig.engine->lastCompileMilliseconds();
        gRecompileSteps = rig.engine->lastCompileTimes();
        ++count;
    }
    gCompileMs["recompile"] = count ? total / double(count) : 0;
}

void copyFrame(benchmark::State& state, Format f, int w, int h)
{
    const auto source = syntheticFrame(rowBytesFor(f.codec, w) * size_t(h));
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        // Nothing reads the copy, so without these two barriers the compiler could drop the
        // memcpy.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

// The engine's packed picture in the planar form FFmpeg's filters read, sample for sample:
// '2vuy' and 'v210' to 4:2:2 planes (8 and 10 bits), 'BGRA' to G, B and R planes.
void unpackToPlanar(const Format& f, int w, int h, const std::vector<uint8_t>& packed, AVFrame& out)
{
    const size_t rowBytes = rowBytesFor(f.codec, w);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = packed.data() + size_t(y) * rowBytes;
        // FFmpeg may pad its rows, so the step is linesize, which counts bytes even for 16-bit
        // samples. The v210 branch therefore casts only after the row address is found.
        auto row = [&](int plane) { return out.data[plane] + size_t(y) * size_t(out.linesize[plane]); };
        if (f.codec == FourCC("2vuy")) {
            uint8_t *luma = row(0), *cb = row(1), *cr = row(2);
            // Four bytes hold two pixels that share one Cb and one Cr. Pair 1 reads bytes 4 to 7
            // into cb[1], luma[2], cr[1] and luma[3].
            for (int pair = 0; pair < w / 2; ++pair, in += 4) {
                cb[pair] = in[0];
                luma[2 * pair] = in[1];
                cr[pair] = in[2];
                luma[2 * pair + 1] = in[3];
            }
        } else if (f.codec == FourCC("v210")) {
            auto* luma = reinterpret_cast<uint16_t*>(row(0));
            auto* cb = reinterpret_cast<uint16_t*>(row(1));
            auto* cr = reinterpret_cast<uint16_t*>(row(2));
            // Each 16 bytes: Cb Y Cr | Y Cb Y | Cr Y Cb | Y Cr Y, three 10-bit fields a word.
            for (int group = 0; group < w / 6; ++group, in += 16) {
                // Twelve fields make six pixels: six luma, three Cb and three Cr. The top two bits
                // of each word carry no sample and are masked away.
                uint16_t v[12];
                for (int word = 0; word < 4; ++word) {
                    uint32_t bits;
                    std::memcpy(&bits, in + 4 * word, 4);
                    for (int field = 0; field < 3; ++field)
                        v[3 * word + field] = uint16_t((bits >> (10 * field)) & 0x3ff);
                }
                // Luma advances by six and chroma by three per group. In group 2, x is 12 and c is
                // 6, so v[5] (word 1, field 2) lands in luma[14].
                const int x = 6 * group, c = 3 * group;
                cb[c] = v[0], luma[x] = v[1], cr[c] = v[2], luma[x + 1] = v[3];
                cb[c + 1] = v[4], luma[x + 2] = v[5], cr[c + 1] = v[6], luma[x + 3] = v[7];
                cb[c + 2] = v[8], luma[x + 4] = v[9], cr[c + 2] = v[10], luma[x + 5] = v[11];
            }
        } else { // BGRA
            // The planar format stores its planes in the order G, B, R, unlike the packed bytes.
            // The fourth packed byte is skipped.
            uint8_t *g = row(0), *b = row(1), *r = row(2);
            for (int x = 0; x < w; ++x, in += 4) {
                b[x] = in[0];
                g[x] = in[1];
                r[x] = in[2];
            }
        }
    }
}

// buffer -> split -> waveform / vectorscope -> two sinks, at a given thread count.
struct FilterRig {
    // The null defaults let the constructor return early: ok() is then false and the destructor
    // still has valid arguments. The filter contexts belong to the graph and are freed with it.
    AVFilterGraph* graph = nullptr;
    AVFilterContext *source = nullptr, *waveSink = nullptr, *vectorSink = nullptr;
    AVFrame* input = nullptr;
    AVFrame* output = nullptr;

    FilterRig(const Format& f, int w, int h, int threads)
    {
        graph = avfilter_graph_alloc();
        // The thread count has to be set before filters are added to the graph.
        graph->nb_threads = threads;
        char description[512];
        // The names after each @ are instance names, by which the source and sinks are looked up
        // below.
        std::snprintf(description, sizeof description,
                      "buffer@in=video_size=%dx%d:pix_fmt=%s:time_base=1/25:pixel_aspect=1/1,split[a][b];"
                      "[a]waveform,buffersink@wave;[b]vectorscope,buffersink@vector",
                      w, h, av_get_pix_fmt_name(f.planar));
        AVFilterInOut *inputs = nullptr, *outputs = nullptr;
        if (avfilter_graph_parse2(graph, description, &inputs, &outputs) < 0 || avfilter_graph_config(graph, nullptr) < 0)
            return;
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        source = avfilter_graph_get_filter(graph, "buffer@in");
        waveSink = avfilter_graph_get_filter(graph, "buffersink@wave");
        vectorSink = avfilter_graph_get_filter(graph, "buffersink@vector");
        input = av_frame_alloc();
        // av_frame_get_buffer sizes the planes from format, width and height, so these must be set
        // first.
        input->format = f.planar;
        input->width = w;
        input->height = h;
        av_frame_get_buffer(input, 64);
        unpackToPlanar(f, w, h, syntheticFrame(rowBytesFor(f.codec, w) * size_t(h)), *input);
        output = av_frame_alloc();
    }
    ~FilterRig()
    {
        av_frame_free(&input);
        av_frame_free(&output);
        avfilter_graph_free(&graph);
    }
    bool ok() const { return source && waveSink && vectorSink; }
    void runFrame(int64_t pts)
    {
        input->pts = pts;
        // KEEP_REF leaves the rig its own reference to the picture. Without it the source would
        // take the reference over and reset input, leaving nothing to send for the next frame.
        if (av_buffersrc_add_frame_flags(source, input, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            return;
        // Both branches are drained for every frame, so each scope's work falls inside the timed
        // call and no output queues up. The shared output frame is released before the next sink
        // fills it.
        for (AVFilterContext* sink : {waveSink, vectorSink})
            if (av_buffersink_get_frame(sink, output) >= 0)
                av_frame_unref(output);
    }
};

void ffmpegScopes(benchmark::State& state, Format f, int w, int h, int threads)
{
    FilterRig rig(f, w, h, threads);
    if (!rig.ok()) {
        state.SkipWithError("filter graph could not be built");
        return;
    }
    int64_t pts = 0;
    // One untimed frame goes through first, as in frameRoad, to keep first-use costs out of the
    // loop. The pts keeps rising from there.
    rig.runFrame(pts++);
    for (auto _ : state)
        rig.runFrame(pts++);
}

} // namespace

int main(int argc, char** argv)
{
    // This must come before any rig runs, since the engine finds the two bench kernels by name.
    KernelLocator::addSearchDirectory(ORVANE_BENCH_KERNEL_DIR);
    for (const Format& f : kFormats)
        for (const auto& [w, h] : kSizes) {
            for (int slices : kSlices) {
                // Wall time is used because slices and filter threads work in parallel, and the
                // calling thread's CPU time would miss their share.
                benchmark::RegisterBenchmark(caseName("FrameRoad", f, w, h, slices).c_str(), frameRoad, f, w, h, slices)
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
                benchmark::RegisterBenchmark(caseName("FFmpeg", f, w, h, slices).c_str(), ffmpegScopes, f, w, h, slices)
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
            }
            // A copy has no slices, so it is timed once per format and size and reused for every
            // slice row of the table.
            benchmark::RegisterBenchmark(caseName("Memcpy", f, w, h).c_str(), copyFrame, f, w, h)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    benchmark::RegisterBenchmark("Recompile/v210/1920x1080/4", recompile)->Unit(benchmark::kMillisecond)->Iterations(20);

    orvane::bench::CollectingReporter reporter;
    if (orvane::bench::runBenchmarks(argc, argv, &reporter) != 0)
        return 1;

    auto time = [&](const std::string& name) { return reporter.time(name); };
    std::printf("\n%-28s %10s %10s %10s %12s %12s\n", "frame road (both kernels)", "engine ms", "memcpy ms", "ffmpeg ms",
                "x memcpy", "/ ffmpeg");
    for (const Format& f : kFormats)
        for (const auto& [w, h] : kSizes)
            for (int slices : kSlices) {
                const double engine = time(caseName("FrameRoad", f, w, h, slices));
                const double copy = time(caseName("Memcpy", f, w, h));
                const double ffmpeg = time(caseName("FFmpeg", f, w, h, slices));
                // A case with no engine time, such as one filtered out on the command line, gets
                // no row. A zero memcpy or FFmpeg time prints a ratio of 0 instead of dividing by
                // it.
                if (engine == 0)
                    continue;
                // The empty first part leaves a leading slash, which + 1 skips:
                // "/v210/1920x1080/4" prints as "v210/1920x1080/4".
                std::printf("%-28s %10.3f %10.3f %10.3f %12.2f %12.3f\n",
                            caseName("", f, w, h, slices).c_str() + 1, engine, copy, ffmpeg, copy > 0 ? engine / copy : 0,
                            ffmpeg > 0 ? engine / ffmpeg : 0);
            }
    // The targets are printed for the reader to compare; they don't affect the exit code.
    std::printf("\ntargets: every format and slice count at most 0.5 of FFmpeg's time; 1080p v210 on 4 slices within "
                "6x memcpy\n");
    std::printf("first compile %.1f ms (target < 60), recompile %.1f ms (target < 25)\n", gCompileMs["first"],
                gCompileMs["recompile"]);
    std::printf("last recompile: prepare %.1f ms, optimise %.1f ms, code generation and listing %.1f ms\n",
                gRecompileSteps.prepare, gRecompileSteps.optimize, gRecompileSteps.codeGeneration);
    orvane::bench::printLoadAverage();
    return 0;
}
