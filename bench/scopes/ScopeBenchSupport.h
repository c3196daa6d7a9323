#pragma once
// Shared by the scope benchmarks: the pixel formats the engine reads at 1920x1080 with the planar
// format FFmpeg's filters get for each, noise frames, an FFmpeg filter timed on one frame, and a
// reporter that keeps each case's time for the ratio tables.

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// Times `filter` (a libavfilter chain between a buffer source and sink) on one noise frame of the
// format's planar picture, with `threads` filter threads.
void ffmpegFilter(benchmark::State& state, AVPixelFormat planar, const std::string& filter, int threads,
                  int width = kWidth, int height = kHeight);

// FFmpeg's filters the scopes are measured against (S = 1, no graticule or envelope drawn).
inline constexpr char kFFmpegWaveform[] =
    "waveform=mode=column:mirror=0:components=1:display=overlay:filter=lowpass:graticule=none:envelope=none";
inline constexpr char kFFmpegParade[] =
    "waveform=mode=column:mirror=0:components=7:display=parade:filter=lowpass:graticule=none:envelope=none";
inline constexpr char kFFmpegVectorscope[] = "vectorscope=mode=gray:x=1:y=2:envelope=none:graticule=none";

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> milliseconds;
    void ReportRuns(const std::vector<Run>& runs) override;
    double time(const std::string& name) const;
};

} // namespace scopebench
