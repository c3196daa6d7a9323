// DV frame parsing and audio extraction (format, timecode, de-shuffled PCM) on a PAL DV file with
// sound made by the ffmpeg tool and held in memory, beside libavformat's dv demuxer reading the same
// bytes from memory into video and audio packets, in the same run. Reports "vs_libavformat" (our
// time over libavformat's; target at most 1.0), with the load average beside it.
#include "sources/dv/DvFrameParser.h"
#include "foundation/FourCC.h"
#include "support/FfmpegMadeFile.h"
#include "support/LoadAverage.h"
#include "support/MemoryAvioReader.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <chrono>
#include <cstring>

namespace {

using orvane::bench::MemoryAvioReader;

// Size of one PAL DV frame, picture and sound together, and the step through the file.
constexpr qsizetype kFrameBytes = 144000;

const QByteArray& dvFile()
{
    // Made once, on the first call, and an empty result is kept too. Four seconds at 25 frames per
    // second give 100 frames, and the sound is generated a second longer than the picture.
    static const QByteArray bytes = orvane::bench::ffmpegMadeFile(
        {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=4", "-f", "lavfi", "-i",
         "sine=frequency=997:sample_rate=48000:duration=5", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a",
         "pcm_s16le", "-ac", "2", "-f", "dv"},
        "bench.dv");
    return bytes;
}

// Returns the seconds taken, or -1 when no frame gave any audio, so a run that did no real work is
// not reported as a fast one.
double oursSeconds(const QByteArray& bytes)
{
    // Reused for every frame and every call, so two calls must not run at once.
    static dv::DvAudio audio;
    size_t total = 0;
    const auto started = std::chrono::steady_clock::now();
    for (qsizetype at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
        const auto* frame = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
        const auto info = dv::parseDvFrame(frame, size_t(kFrameBytes));
        // The order matters: `info.format` is read only once the result is known to be Ok.
        if (info.result == dv::DvParseResult::Ok && dv::extractDvAudio(frame, size_t(kFrameBytes), info.codec,
                                                                       info.format->timeScale, audio))
            total += audio.byteSize[0] + audio.byteSize[1];
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    benchmark::DoNotOptimize(total);
    return total > 0 ? seconds : -1;
}

double libavformatSeconds(const QByteArray& bytes)
{
    // A new reader for each call, so each pass starts at the first byte.
    MemoryAvioReader reader{&bytes};
    const auto started = std::chrono::steady_clock::now();
    const int bufferSize = int(kFrameBytes);
    auto* buffer = static_cast<uint8_t*>(av_malloc(size_t(bufferSize)));
    // No write or seek callback: the demuxer can only read forward.
    AVIOContext* io = avio_alloc_context(buffer, bufferSize, 0, &reader, &MemoryAvioReader::read, nullptr, nullptr);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    // Naming the demuxer skips format probing. `pb` has to be set before this call, or there would
    // be nothing to read from.
    avformat_open_input(&format, nullptr, av_find_input_format("dv"), nullptr);
    AVPacket* packet = av_packet_alloc();
    size_t total = 0;
    while (av_read_frame(format, packet) >= 0) {
        total += size_t(packet->size);
        av_packet_unref(packet);
    }
    // Read before the cleanup, so opening the demuxer counts but freeing it does not.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    benchmark::DoNotOptimize(total);
    av_packet_free(&packet);
    // Closing the input leaves a caller's `pb` alone, so it is freed separately afterwards. The
    // buffer is taken from `io` because libavformat may have replaced the one allocated above.
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return seconds;
}

void BM_DvParseAndAudio(benchmark::State& state)
{
    const QByteArray& bytes = dvFile();
    if (bytes.size() < kFrameBytes) {
        state.SkipWithError("the ffmpeg tool made no DV file");
        return;
    }
    // An untimed pass to warm up; its result is ignored because the loop checks every later one.
    oursSeconds(bytes);
    double ours = 0, avformat = 0;
    for (auto _ : state) {
        const double t = oursSeconds(bytes);
        if (t < 0) {
            state.SkipWithError("no audio came out of the frames");
            return;
        }
        ours += t;
        avformat += libavformatSeconds(bytes);
        // Hands the library only the parser's time, so libavformat's share stays out of the
        // reported figure.
        state.SetIterationTime(t);
    }
    state.counters["vs_libavformat"] = ours / avformat;
    state.counters["frames_per_s"] = double(bytes.size() / kFrameBytes) * double(state.iterations()) / ours;
}
BENCHMARK(BM_DvParseAndAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

ORVANE_BENCHMARK_MAIN();
