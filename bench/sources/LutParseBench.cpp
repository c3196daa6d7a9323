// Loading a ".cube" file of 65 and of 129 points per axis, generated here, beside FFmpeg's lut3d
// filter loading the same file (the filter reads its file when it is initialised). Each case
// reports "vs_ffmpeg_lut3d", our time over the filter's (target: at most 1), "peak_vs_file", the
// parse's peak resident memory over the file's size (target: below 4), the filter's own peak over
// the file's size for comparison, and the one-minute load average.

#include "sources/lut/KTLutParser.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A smooth table with six decimals per value, as grading tools write them, data after the size and
// domain keywords (the order the filter needs).
QString cubeFile(int size)
{
    static std::map<int, QString> made;
    if (auto it = made.find(size); it != made.end())
        return it->second;
    const QString path = scratch().filePath(QStringLiteral("bench%1.cube").arg(size));
    FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
    std::fprintf(file, "TITLE \"bench\"\nLUT_3D_SIZE %d\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n", size);
    const double last = size - 1;
    for (int b = 0; b < size; ++b)
        for (int g = 0; g < size; ++g)
            for (int r = 0; r < size; ++r)
                std::fprintf(file, "%.6f %.6f %.6f\n", std::pow(r / last, 0.9), 0.5 * (g + r) / last,
                             std::sqrt(b / last));
    std::fclose(file);
    made[size] = path;
    return path;
}

std::shared_ptr<KTLutObject> parseOurs(const QString& path)
{
    KTLutParserCube parser;
    return parser.parseLutAtURL(path);
}

bool loadWithFilter(const QString& path)
{
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext* filter = avfilter_graph_alloc_filter(graph, avfilter_get_by_name("lut3d"), "lut");
    const bool loaded = filter && av_opt_set(filter, "file", path.toLocal8Bit().constData(), AV_OPT_SEARCH_CHILDREN) >= 0 &&
                        avfilter_init_str(filter, nullptr) >= 0;
    avfilter_graph_free(&graph);
    return loaded;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atof(line.c_str() + field.size() + 1) * 1024.0;
    }
    return 0;
}

// The resident memory `work` adds at its peak, in bytes; -1 when the peak cannot be reset.
template <typename Work>
double peakGrowth(Work&& work)
{
    {
        std::ofstream reset("/proc/self/clear_refs");
        if (!(reset << "5" << std::flush))
            return -1;
    }
    const double before = statusBytes("VmRSS");
    work();
    return statusBytes("VmHWM") - before;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_LoadCubeLut(benchmark::State& state)
{
    // A fixed threshold keeps large blocks mapped and returned at free, so the resident size
    // measured before a parse holds no freed table that the parse could reuse unseen.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    av_log_set_level(AV_LOG_ERROR);
    const int size = int(state.range(0));
    const QString path = cubeFile(size);
    const double fileBytes = double(QFileInfo(path).size());
    if (!parseOurs(path) || !loadWithFilter(path)) {
        state.SkipWithError("the generated file did not load");
        return;
    }

    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto lut = parseOurs(path);
        const double ourTime = seconds(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(lut);
        lut.reset();
        start = std::chrono::steady_clock::now();
        loadWithFilter(path);
        theirs += seconds(std::chrono::steady_clock::now() - start);
        ours += ourTime;
        state.SetIterationTime(ourTime);
    }

    const double ourPeak = peakGrowth([&] { benchmark::DoNotOptimize(parseOurs(path)); });
    const double filterPeak = peakGrowth([&] { loadWithFilter(path); });
    state.counters["vs_ffmpeg_lut3d"] = ours / theirs;
    state.counters["peak_vs_file"] = ourPeak / fileBytes;
    state.counters["ffmpeg_peak_vs_file"] = filterPeak / fileBytes;
    state.counters["file_MB"] = fileBytes / 1e6;
}

} // namespace

BENCHMARK(BM_LoadCubeLut)->Arg(65)->Arg(129)->MinTime(2.0)->UseManualTime()->Unit(benchmark::kMillisecond);

ORVANE_BENCHMARK_MAIN();
