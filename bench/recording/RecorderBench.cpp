// The movie recorder end to end, on test-pattern bars:
//
// - BM_RecordV210Paced: 1080p59.94 'v210' frames, each with a buffer of 8-channel sound, handed to
//   the movie writer on a steady clock for ORVANE_BENCH_RECORD_SECONDS (600 unless set). Counts the
//   frames the writer lost (goal 0) and the allocations the hand-overs of a frame and its sound
//   make on the handing thread (goal 0 once warm). A recording
//   that would not fit the free space is made as one-minute recordings, each deleted after.
// - BM_RecordV210Unpaced: the same frames as fast as the writer takes them, beside the anchor
//   "pwrite": a plain sequential pwrite of the same bytes to the same folder (goal 0.9 x).
// - BM_Transcode{ProRes422,DNxHD145}: 1080p29.97 '2vuy' bars transcoded through the writer beside
//   the anchor "ffmpeg tool": the ffmpeg program encoding the same frames from a pipe with the
//   same encoder (goal 0.9 x), and beside real time (goal 1 x).
//
// Files go to ORVANE_BENCH_DIR when set (point it at the recording disk), else the temp folder.

#include "recording/QuickTimeRecorder.h"
#include "recording/movie/AtomRegistry.h"
#include "recording/movie/SoundDescriptionBuilder.h"

#include "foundation/FourCC.h"
#include "sources/TestPatternFrameBuilder.h"

#include "support/LoadAverage.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Allocations made on the thread that counts them (the hand-over's own, not the writer threads').
namespace {
thread_local bool countingAllocations = false;
thread_local uint64_t allocationsCounted = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (countingAllocations)
        ++allocationsCounted;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

QString benchFolder()
{
    const QByteArray folder = qgetenv("ORVANE_BENCH_DIR");
    return folder.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(folder);
}

QString benchFile(const char* name)
{
    return QDir(benchFolder()).filePath(QString::fromLatin1(name));
}

// A writer client that keeps counts only.
class CountingClient : public RecordingWriterClient {
public:
    bool recordVideo() const override { return true; }
    explicit CountingClient(bool audio) : audio(audio) {}
    bool recordAudio() const override { return audio; }
    bool recordTimecode() const override { return true; }
    QString reelName() const override { return QStringLiteral("bench"); }
    int32_t totalMinutesForRecord() const override { return 0; }
    int64_t maxBufferSecondCount() const override { return 0; }
    void setFirstFrame(const KTMFTimeCodeDescription::Ptr&, uint64_t) override {}
    KTMFTimeCodeDescription::Ptr firstFrameTC() const override { return nullptr; }
    void setLastWrittenFrame(const KTMFTimeCodeDescription::Ptr&, uint64_t) override { ++written; }
    void setRecordFormat(uint32_t, int32_t, int32_t, bool) override {}
    void setRecordedVideo(int32_t, uint32_t) override {}
    void writerLostFrame(const KTMFVideoDescription::Ptr&) override { ++lost; }
    void writerFailed(const QString&, const QString& error) override
    {
        std::fprintf(stderr, "recording failed: %s\n", qUtf8Printable(error));
        failed = true;
    }
    void writerFinished() override { ++finished; }

    const bool audio;
    std::atomic<int> written{0}, lost{0}, finished{0};
    std::atomic<bool> failed{false};
};

struct Bars {
    QByteArray bytes;
    KTMFVideoSampleDataRef sample;
    uint32_t format;
    int timeScale, frameDuration;

    Bars(uint32_t pixelFormat, int scale, int duration) : format(pixelFormat), timeScale(scale), frameDuration(duration)
    {
        const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(pixelFormat, Width);
        bytes = QByteArray(int(rowBytes * Height), '\0');
        TestPatternFrameBuilder::buildColorBars(reinterpret_cast<uint8_t*>(bytes.data()), Height, Width, rowBytes,
                                                pixelFormat);
        sample = KTMFVideoSampleData::initWithNSData(bytes);
    }

    uint64_t frameMicroseconds() const { return uint64_t(frameDuration) * 1000000 / uint64_t(timeScale); }

    // A new description for every frame, as devices make them.
    KTMFVideoDescription::Ptr frameInfo(uint64_t number) const
    {
        auto info = std::make_shared<KTMFVideoDescription>();
        info->setCodec(format);
        info->setWidth(Width);
        info->setHeight(Height);
        info->setRowBytes(bytes.size() / Height);
        info->setTimeScale(timeScale);
        info->setFrameDuration(frameDuration);
        info->setFramerate(float(timeScale) / float(frameDuration));
        info->setFrameNumber(number);
        info->setColorSpace(TestPatternFrameBuilder::colorSpaceTagForHeight(Height));
        return info;
    }
};

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(600))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct RecordingResult {
    int handed = 0, written = 0, lost = 0;
    double seconds = 0;
    uint64_t handOverAllocations = 0;
    bool ok = false;
};

// Hands `frames` frames to a new movie writer (transcoding to `codec` unless 0), either at the
// frame rate on a steady clock or as fast as the writer completes them, and waits for the
// file to be complete. The first 30 hand-overs warm the writer and are not counted for allocations.
// 8 channels of 16-bit 48 kHz sound, one frame's worth (at 59.94) per buffer, as a device hands it.
struct Sound {
    QByteArray bytes = QByteArray(801 * 16, '\x11');
    AudioStreamBasicDescription format = packedIntegerPCMFormat(48000, 8, 16);
    AudioBufferList list;
    Sound()
    {
        list.mNumberBuffers = 1;
        list.mBuffers[0] = {8, uint32_t(bytes.size()), bytes.data()};
    }
};

RecordingResult record(const Bars& bars, const QString& path, int frames, bool paced, uint32_t codec = 0,
                       Sound* sound = nullptr)
{
    registerMovieAtomKinds();
    CountingClient client(sound != nullptr);
    RecordingResult result;
    {
        QuickTimeRecorder writer(&client);
        if (codec)
            writer.setCodecType(codec);
        QFile::remove(path);
        writer.startRecordAtPath(path);
        QElapsedTimer timer;
        timer.start();
        const auto start = std::chrono::steady_clock::now();
        const uint64_t frameUs = bars.frameMicroseconds();
        for (int n = 0; n < frames; ++n) {
            if (paced)
                std::this_thread::sleep_until(start + std::chrono::microseconds(uint64_t(n) * frameUs));
            else // a short queue and a bounded number of frames inside the encoder, none shed
                waitFor([&] { return writer.queuedFrameCount() < 8 && client.written.load() + client.lost.load() >= n - 32; },
                        std::chrono::seconds(30));
            const KTMFVideoDescription::Ptr info = bars.frameInfo(uint64_t(n));
            const uint64_t sync = 1 + uint64_t(n) * frameUs;
            countingAllocations = n >= 30;
            if (sound)
                writer.bufferAudio(sound->list, sound->format, sync);
            writer.bufferFrame(bars.sample, info, sync);
            countingAllocations = false;
            ++result.handed;
        }
        result.handOverAllocations = allocationsCounted;
        allocationsCounted = 0;
        writer.stopRecord();
        result.ok = waitFor([&] { return client.finished.load() > 0; }) && !client.failed;
        result.seconds = timer.elapsed() / 1000.0;
    }
    result.written = client.written;
    result.lost = client.lost;
    return result;
}

// The anchor of the unpaced run: the same bytes written by pwrite in frame-sized pieces and made
// durable by one fdatasync at the end, as the writer's are before its file is complete.
double pwriteSeconds(const QByteArray& frame, int frames, const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    QElapsedTimer timer;
    timer.start();
    off_t offset = 0;
    for (int n = 0; n < frames; ++n) {
        if (::pwrite(fd, frame.constData(), size_t(frame.size()), offset) != frame.size()) {
            ::close(fd);
            return -1;
        }
        offset += frame.size();
    }
    if (::fdatasync(fd) != 0) {
        ::close(fd);
        return -1;
    }
    ::close(fd);
    const double seconds = timer.elapsed() / 1000.0;
    QFile::remove(path);
    return seconds;
}

// CPU seconds used so far by this process's threads, or by its children that have ended.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

void BM_RecordV210Paced(benchmark::State& state)
{
    const Bars bars(FourCC("v210"), 60000, 1001);
    Sound sound;
    const int seconds = envInt("ORVANE_BENCH_RECORD_SECONDS", 600);
    const int totalFrames = int(seconds * 60000.0 / 1001.0);
    // One long recording when it fits (with room to spare), else one-minute recordings.
    const double needed = double(totalFrames) * bars.bytes.size() * 1.1;
    const bool fits = double(QStorageInfo(benchFolder()).bytesAvailable()) > needed;
    const int framesPerRecording = fits ? totalFrames : std::min(totalFrames, int(60 * 60000.0 / 1001.0));
    for (auto _ : state) {
        RecordingResult sum;
        for (int done = 0; done < totalFrames; done += framesPerRecording) {
            const QString path = benchFile("orvane-bench-recorder-paced.mov");
            const RecordingResult one =
                record(bars, path, std::min(framesPerRecording, totalFrames - done), true, 0, &sound);
            QFile::remove(path);
            if (!one.ok) {
                state.SkipWithError("the recording did not complete");
                return;
            }
            sum.handed += one.handed;
            sum.written += one.written;
            sum.lost += one.lost;
            sum.handOverAllocations += one.handOverAllocations;
        }
        state.counters["frames"] = sum.handed;
        state.counters["dropped"] = sum.lost;
        state.counters["allocs_per_frame"] = double(sum.handOverAllocations) / std::max(1, sum.handed - 30);
        std::printf("paced 1080p59.94 v210, %d s%s: %d frames, %d written, %d dropped (goal 0), %.3f allocations "
                    "per hand-over of a frame and its sound (goal 0)\n",
                    seconds, fits ? "" : " in one-minute recordings", sum.handed, sum.written, sum.lost,
                    double(sum.handOverAllocations) / std::max(1, sum.handed - 30));
    }
}

void BM_RecordV210Unpaced(benchmark::State& state)
{
    const Bars bars(FourCC("v210"), 60000, 1001);
    const int frames = envInt("ORVANE_BENCH_UNPACED_FRAMES", 300);
    for (auto _ : state) {
        const double anchor = pwriteSeconds(bars.bytes, frames, benchFile("orvane-bench-pwrite.raw"));
        const QString path = benchFile("orvane-bench-recorder-unpaced.mov");
        const RecordingResult ours = record(bars, path, frames, false);
        QFile::remove(path);
        if (!ours.ok || anchor <= 0) {
            state.SkipWithError("a write failed");
            return;
        }
        const double megabytes = double(frames) * bars.bytes.size() / 1e6;
        const double ratio = (megabytes / ours.seconds) / (megabytes / anchor);
        state.counters["MB_per_s"] = megabytes / ours.seconds;
        state.counters["x_pwrite"] = ratio;
        std::printf("unpaced 1080p v210, %d frames: recorder %.0f MB/s, anchor pwrite %.0f MB/s: %.2f x (goal 0.9 x); "
                    "%d dropped\n",
                    frames, megabytes / ours.seconds, megabytes / anchor, ratio, ours.lost);
    }
}

// The ffmpeg program encoding the same frames, fed through a pipe.
double ffmpegToolSeconds(const Bars& bars, int frames, const QStringList& encoderArguments, const QString& path)
{
    QProcess ffmpeg;
    QStringList arguments{"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s",
                          QStringLiteral("%1x%2").arg(Width).arg(Height), "-framerate", "30000/1001", "-i", "pipe:0"};
    arguments << encoderArguments << "-f" << "mov" << path;
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForStarted())
        return -1;
    for (int n = 0; n < frames; ++n) {
        ffmpeg.write(bars.bytes);
        while (ffmpeg.bytesToWrite() > 4 * bars.bytes.size())
            ffmpeg.waitForBytesWritten(1000);
    }
    while (ffmpeg.bytesToWrite() > 0)
        ffmpeg.waitForBytesWritten(1000);
    ffmpeg.closeWriteChannel();
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        return -1;
    const double seconds = timer.elapsed() / 1000.0;
    QFile::remove(path);
    return seconds;
}

void transcodeBench(benchmark::State& state, uint32_t codec, const QStringList& ffmpegEncoder, const char* name)
{
    const Bars bars(FourCC("2vuy"), 30000, 1001);
    const int frames = envInt("ORVANE_BENCH_TRANSCODE_FRAMES", 150);
    for (auto _ : state) {
        // CPU time beside wall time: on a loaded machine the wall clock says more about the load.
        const double anchorCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const double anchor = ffmpegToolSeconds(bars, frames, ffmpegEncoder, benchFile("orvane-bench-ffmpeg.mov"));
        const double anchorCpu = cpuSeconds(RUSAGE_CHILDREN) - anchorCpuBefore;
        const QString path = benchFile("orvane-bench-transcode.mov");
        // Paced only by the writer's queue: the encoder's own speed.
        const double oursCpuBefore = cpuSeconds(RUSAGE_SELF);
        const RecordingResult ours = record(bars, path, frames, false, codec);
        const double oursCpu = cpuSeconds(RUSAGE_SELF) - oursCpuBefore;
        QFile::remove(path);
        if (!ours.ok || anchor <= 0) {
            state.SkipWithError(anchor <= 0 ? "the ffmpeg tool failed" : "the recording did not complete");
            return;
        }
        const double fps = ours.written / ours.seconds;
        const double anchorFps = frames / anchor;
        state.counters["fps"] = fps;
        state.counters["x_ffmpeg_tool"] = fps / anchorFps;
        state.counters["x_real_time"] = fps / 29.97;
        state.counters["cpu_ms_per_frame"] = oursCpu * 1000 / std::max(1, ours.written);
        std::printf("%s 1080p29.97 from 2vuy, %d frames: recorder %.1f fps, anchor ffmpeg tool %.1f fps: %.2f x "
                    "(goal 0.9 x); %.2f x real time (goal 1 x); %d dropped; CPU per frame: recorder %.1f ms, "
                    "ffmpeg tool %.1f ms\n",
                    name, frames, fps, anchorFps, fps / anchorFps, fps / 29.97, ours.lost,
                    oursCpu * 1000 / std::max(1, ours.written), anchorCpu * 1000 / frames);
    }
}

void BM_TranscodeProRes422(benchmark::State& state)
{
    transcodeBench(state, FourCC("apcn"), {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"},
                   "ProRes 422");
}

void BM_TranscodeDNxHD145(benchmark::State& state)
{
    transcodeBench(state, FourCC("dnxM"), {"-c:v", "dnxhd", "-b:v", "145M", "-pix_fmt", "yuv422p"}, "DNxHD 145");
}

BENCHMARK(BM_RecordV210Unpaced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TranscodeProRes422)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TranscodeDNxHD145)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RecordV210Paced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
