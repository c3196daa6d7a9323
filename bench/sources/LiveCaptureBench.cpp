// The per-frame work of live capture and movie repacking at 1080p, each timed beside its anchor in
// every iteration (same thread, same bytes):
//   - a captured YUYV frame passed through LiveFrameDecoder into a pooled '2vuy'-family picture,
//     against a memcpy of the frame (target: at most 1.5 x);
//   - a captured Motion JPEG frame decoded to video-range '2vuy', against libavcodec decoding it and
//     swscale converting to uyvy422, which is what the ffmpeg tool does (target: at most 1.15 x);
//   - a 10-bit 4:2:2 picture packed to 'v210' by the pixel converter, against a memcpy of the planes
//     (target: at most 3 x).
// Each reports its ratio ("vs_anchor") and the load average.

#include "foundation/FourCC.h"
#include "foundation/KTMFFFmpeg.h"
#include "foundation/KTMFPixelConverter.h"
#include "sources/LiveFrameDecoder.h"
#include "support/LoadAverage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Every buffer size and stride below derives from these two. The width has to stay even, because
// 4:2:2 shares one chroma pair between two pixels and the fill loop halves it.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Both halves run inside the timed loop, so the time the library prints covers the two together.
// Only the counter separates them, as a ratio of summed seconds rather than a mean of
// per-iteration ratios.
void BM_CapturedYuyvPassThrough(benchmark::State& state)
{
    // Two bytes a pixel: 1920 * 2 * 1080 = 4,147,200 bytes. The cast comes first so that the
    // product is computed in size_t.
    std::vector<uint8_t> frame(size_t(kWidth) * 2 * kHeight);
    // 13 is odd, so the bytes run through all 256 values before repeating; i = 20 gives 260,
    // stored as 4.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 13);
    std::vector<uint8_t> copy(frame.size());
    LiveFrameDecoder decoder;
    decoder.configure(FourCC("yuvs"), kWidth, kHeight, kWidth * 2);
    double ours = 0;
    double anchor = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        auto picture = decoder.picture(frame.data(), frame.size(), 1, nullptr);
        benchmark::DoNotOptimize(picture.get());
        // Dropping the picture before the clock is read charges its release to our side.
        picture.reset();
        ours += seconds(started);
        started = Clock::now();
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        anchor += seconds(started);
    }
    state.counters["vs_anchor"] = ours / anchor;
}
BENCHMARK(BM_CapturedYuyvPassThrough)->Unit(benchmark::kMicrosecond)->Iterations(300);

// The frame comes back through the tool's standard output, so no temporary file is needed.
// yuvj422p is full-range 4:2:2, which leaves a range conversion to do on the way to video range.
QByteArray jpegFrame()
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i",
                                            QStringLiteral("testsrc2=size=%1x%2").arg(kWidth).arg(kHeight), "-frames:v",
                                            "1", "-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-f", "mjpeg", "-"});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.readAllStandardOutput();
}

void BM_CapturedMotionJpegTo2vuy(benchmark::State& state)
{
    const QByteArray jpeg = jpegFrame();
    const auto* bytes = reinterpret_cast<const uint8_t*>(jpeg.constData());
    LiveFrameDecoder decoder;
    // Compressed data has no row stride, hence 0 where the YUYV case passes 3840.
    decoder.configure(FourCC("jpeg"), kWidth, kHeight, 0);

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    KTMFCodecContextPtr anchorDecoder(avcodec_alloc_context3(codec));
    // Must be set before avcodec_open2, which reads it; one thread keeps the anchor's decoding on
    // the bench thread.
    anchorDecoder->thread_count = 1;
    avcodec_open2(anchorDecoder.get(), codec, nullptr);
    KTMFPacketPtr packet(av_packet_alloc());
    KTMFFramePtr frame(av_frame_alloc());
    std::vector<uint8_t> out(size_t(kWidth) * 2 * kHeight);
    SwsContext* sws = nullptr;

    double ours = 0;
    double anchor = 0;
    int64_t number = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        auto picture = decoder.picture(bytes, size_t(jpeg.size()), ++number, nullptr);
        benchmark::DoNotOptimize(picture.get());
        picture.reset();
        ours += seconds(started);

        started = Clock::now();
        // The packet only borrows the JPEG bytes and has no buffer reference of its own, so the
        // same memory can be sent again in each iteration.
        packet->data = const_cast<uint8_t*>(bytes);
        packet->size = int(jpeg.size());
        avcodec_send_packet(anchorDecoder.get(), packet.get());
        if (avcodec_receive_frame(anchorDecoder.get(), frame.get()) == 0) {
            // The first decoded frame builds the scaler; later calls return the same one while
            // size and format stay unchanged, so its set-up cost is spread over the run.
            sws = sws_getCachedContext(sws, kWidth, kHeight, AVPixelFormat(frame->format), kWidth, kHeight,
                                       AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
            uint8_t* dst[] = {out.data()};
            const int stride[] = {kWidth * 2};
            sws_scale(sws, frame->data, frame->linesize, 0, kHeight, dst, stride);
            av_frame_unref(frame.get());
        }
        benchmark::DoNotOptimize(out.data());
        anchor += seconds(started);
    }
    // Clears the borrowed pointer, since the bytes belong to the QByteArray. The scaler has no
    // owning wrapper and is freed by hand; null is accepted if no frame was ever decoded.
    packet->data = nullptr;
    packet->size = 0;
    sws_freeContext(sws);
    state.counters["vs_anchor"] = ours / anchor;
}
BENCHMARK(BM_CapturedMotionJpegTo2vuy)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_MovieV210Repack(benchmark::State& state)
{
    KTMFFramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV422P10LE;
    frame->width = kWidth;
    frame->height = kHeight;
    // Format and dimensions must be set first, as the allocation is computed from them. The
    // 64-byte alignment may pad rows, so later code uses linesize and not the width.
    av_frame_get_buffer(frame.get(), 64);
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < kHeight; ++row) {
            // linesize counts bytes, so the row offset is added before the cast to 16-bit samples.
            auto* samples = reinterpret_cast<uint16_t*>(frame->data[plane] + ptrdiff_t(row) * frame->linesize[plane]);
            // Chroma planes hold 960 samples a row but keep all 1080 rows. The mask keeps values
            // within 10 bits: plane 1, row 0, x = 200 gives 1500, stored as 476.
            for (int x = 0; x < (plane ? kWidth / 2 : kWidth); ++x)
                samples[x] = uint16_t((x * 7 + row + plane * 100) & 1023);
        }
    KTMFPixelConverter converter;
    const int rowBytes = KTMFPixelConverter::rowBytes(FourCC("v210"), kWidth);
    std::vector<uint8_t> packed(size_t(rowBytes) * kHeight);
    // Row padding is counted too; without any, this is 3840 * 1080 + 2 * 1920 * 1080 = 8,294,400
    // bytes.
    const size_t planeBytes = size_t(frame->linesize[0]) * kHeight + 2 * size_t(frame->linesize[1]) * kHeight;
    // The anchor copies one flat block of the planes' total size instead of the frame itself.
    // Filling it beforehand keeps first-touch page costs out of the timing.
    std::vector<uint8_t> source(planeBytes, 7);
    std::vector<uint8_t> copy(planeBytes);
    double ours = 0;
    double anchor = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        converter.frameToPacked(*frame, FourCC("v210"), kWidth, kHeight, packed.data(), rowBytes);
        benchmark::DoNotOptimize(packed.data());
        ours += seconds(started);
        started = Clock::now();
        std::memcpy(copy.data(), source.data(), planeBytes);
        benchmark::DoNotOptimize(copy.data());
        anchor += seconds(started);
    }
    state.counters["vs_anchor"] = ours / anchor;
}
BENCHMARK(BM_MovieV210Repack)->Unit(benchmark::kMicrosecond)->Iterations(100);

} // namespace

ORVANE_BENCHMARK_MAIN();
