#pragma once
// Shared by the scope benchmarks: the pixel formats the engine reads at 1920x1080 with the planar
// format FFmpeg's filters get for each, noise frames, pictures FFmpeg renders, an FFmpeg filter timed
// on one frame, and a reporter that keeps each case's time for the ratio tables.

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class KTProcessingEngine;
struct AVFrame;

namespace scopebench {

struct Format {
    const char* name;
    uint32_t codec;
    int bytesPerPixelTimes6; // row bytes per 6 pixels ('v210' rounds rows to 128-byte blocks)
    AVPixelFormat planar;
};
const std::vector<Format>& formats();
constexpr int kWidth = 1920, kHeight = 1080;

size_t rowBytesFor(const Format& f);
uint32_t levelsOf(const Format& f);
std::vector<uint8_t> noise(size_t size);
std::string caseName(const char* what, const Format& f, int slices = 0);

// Times `engine` (its kernels registered) on a noise frame of the format at 1920x1080, Rec. 709,
// after a first run that compiles; skips the case when the engine has no program.
void timeEngineFrames(benchmark::State& state, KTProcessingEngine& engine, const Format& f);

// Times `filter` (a libavfilter chain between a buffer source and sink) on one frame of the format's
// planar picture, with `threads` filter threads: `picture` when given (of that format and size), else
// noise.
void ffmpegFilter(benchmark::State& state, AVPixelFormat planar, const std::string& filter, int threads,
                  int width = kWidth, int height = kHeight, const AVFrame* picture = nullptr);

// The first frame of a libavfilter source (as "mandelbrot=s=3840x2160,noise=alls=40:allf=t") in
// `planar`, or null when FFmpeg cannot render it. The caller frees it (av_frame_free).
AVFrame* renderedFrame(const std::string& source, AVPixelFormat planar);

// FFmpeg's filters the scopes are measured against (S = 1, no graticule or envelope drawn).
inline constexpr char kFFmpegWaveform[] =
    "waveform=mode=column:mirror=0:components=1:display=overlay:filter=lowpass:graticule=none:envelope=none";
inline constexpr char kFFmpegParade[] =
    "waveform=mode=column:mirror=0:components=7:display=parade:filter=lowpass:graticule=none:envelope=none";
inline constexpr char kFFmpegVectorscope[] = "vectorscope=mode=gray:x=1:y=2:envelope=none:graticule=none";

// Initialises the benchmark library so that every case runs five times, the cases' repetitions in a
// random order, unless the command line says otherwise (a later flag wins). Interleaved, a case and the
// anchor it is divided by see the machine at the same moments: run back to back, they were minutes
// apart, and on a shared machine whose speed drifts the ratios swung by a tenth and more.
void initializeRepeated(int argc, char** argv);

// Keeps each case's real time and counters of every repetition (--benchmark_repetitions): time()
// and counter() are the median over the repetitions, range() the fastest and slowest. The counter
// "cpu" is the run's CPU time, in the case's unit as its real time.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> milliseconds;
    std::map<std::string, std::map<std::string, std::vector<double>>> counters;
    void ReportRuns(const std::vector<Run>& runs) override;
    double time(const std::string& name) const;
    std::pair<double, double> range(const std::string& name) const;
    double counter(const std::string& name, const std::string& counterName) const;
};

} // namespace scopebench
