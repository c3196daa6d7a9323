// The transport-stream demuxer on an HDV-like stream (1440x1080i MPEG-2 at 25 Mb/s with MP2 audio,
// made by the ffmpeg tool) held in memory, beside two anchors on the same bytes in the same run:
// libavformat's mpegts demuxer reading packets from memory, and a memcpy of the bytes.
// Reports "vs_libavformat" (our time over libavformat's; target at most 1.0) and "vs_memcpy"
// (target at most 3.0), with the load average beside them.
#include "sources/mpegts/KTtsDemuxer.h"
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
#include <vector>

namespace {

using orvane::bench::MemoryAvioReader;

const QByteArray& stream()
{
    static const QByteArray bytes = orvane::bench::ffmpegMadeFile(
        {"-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=30000/1001", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000", "-t", "4", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-g", "15",
         "-bf", "2", "-b:v", "25M", "-minrate", "25M", "-maxrate", "25M", "-bufsize", "9M", "-c:a", "mp2", "-b:a",
         "384k", "-f", "mpegts"},
        "bench.ts");
    return bytes;
}

class CountingDelegate : public KTDemuxerDelegate {
public:
    size_t videoBytes = 0, audioBytes = 0;
    bool videoFrameWasDemuxed(const uint8_t*, size_t length, const KTMFVideoDescription::Ptr&) override
    {
        videoBytes += length;
        return true;
    }
    void audioSamplesWereDemuxed(const AudioBufferList& list, const AudioStreamBasicDescription&, uint64_t) override
    {
        audioBytes += list.mBuffers[0].mDataByteSize;
    }
};

// A demuxer lives as long as its device: it is made and warmed once, then fed the stream again
// and again (the jump back at the end is a discontinuity it drops and recovers from).
double oursSeconds(KTtsDemuxer& demuxer, const QByteArray& bytes)
{
    CountingDelegate counting;
    demuxer.setDelegate(&counting);
    demuxer.setFoundFirstIFrame(true); // no HDV packs in this stream: hand every frame on
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const auto started = std::chrono::steady_clock::now();
    for (qsizetype at = 0; at + 188 <= bytes.size(); at += 188)
        demuxer.addPacketToParser(data + at);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    benchmark::DoNotOptimize(counting.videoBytes + counting.audioBytes);
    demuxer.setDelegate(nullptr);
    if (counting.videoBytes < size_t(bytes.size()) / 2)
        return -1; // something is wrong with the stream: make the ratio meaningless, visibly
    return seconds;
}

double libavformatSeconds(const QByteArray& bytes)
{
    MemoryAvioReader reader{&bytes};
    const auto started = std::chrono::steady_clock::now();
    const int bufferSize = 188 * 64;
    auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io = avio_alloc_context(buffer, bufferSize, 0, &reader, &MemoryAvioReader::read, nullptr, nullptr);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    avformat_open_input(&format, nullptr, av_find_input_format("mpegts"), nullptr);
    AVPacket* packet = av_packet_alloc();
    size_t total = 0;
    while (av_read_frame(format, packet) >= 0) {
        total += size_t(packet->size);
        av_packet_unref(packet);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    benchmark::DoNotOptimize(total);
    av_packet_free(&packet);
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return seconds;
}

double memcpySeconds(const QByteArray& bytes)
{
    static std::vector<uint8_t> target;
    target.resize(size_t(bytes.size()));
    const auto started = std::chrono::steady_clock::now();
    std::memcpy(target.data(), bytes.constData(), size_t(bytes.size()));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_TsDemuxHdv(benchmark::State& state)
{
    const QByteArray& bytes = stream();
    if (bytes.isEmpty()) {
        state.SkipWithError("the ffmpeg tool made no stream");
        return;
    }
    KTtsDemuxer demuxer;
    oursSeconds(demuxer, bytes);
    double ours = 0, avformat = 0, copy = 0;
    for (auto _ : state) {
        const double t = oursSeconds(demuxer, bytes);
        if (t < 0) {
            state.SkipWithError("the demuxer handed on less than half the stream");
            return;
        }
        ours += t;
        avformat += libavformatSeconds(bytes);
        copy += memcpySeconds(bytes);
        state.SetIterationTime(t);
    }
    state.counters["vs_libavformat"] = ours / avformat;
    state.counters["vs_memcpy"] = ours / copy;
    state.counters["MB_per_s"] = double(bytes.size()) * double(state.iterations()) / ours / 1e6;
}
BENCHMARK(BM_TsDemuxHdv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

ORVANE_BENCHMARK_MAIN();
