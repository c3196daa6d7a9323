// Playing a 1080p H.264 movie (made here by the ffmpeg tool) through MoviePlayer as fast as it
// decodes, to '2vuy' pictures, beside the anchor: libavcodec decoding the same file with the same
// thread setting and swscale converting each picture to uyvy422 (what the ffmpeg tool does for
// "-pix_fmt uyvy422"). Reports "vs_ffmpeg_uyvy", our time per picture over the anchor's (target:
// the player reaches at least 0.9 of the anchor's frame rate, a ratio of at most 1.11), and the
// one-minute load average.

#include "foundation/KTMFFFmpeg.h"
#include "sources/MoviePlayer.h"
#include "support/LoadAverage.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

constexpr int kFrames = 60;

QString movie()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("bench1080.mp4"));
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i",
                           QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=%1").arg(kFrames / 30.0), "-c:v",
                           "libx264", "-pix_fmt", "yuv420p", "-g", "30", path});
    }
    return path;
}

// Seconds for the anchor to decode and convert the whole movie.
double anchorSeconds(const QString& path, int* frames)
{
    const auto started = std::chrono::steady_clock::now();
    AVFormatContext* format = nullptr;
    avformat_open_input(&format, path.toLocal8Bit().constData(), nullptr, nullptr);
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    KTMFCodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar);
    decoder->thread_count = 0;
    avcodec_open2(decoder.get(), codec, nullptr);
    KTMFFramePtr frame(av_frame_alloc());
    KTMFPacketPtr packet(av_packet_alloc());
    std::vector<uint8_t> out(size_t(1920 * 2 * 1080));
    SwsContext* sws = nullptr;
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), 1920, 1080,
                                       AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
            uint8_t* dst[] = {out.data()};
            const int stride[] = {1920 * 2};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            benchmark::DoNotOptimize(out.data());
            ++*frames;
        }
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == stream)
            avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        drain();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    sws_freeContext(sws);
    avformat_close_input(&format);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Seconds for the player to hand on every picture at a rate far above real time.
double playerSeconds(const QString& path, int* handedOn)
{
    std::mutex mutex;
    std::condition_variable changed;
    int pictures = 0;
    bool ended = false;
    const auto started = std::chrono::steady_clock::now();
    MoviePlayer player([&](const KTMFVideoSampleDataRef&, const KTMFVideoDescription::Ptr&) {
        std::lock_guard lock(mutex);
        ++pictures;
    });
    QObject::connect(&player, &MoviePlayback::didEnd, [&] {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    });
    player.open(path);
    player.setRate(1e6f);
    player.start();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return ended; });
    lock.unlock();
    player.stop();
    *handedOn = pictures;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_MovieH264To2vuy(benchmark::State& state)
{
    const QString path = movie();
    double ours = 0;
    double anchor = 0;
    for (auto _ : state) {
        // Both must turn every frame of the movie into a picture, or the times compare nothing.
        int anchorFrames = 0, ourFrames = 0;
        anchor += anchorSeconds(path, &anchorFrames);
        ours += playerSeconds(path, &ourFrames);
        if (anchorFrames != kFrames || ourFrames != kFrames) {
            state.SkipWithError(QStringLiteral("pictures: %1 from FFmpeg, %2 from the player, of %3 frames")
                                    .arg(anchorFrames).arg(ourFrames).arg(kFrames).toStdString().c_str());
            return;
        }
    }
    state.counters["vs_ffmpeg_uyvy"] = ours / anchor;
    state.counters["player_fps"] = kFrames * double(state.iterations()) / ours;
    state.counters["ffmpeg_fps"] = kFrames * double(state.iterations()) / anchor;
}
BENCHMARK(BM_MovieH264To2vuy)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

ORVANE_BENCHMARK_MAIN();
