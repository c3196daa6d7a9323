// Frames per second of our codec sessions beside the ffmpeg command line doing the same conversion
// on the same frames: decoding DV25, HDV 1440x1080 and ProRes 422 HQ 1920x1080 to '2vuy', and
// encoding '2vuy' 1920x1080 to ProRes 422 HQ and DNxHD 145. Each benchmark reports its frame rate
// and "vs_ffmpeg", our time over the command line's (1.0 = as fast; the command line pays its
// process start, we pay the packing into our pixel buffers), and "frames_out", the frames that came
// out of the session per run. An encode's clock stops only once its last frame has come out.

#include "CodecFixtures.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFCodedFrameInfo.h"
#include "foundation/KTMFCompressionSession.h"
#include "foundation/KTMFDecompressionSession.h"
#include "foundation/KTMFPixelConverter.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace {

// The decode check, the encode wait and both frame rates depend on this count: the session and the
// command line each handle exactly 60 frames per run, so their times compare directly.
constexpr int kFrames = 60;

// The directory is made on the first call and shared by all the benchmarks. QTemporaryDir deletes
// it when the static is destroyed at exit, so paths handed to the command line stay valid until
// then.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Seconds the command takes, best of two runs (the first warms the file cache).
double timeCommand(const QString& command)
{
    // This starts far above any real run, so the first run always replaces it.
    double best = 1e9;
    for (int run = 0; run < 2; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // A non-zero status gives 0, which the callers read as "no reference": they then report
        // ffmpeg_fps and vs_ffmpeg as 0 instead of dividing by it.
        if (std::system(command.toLocal8Bit().constData()) != 0)
            return 0;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// With -nostdin the command cannot wait on the terminal, which would stall a timed run.
QString ffmpeg(const QString& arguments)
{
    return QStringLiteral("ffmpeg -hide_banner -loglevel error -nostdin ") + arguments;
}

// Writes coded frames where the command line can read them: raw streams for DV and MPEG-2 (their
// frames concatenate into a valid stream), a movie file for ProRes.
QString writeStream(const fixtures::EncodedStream& stream, AVCodecID codec, const char* name)
{
    const QString path = scratch().filePath(QString::fromLatin1(name));
    if (codec != AV_CODEC_ID_PRORES) {
        FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
        for (const auto& p : stream.packets)
            std::fwrite(p.data.constData(), 1, size_t(p.data.size()), file);
        std::fclose(file);
        return path;
    }
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "mov", path.toLocal8Bit().constData());
    AVStream* video = avformat_new_stream(out, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = codec;
    // The 'apch' tag marks the track as ProRes 422 HQ, matching profile 3 that streamFor asks of
    // the encoder.
    video->codecpar->codec_tag = MKTAG('a', 'p', 'c', 'h');
    video->codecpar->width = stream.width;
    video->codecpar->height = stream.height;
    // This is only a request: avformat_write_header may replace the time base, so packets are
    // rescaled to whatever it holds afterwards.
    video->time_base = {1001, 30000};
    // If the header cannot be written the path is still returned. The command then fails on it and
    // timeCommand yields 0.
    if (avio_open(&out->pb, path.toLocal8Bit().constData(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(out, nullptr) < 0) {
        avformat_free_context(out);
        return path;
    }
    KTMFPacketPtr packet(av_packet_alloc());
    for (const auto& p : stream.packets) {
        // One packet serves the whole loop, because av_interleaved_write_frame takes over its
        // contents and leaves it blank for the next round.
        av_new_packet(packet.get(), int(p.data.size()));
        memcpy(packet->data, p.data.constData(), size_t(p.data.size()));
        packet->pts = p.pts;
        packet->dts = p.dts;
        packet->duration = 1;
        packet->flags = AV_PKT_FLAG_KEY;
        // Times arrive counted in frames. If the muxer chose 1/30000, pts 2 becomes 2002 and the
        // duration of 1 becomes 1001.
        av_packet_rescale_ts(packet.get(), {1001, 30000}, video->time_base);
        av_interleaved_write_frame(out, packet.get());
    }
    // The trailer writes the index a movie file needs to be read, so it must come before the file
    // is closed.
    av_write_trailer(out);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return path;
}

// The encoder, codec and format fields describe how the test stream is made and stored; fourcc is
// what the session is told it receives, so it has to name the same codec.
struct DecodeCase {
    const char* name;
    const char* encoder;
    AVCodecID codec;
    uint32_t fourcc;
    AVPixelFormat format;
    int width, height;
    bool interFrame;
    const char* file;
};

const DecodeCase kDecodeCases[] = {
    {"DV25", "dvvideo", AV_CODEC_ID_DVVIDEO, FourCC("dvc "), AV_PIX_FMT_YUV411P, 720, 480, false, "dv25.dv"},
    {"HDV", "mpeg2video", AV_CODEC_ID_MPEG2VIDEO, FourCC("hdv2"), AV_PIX_FMT_YUV420P, 1440, 1080, true, "hdv.m2v"},
    {"ProResHQ", "prores_ks", AV_CODEC_ID_PRORES, FourCC("apch"), AV_PIX_FMT_YUV422P10LE, 1920, 1080, false,
     "prores.mov"},
};

// Streams are encoded once per case name and kept, so repeated calls skip the encode. References
// into a std::map survive later insertions, so the returned one stays valid while other cases are
// added.
const fixtures::EncodedStream& streamFor(const DecodeCase& c)
{
    static std::map<std::string, fixtures::EncodedStream> streams;
    auto& stream = streams[c.name];
    if (stream.packets.empty())
        stream = fixtures::encode(c.encoder, c.format, c.width, c.height, {1001, 30000}, kFrames,
                                  {{"profile", "3"}}, [&](AVCodecContext* ctx) {
                                      // Only the MPEG-2 case gets a long GOP with B-frames. Its
                                      // packets then come in decode order with pts and dts apart,
                                      // which exercises the session's reordering.
                                      if (c.codec == AV_CODEC_ID_MPEG2VIDEO) {
                                          ctx->bit_rate = 25000000;
                                          ctx->gop_size = 15;
                                          ctx->max_b_frames = 2;
                                      }
                                  });
    return stream;
}

// The count is a plain int, so it relies on deliveries that do not overlap. BM_Decode reads it
// only after the session is destroyed.
struct Counter : KTMFDecompressionSessionDelegate {
    void frameWasDecompressed(const KTMFVideoSampleDataRef&, const KTMFVideoDescription::Ptr&) override { ++frames; }
    int frames = 0;
};

void BM_Decode(benchmark::State& state, const DecodeCase& c)
{
    KTLogging::suppressLogs(true);
    const auto& stream = streamFor(c);
    // Samples and descriptions are built before the clock starts, so the timed loop holds only
    // session work. The same objects are submitted again in every iteration.
    std::vector<KTMFVideoSampleDataRef> samples;
    std::vector<KTMFVideoDescription::Ptr> infos;
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        samples.push_back(KTMFVideoSampleData::initWithNSData(stream.packets[i].data));
        auto info = std::make_shared<KTMFVideoDescription>();
        info->setCodec(c.fourcc);
        info->setWidth(c.width);
        info->setHeight(c.height);
        info->setTimeScale(30000);
        info->setFrameDuration(1001);
        // Frame counts become ticks of the 30000 time scale: pts 10 gives 10010, about a third of
        // a second. A packet with pts 3 and dts 1 gets a display offset of 2002.
        info->setPts(stream.packets[i].pts * 1001);
        info->setDisplayOffsetTime((stream.packets[i].pts - stream.packets[i].dts) * 1001);
        info->setIsInterframeCompression(c.interFrame);
        info->setIsIFrame(stream.packets[i].key);
        infos.push_back(info);
    }
    // Declared before the session, which is given its address, so that the counter is destroyed
    // after it.
    Counter counter;
    auto session = KTMFDecompressionSession::create();
    session->setDelegate(&counter);
    auto image = std::make_shared<KTMFImageDescription>();
    image->cType = c.fourcc;
    image->width = int16_t(c.width);
    image->height = int16_t(c.height);
    session->setupWithDescriptionHandle(image, c.width, c.height, 30000, FourCC("2vuy"));
    session->frameReorderer()->setEmitFramesLowLatency(true);

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < samples.size(); ++i) {
            // Sync times restart at 1 in each iteration, so the first frame never carries 0.
            infos[i]->setSyncTime(1 + i);
            session->newSample(samples[i], 0, infos[i]);
        }
        // The flush belongs inside the timing: frames still held for reordering count as work of
        // this run and must be out before the next one resubmits the stream.
        session->flushFrames();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    session->destroy();
    // Every frame of the stream must come out, or the rate below counts frames never decoded.
    if (counter.frames != int(state.iterations()) * kFrames) {
        state.SkipWithError(("decoded " + std::to_string(counter.frames) + " of " +
                             std::to_string(int(state.iterations()) * kFrames) + " frames").c_str());
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    // The reference runs after the measured loop, so the two never compete for cores.
    const QString path = writeStream(stream, c.codec, c.file);
    const double reference =
        timeCommand(ffmpeg(QStringLiteral("-i %1 -pix_fmt uyvy422 -f rawvideo -y /dev/null").arg(path)));
    state.counters["fps"] = double(kFrames) * double(state.iterations()) / seconds;
    state.counters["ffmpeg_fps"] = reference > 0 ? kFrames / reference : 0;
    // Mean seconds of one pass over the command's best time, both for 60 frames: 0.3 s against 0.6
    // s gives 0.5, twice as fast as the command line.
    state.counters["vs_ffmpeg"] = reference > 0 ? (seconds / double(state.iterations())) / reference : 0;
    state.counters["frames_out"] = counter.frames / double(state.iterations());
}

// Counts the encoded frames that come out of a compression session, on whichever thread delivers them.
struct EncodedCounter : KTMFCompressionSessionDelegate {
    void videoFrameWasCompressed(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr&) override
    {
        if (KTMFVideoSampleData::isNilSample(sample))
            return;
        // The bytes are added before the release increment of frames, so a reader that sees the
        // count through an acquire load also sees the bytes of those frames.
        bytes.fetch_add(sample->getSampleLength(), std::memory_order_relaxed);
        frames.fetch_add(1, std::memory_order_release);
    }
    std::atomic<int> frames{0};
    std::atomic<uint64_t> bytes{0}; // what was encoded, so the rate can be checked against FFmpeg's
};

struct EncodeCase {
    const char* name;
    uint32_t codec;
    const char* ffmpegArguments;
};

// The arguments must ask FFmpeg for the same flavour as the codec beside them, or the ratio
// compares different work.
const EncodeCase kEncodeCases[] = {
    {"ProResHQ", FourCC("apch"), "-c:v prores_ks -profile:v 3"},
    {"DNxHD145", FourCC("AVdn"), "-c:v dnxhd -b:v 145M -pix_fmt yuv422p"},
};

void BM_Encode(benchmark::State& state, const EncodeCase& c)
{
    KTLogging::suppressLogs(true);
    constexpr int kDistinct = 8; // pictures cycled through, so the frames differ without 60 of them in memory
    std::vector<KTMFVideoSampleDataRef> samples;
    KTMFPixelConverter converter;
    const QString rawPath = scratch().filePath(QStringLiteral("frames.2vuy"));
    FILE* raw = std::fopen(rawPath.toLocal8Bit().constData(), "wb");
    for (int i = 0; i < kDistinct; ++i) {
        KTMFFramePtr picture = fixtures::testPicture(AV_PIX_FMT_YUV422P, 1920, 1080, i);
        auto buffer = KTPixelBuffer::create(FourCC("2vuy"), 1920, 1080);
        converter.frameToPacked(*picture, FourCC("2vuy"), 1920, 1080, buffer->baseAddress(), int(buffer->bytesPerRow()));
        samples.push_back(KTMFVideoSampleData::initWithCVPixelBufferRef(buffer));
    }
    // The file repeats the pictures in the order the session gets them, so frame 8 is picture 0
    // again. The command reads rows of 3840 bytes (1920 x 2), so the buffers must carry no row
    // padding for the frames to line up.
    for (int i = 0; i < kFrames; ++i) {
        const auto& buffer = samples[size_t(i % kDistinct)]->getPixeBufferRef();
        std::fwrite(buffer->baseAddress(), 1, buffer->dataSize(), raw);
    }
    std::fclose(raw);

    double seconds = 0;
    int framesOut = 0;
    uint64_t bytesOut = 0;
    for (auto _ : state) {
        // Each iteration has its own counter and session, so the wait below can compare with
        // kFrames alone. The counter comes first because the session is given its address.
        EncodedCounter counter;
        auto description = std::make_shared<KTMFVideoDescription>();
        description->setCodec(c.codec);
        description->setWidth(1920);
        description->setHeight(1080);
        description->setTimeScale(30000);
        description->setFrameDuration(1001);
        description->setInterlacingStyle(KTMFVideoDescription::Progressive);
        auto session = KTMFCompressionSession::initWithFrameInfo(description);
        session->setDelegate(&counter);
        // Session creation stays outside the clock, while the command line's time includes its
        // start.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            auto info = std::make_shared<KTMFVideoDescription>();
            info->setCodec(FourCC("2vuy"));
            info->setWidth(1920);
            info->setHeight(1080);
            info->setFrameDuration(1001);
            info->setSyncTime(1 + uint64_t(i));
            session->compressFrame(samples[size_t(i % kDistinct)], info);
        }
        session->flushFrames();
        // The clock runs until the last frame has come out of the session, wherever it is encoded.
        const auto deadline = start + std::chrono::seconds(60);
        // The acquire load pairs with the release in the delegate. If frames are lost, the loop
        // ends 60 seconds after the start and the total check below reports the shortfall.
        while (counter.frames.load(std::memory_order_acquire) < kFrames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        session->destroy();
        framesOut += counter.frames.load(std::memory_order_acquire);
        bytesOut += counter.bytes.load(std::memory_order_relaxed);
    }
    state.SetItemsProcessed(int64_t(framesOut));
    state.counters["frames_out"] = double(framesOut) / double(state.iterations());
    state.counters["bytes_per_frame"] = framesOut > 0 ? double(bytesOut) / double(framesOut) : 0;
    // With two iterations 120 frames are expected; 119 already rejects the run, since the rate
    // would count a frame that never came out.
    if (framesOut < kFrames * int(state.iterations())) {
        state.SkipWithError(QStringLiteral("only %1 of %2 frames came out of the session")
                                .arg(framesOut)
                                .arg(kFrames * int(state.iterations()))
                                .toStdString()
                                .c_str());
        return;
    }
    // The file has no header, so format, size and rate must stand before -i. The null output still
    // runs the encoder but writes nothing.
    const double reference = timeCommand(
        ffmpeg(QStringLiteral("-f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r 30000/1001 -i %1 %2 -f null -")
                   .arg(rawPath, QString::fromLatin1(c.ffmpegArguments))));
    state.counters["fps"] = double(kFrames) * double(state.iterations()) / seconds;
    state.counters["ffmpeg_fps"] = reference > 0 ? kFrames / reference : 0;
    state.counters["vs_ffmpeg"] = reference > 0 ? (seconds / double(state.iterations())) / reference : 0;
}

// Initialising this constant registers the benchmarks before main runs. The lambdas keep
// references to elements of the namespace-scope tables, which outlive every run; a table local to
// this function would leave them dangling.
const bool registered = [] {
    for (const DecodeCase& c : kDecodeCases)
        benchmark::RegisterBenchmark((std::string("Decode_") + c.name + "_to_2vuy").c_str(),
                                     [&c](benchmark::State& s) { BM_Decode(s, c); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    for (const EncodeCase& c : kEncodeCases)
        benchmark::RegisterBenchmark((std::string("Encode_2vuy_1920x1080_to_") + c.name).c_str(),
                                     [&c](benchmark::State& s) { BM_Encode(s, c); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    return true;
}();

} // namespace

ORVANE_BENCHMARK_MAIN()
