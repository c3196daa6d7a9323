// DV frames (PAL DV25 and DVCPRO HD 1080i, made here by the ffmpeg tool and held in memory) decoded
// to '2vuy' pictures by the decompression session the DV device uses, beside the anchor measured in
// the same run: libavcodec's DV decoder with the same thread setting and swscale converting each
// picture to uyvy422. The session runs synchronously, frame by frame, as the anchor does. Reports
// "vs_ffmpeg_uyvy", our time over the anchor's (target at most 1.15), with the load average.

#include "foundation/FourCC.h"
#include "foundation/KTMFDecompressionSession.h"
#include "foundation/KTMFFFmpeg.h"
#include "support/FfmpegMadeFile.h"
#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// One stream under test. `codec` is the code handed to the session, and `frameBytes` is the fixed
// size of one compressed frame, the step by which both decoders cut the file.
struct Clip {
    const char* size;
    const char* pixelFormat;
    uint32_t codec;
    int width, height;
    qsizetype frameBytes;
};

// The benchmark's argument is an index into this table, and the file cache in `dvFile` has one
// slot per row, so a new row needs a larger cache and another `Arg`.
const Clip kClips[] = {
    {"720x576", "yuv420p", FourCC("dvcp"), 720, 576, 144000},
    {"1440x1080", "yuv422p", FourCC("dvh5"), 1440, 1080, 576000},
};

// `clip` must be an element of `kClips` itself, not a copy, because its distance from the start of
// the table picks the cache slot.
const QByteArray& dvFile(const Clip& clip)
{
    // Kept for the whole run, so the tool's work stays out of the timings. An empty result is not
    // remembered: the next call runs the tool again.
    static QByteArray bytes[2];
    QByteArray& b = bytes[&clip - kClips];
    if (b.isEmpty())
        b = orvane::bench::ffmpegMadeFile({"-f", "lavfi", "-i",
                                           QStringLiteral("testsrc2=size=%1:rate=25:duration=2").arg(clip.size),
                                           "-c:v", "dvvideo", "-pix_fmt", clip.pixelFormat, "-f", "dv"},
                                          "bench.dv");
    return b;
}

// Counts only samples that hold a picture, so a frame that failed to decode shows up as a
// shortfall in `BM_DvDecodeTo2vuy`.
struct Counter : KTMFDecompressionSessionDelegate {
    int pictures = 0;
    void frameWasDecompressed(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr&) override
    {
        if (!KTMFVideoSampleData::isNilSample(sample))
            ++pictures;
    }
};

double sessionSeconds(const Clip& clip, const QByteArray& bytes, int* pictures)
{
    // Declared before the session, which gets its bare address, and still alive when the session
    // is destroyed.
    Counter counter;
    auto image = std::make_shared<KTMFImageDescription>();
    image->cType = clip.codec;
    image->width = int16_t(clip.width);
    image->height = int16_t(clip.height);
    // The clock starts before the session exists and is read after it is destroyed, so setup and
    // teardown count, as they do in `anchorSeconds`.
    const auto started = std::chrono::steady_clock::now();
    auto session = KTMFDecompressionSession::create();
    session->setAsyncDecompression(false);
    session->setDelegate(&counter);
    session->setupWithDescriptionHandle(image, clip.width, clip.height, 2500, FourCC("2vuy"));
    uint64_t n = 0;
    // Stops at the last whole frame; a shorter tail is left out.
    for (qsizetype at = 0; at + clip.frameBytes <= bytes.size(); at += clip.frameBytes) {
        auto info = std::make_shared<KTMFVideoDescription>();
        info->setCodec(clip.codec);
        info->setWidth(clip.width);
        info->setHeight(clip.height);
        // 100 units of 1/2500 s make 1/25 s, the clip's frame rate.
        info->setTimeScale(2500);
        info->setFrameDuration(100);
        // Incremented here, before the two uses below, so numbering starts at 1: the third frame
        // gets number 3, sync time 120000 and sample time 300.
        info->setFrameNumber(++n);
        info->setSyncTime(n * 40000);
        info->setImageDescriptionH(image);
        session->newSample(KTMFVideoSampleData::initWithPtr(bytes.constData() + at, uint32_t(clip.frameBytes), true),
                           int32_t(n * 100), info);
    }
    // Flushing and destroying come before the count is read, so pictures delivered by either are
    // included.
    session->flushFrames();
    session->destroy();
    *pictures = counter.pictures;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double anchorSeconds(const Clip& clip, const QByteArray& bytes)
{
    const auto started = std::chrono::steady_clock::now();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    KTMFCodecContextPtr decoder(avcodec_alloc_context3(codec));
    decoder->thread_type = FF_THREAD_SLICE; // as the session's decoder
    // `hardware_concurrency` may return 0 when unknown, which becomes 1 thread; 16 cores give 4.
    // Thread settings must be in place before `avcodec_open2`.
    decoder->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    avcodec_open2(decoder.get(), codec, nullptr);
    KTMFFramePtr frame(av_frame_alloc());
    KTMFPacketPtr packet(av_packet_alloc());
    const int width = clip.width, height = clip.height;
    std::vector<uint8_t> out(size_t(width * 2 * height));
    // Null makes the first `sws_getCachedContext` call build a converter; later pictures of the
    // same size and format reuse it.
    SwsContext* sws = nullptr;
    for (qsizetype at = 0; at + clip.frameBytes <= bytes.size(); at += clip.frameBytes) {
        // The packet's own buffer has the padding libavcodec requires after the data, which a
        // pointer into the middle of `bytes` would not give.
        av_new_packet(packet.get(), int(clip.frameBytes));
        std::memcpy(packet->data, bytes.constData() + at, size_t(clip.frameBytes));
        avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        // Takes pictures until the decoder wants more input, so the next packet can be sent.
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                       AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
            uint8_t* dst[] = {out.data()};
            // uyvy422 is a single plane of 2 bytes per pixel: a 720-pixel row takes 1440 bytes.
            const int stride[] = {width * 2};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            benchmark::DoNotOptimize(out.data());
        }
    }
    sws_freeContext(sws);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_DvDecodeTo2vuy(benchmark::State& state)
{
    const Clip& clip = kClips[state.range(0)];
    const QByteArray& bytes = dvFile(clip);
    if (bytes.size() < clip.frameBytes) {
        state.SkipWithError("the ffmpeg tool made no DV file");
        return;
    }
    // Rounds down just as the loops do, so it equals the number of frames each decoder is fed.
    const int frames = int(bytes.size() / clip.frameBytes);
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        int pictures = 0;
        anchor += anchorSeconds(clip, bytes);
        ours += sessionSeconds(clip, bytes, &pictures);
        // A dropped frame would make the session look faster than it is, so the case ends without
        // a ratio.
        if (pictures != frames) {
            state.SkipWithError("the session did not decode every frame");
            return;
        }
    }
    state.SetLabel(clip.size);
    // A ratio of summed times, so longer iterations weigh more than they would in a mean of
    // ratios.
    state.counters["vs_ffmpeg_uyvy"] = ours / anchor;
    state.counters["session_fps"] = frames * double(state.iterations()) / ours;
    state.counters["ffmpeg_fps"] = frames * double(state.iterations()) / anchor;
}
// The time the library prints covers both decoders in each iteration; only the counters tell them
// apart.
BENCHMARK(BM_DvDecodeTo2vuy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

ORVANE_BENCHMARK_MAIN();
