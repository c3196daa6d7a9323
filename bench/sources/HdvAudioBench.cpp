// The HDV device's sound road to the preview: demuxed MP2 PES payloads (two frames each, as the
// ffmpeg tool muxes them) cut into frames, stored in a preview audio graph and rendered from it
// (decode, conversion to float), beside the anchor measured in the same run: libavcodec decoding
// the same frames straight to its own output. Reports "vs_libavcodec" (our time over the anchor's;
// target at most 1.5) and "x_realtime" (the road's time over the audio's duration), with the load
// average.
#include "foundation/KTMFFFmpeg.h"
#include "foundation/KTVideoSourcePreviewAudioGraph.h"
#include "sources/MPEGAVCVideoDevice.h"
#include "sources/mpegts/Mp2FrameHeader.h"
#include "support/FfmpegMadeFile.h"
#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kFrameSamples = 1152;
constexpr double kSeconds = 8;

// Stereo MP2 at 384 kbit/s, 48 kHz, as HDV carries it: raw frames.
const QByteArray& elementaryStream()
{
    static const QByteArray bytes = orvane::bench::ffmpegMadeFile(
        {"-f", "lavfi", "-i", "aevalsrc=0.4*sin(2*PI*(300+200*t)*t)|0.3*sin(2*PI*(700-150*t)*t):s=48000", "-t",
         QString::number(kSeconds), "-c:a", "mp2", "-b:a", "384k", "-ac", "2", "-f", "mp2"},
        "bench.mp2");
    return bytes;
}

// The stream as PES payloads of two frames.
std::vector<QByteArray> pesPayloads(const QByteArray& stream)
{
    std::vector<QByteArray> payloads;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.constData());
    const size_t length = size_t(stream.size());
    for (size_t at = 0; at < length;) {
        size_t size = 0;
        for (int f = 0; f < 2; ++f)
            size += mp2::layer2FrameLength(bytes + at + size, length - at - size);
        if (size == 0)
            break;
        payloads.push_back(stream.mid(qsizetype(at), qsizetype(size)));
        at += size;
    }
    return payloads;
}

// The device's part: frames to the graph; then the output's part: render them all.
double roadSeconds(const std::vector<QByteArray>& payloads)
{
    const AudioStreamBasicDescription format = MPEGAVCVideoDevice::audioFormat();
    KTVideoSourcePreviewAudioGraph graph(format, [](AudioOutputRenderer& renderer, uint32_t channels, double rate) {
        return std::make_unique<OfflineAudioOutput>(renderer, channels, rate);
    });
    std::vector<float> left(kFrameSamples), right(kFrameSamples);
    float* planes[2] = {left.data(), right.data()};
    const auto start = Clock::now();
    size_t stored = 0;
    for (const auto& pes : payloads)
        mp2::forEachLayer2Frame(reinterpret_cast<const uint8_t*>(pes.constData()), size_t(pes.size()),
                                [&](const uint8_t* frame, size_t size, size_t) {
                                    AudioBufferList one;
                                    one.mNumberBuffers = 1;
                                    one.mBuffers[0] = {2, uint32_t(size), const_cast<uint8_t*>(frame)};
                                    graph.newAudioSamples(one, format, 0);
                                    ++stored;
                                });
    // The graph's ring holds 3000 frames (72 s): everything fits before the output pulls.
    for (size_t rendered = 0; rendered < stored; ++rendered) {
        uint32_t flags = 0;
        graph.render(planes, kFrameSamples, &flags);
    }
    benchmark::DoNotOptimize(left.data());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double libavcodecSeconds(const QByteArray& stream)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP2);
    KTMFCodecContextPtr context(avcodec_alloc_context3(codec));
    avcodec_open2(context.get(), codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.constData());
    const size_t length = size_t(stream.size());
    const auto start = Clock::now();
    size_t samples = 0;
    mp2::forEachLayer2Frame(bytes, length, [&](const uint8_t* data, size_t size, size_t) {
        av_new_packet(packet, int(size));
        std::memcpy(packet->data, data, size);
        avcodec_send_packet(context.get(), packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(context.get(), frame) == 0) {
            samples += size_t(frame->nb_samples);
            av_frame_unref(frame);
        }
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(samples);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return seconds;
}

void BM_HdvAudioToPreviewGraph(benchmark::State& state)
{
    const QByteArray& stream = elementaryStream();
    const auto payloads = pesPayloads(stream);
    if (payloads.empty()) {
        state.SkipWithError("the ffmpeg tool made no MP2 stream");
        return;
    }
    const size_t frames = size_t(stream.size()) / 1152; // 384 kbit/s at 48 kHz: 1152 bytes a frame
    roadSeconds(payloads);
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        const double t = roadSeconds(payloads);
        ours += t;
        anchor += libavcodecSeconds(stream);
        state.SetIterationTime(t);
    }
    state.counters["vs_libavcodec"] = ours / anchor;
    state.counters["x_realtime"] = ours / double(state.iterations()) / (double(frames) * kFrameSamples / 48000.0);
}

} // namespace

BENCHMARK(BM_HdvAudioToPreviewGraph)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

ORVANE_BENCHMARK_MAIN();
