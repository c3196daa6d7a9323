// The movie recorder end to end, on test-pattern bars:
//
// - BM_RecordV210Paced: 1080p59.94 'v210' frames, each with a buffer of 8-channel sound, handed to
//   the movie writer on a steady clock for ORVANE_BENCH_RECORD_SECONDS (600 unless set). Counts the
//   frames the writer lost (goal 0) and the allocations the hand-overs of a frame and its sound
//   make on the handing thread (goal 0 once warm). A recording
//   that would not fit the free space is made as one-minute recordings, each deleted after.
// - BM_RecordV210Unpaced: the same frames as fast as the writer takes them, beside the anchor
//   "pwrite": a plain sequential pwrite of the same bytes to the same folder (goal 0.9 x).
// - BM_LiveTakes: live takes in every transcoding format of the Format menu, on 2 and on 4 cores,
//   beside the ffmpeg tool encoding the same frames (options below, above BM_LiveTakes). Goals:
//   no frame lost at 1080p29.97 on 2 cores for ProRes 422, 422 HQ and DNxHD 145/220, none at
//   1080p59.94 on 4 cores.
//
// Files go to ORVANE_BENCH_DIR when set (point it at the recording disk), else the temp folder.

#include "recording/QuickTimeRecorder.h"
#include "recording/movie/AtomRegistry.h"
#include "recording/movie/SoundDescriptionBuilder.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFEncoderProfiles.h"
#include "foundation/KTMFTranscodeSession.h"
#include "foundation/KTStringHelpers.h"
#include "sources/TestPatternFrameBuilder.h"

#include "support/LoadAverage.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sched.h>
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
    void writerLostFrame(const KTMFVideoDescription::Ptr& frame) override
    {
        ++lost;
        if (frame) { // which frames: at the start (the encoder being made) or all along
            const int number = int(frame->frameNumber());
            int seen = firstLost.load();
            while ((seen < 0 || number < seen) && !firstLost.compare_exchange_weak(seen, number)) {
            }
            seen = lastLost.load();
            while (number > seen && !lastLost.compare_exchange_weak(seen, number)) {
            }
        }
    }
    void writerFailed(const QString&, const QString& error) override
    {
        std::fprintf(stderr, "recording failed: %s\n", qUtf8Printable(error));
        failed = true;
    }
    void writerFinished() override { ++finished; }

    const bool audio;
    std::atomic<int> written{0}, lost{0}, finished{0};
    std::atomic<int> firstLost{-1}, lastLost{-1};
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

// ---- Live takes ---------------------------------------------------------------------------------------
//
// Every transcoding format of the recorder's Format menu, recorded from frames handed over at the
// source's rate as a live device hands them, with the bench's threads (and so the writer's and
// the encoder's, and the ffmpeg tool's) pinned to a number of cores. Options (before any
// --benchmark_ flag), e.g. --seconds=15 --formats=apcn,dnxM --runs=2x29.97:
//   --seconds=N          length of each take (60)
//   --formats=a,b        codes as the Format menu sends them: v210 r210 raw apcn apch apcs apco ap4h
//                        dv dvh dnxL dnxM dnxH (all of them)
//   --pictures=a,b       bars, noise (both)
//   --runs=CxR,...       cores x frame rate (2x29.97,4x59.94)
//   --cpus=a,b,...       the cores to pin to, the first C of them per run (the last of the machine's)
//   --anchor-frames=N    frames the ffmpeg tool encodes for its CPU per frame (300)

struct LiveOptions {
    int seconds = 60;
    QStringList formats{"v210", "r210", "raw", "apcn", "apch", "apcs", "apco", "ap4h", "dv", "dvh", "dnxL", "dnxM", "dnxH"};
    QStringList pictures{"bars", "noise"};
    QList<QPair<int, double>> runs{{2, 29.97}, {4, 59.94}};
    QList<int> cpus;
    int anchorFrames = 300;
};

LiveOptions& liveOptions()
{
    static LiveOptions options;
    return options;
}

// Takes the bench's own options out of argv, leaving Google Benchmark's.
void parseLiveOptions(int* argc, char** argv)
{
    LiveOptions& o = liveOptions();
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QString value = arg.section('=', 1);
        const QStringList list = value.split(',', Qt::SkipEmptyParts);
        if (arg.startsWith("--seconds="))
            o.seconds = std::max(1, value.toInt());
        else if (arg.startsWith("--formats="))
            o.formats = list;
        else if (arg.startsWith("--pictures="))
            o.pictures = list;
        else if (arg.startsWith("--anchor-frames="))
            o.anchorFrames = std::max(1, value.toInt());
        else if (arg.startsWith("--cpus=")) {
            o.cpus.clear();
            for (const QString& cpu : list)
                o.cpus << cpu.toInt();
        } else if (arg.startsWith("--runs=")) {
            o.runs.clear();
            for (const QString& run : list)
                o.runs.append({run.section('x', 0, 0).toInt(), run.section('x', 1).toDouble()});
        } else
            argv[kept++] = argv[i];
    }
    *argc = kept;
}

uint32_t codeForFormatName(const QString& name)
{
    if (name == "raw")
        return FourCC("raw ");
    if (name == "dv")
        return FourCC("dv**");
    if (name == "dvh")
        return FourCC("dvh*");
    const QByteArray t = name.toLatin1();
    return t.size() == 4 ? uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8
                               | uint8_t(t[3])
                         : 0;
}

// The cores the process may run on when it starts.
const cpu_set_t& allowedCores()
{
    static const cpu_set_t allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        return set;
    }();
    return allowed;
}

// The cores a run of `count` may use: the first `count` of --cpus, else the last `count` the
// process may run on. Applied to the calling thread, so that every thread it starts after (the
// writer's, the encoder's) and the ffmpeg tool inherit them.
bool pinToCores(int count, QString* cores)
{
    QList<int> chosen = liveOptions().cpus;
    if (chosen.isEmpty())
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && chosen.size() < count; --cpu)
            if (CPU_ISSET(cpu, &allowedCores()))
                chosen.prepend(cpu);
    chosen = chosen.mid(0, count);
    cpu_set_t set;
    CPU_ZERO(&set);
    QStringList names;
    for (int cpu : chosen) {
        CPU_SET(cpu, &set);
        names << QString::number(cpu);
    }
    *cores = names.join(',');
    return chosen.size() == count && sched_setaffinity(0, sizeof set, &set) == 0;
}

void unpin()
{
    sched_setaffinity(0, sizeof(cpu_set_t), &allowedCores());
}

// The pictures a device hands: the bars (one frame, as the test pattern sends it) or the bars
// under strong noise that changes every frame (eight frames in turn), the hardest picture for an
// intra codec.
struct Picture {
    QString name;
    std::vector<Bars> frames;
};

Picture makePicture(const QString& name, int timeScale, int frameDuration)
{
    Picture picture{name, {}};
    picture.frames.emplace_back(FourCC("2vuy"), timeScale, frameDuration);
    if (name != "noise")
        return picture;
    uint32_t state = 0x2545F491;
    for (int n = 1; n < 8; ++n)
        picture.frames.emplace_back(FourCC("2vuy"), timeScale, frameDuration);
    for (Bars& frame : picture.frames) {
        QByteArray noisy = frame.bytes;
        for (char& byte : noisy) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = char(std::clamp(int(uint8_t(byte)) + int(state % 49) - 24, 1, 254));
        }
        frame.bytes = noisy;
        frame.sample = KTMFVideoSampleData::initWithNSData(frame.bytes);
    }
    return picture;
}

// The ffmpeg tool's arguments for the encoder and settings our writer uses for `codec` on these
// frames: the same encoder, pixel layout, size, bit rate and profile.
bool anchorArguments(uint32_t codec, const Bars& frames, QStringList* arguments, QString* recorded)
{
    auto session = KTMFTranscodeSession::initWithDestinationCodec(codec);
    const KTMFVideoDescription::Ptr output = session->outputFrameInfoForSourceFrameInfo(*frames.frameInfo(0), codec);
    session->destroy();
    const uint32_t concrete = output->codec();
    KTMFEncoderProfiles::Profile profile;
    QString why;
    if (!KTMFEncoderProfiles::profileFor(concrete, output->width(), output->height(), frames.timeScale,
                                         frames.frameDuration, false, &profile, &why))
        return false;
    *recorded = StringFromFourCC(concrete);
    *arguments = QStringList{"-c:v", profile.encoderName, "-pix_fmt", av_get_pix_fmt_name(profile.pixelFormat)};
    if (profile.width != Width || profile.height != Height)
        *arguments << "-s" << QStringLiteral("%1x%2").arg(profile.width).arg(profile.height);
    if (profile.bitRate > 0)
        *arguments << "-b:v" << QString::number(profile.bitRate);
    if (profile.proresProfile >= 0)
        *arguments << "-profile:v" << QString::number(profile.proresProfile);
    return true;
}

// The ffmpeg program encoding `count` frames of the picture from a pipe into a movie file, as
// fast as it can; its CPU seconds, or -1.
double ffmpegToolCpuSeconds(const Picture& picture, int count, const QStringList& encoderArguments,
                            const QString& path)
{
    const Bars& first = picture.frames.front();
    QProcess ffmpeg;
    QStringList arguments{"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s",
                          QStringLiteral("%1x%2").arg(Width).arg(Height), "-framerate",
                          QStringLiteral("%1/%2").arg(first.timeScale).arg(first.frameDuration), "-i", "pipe:0"};
    arguments << encoderArguments << "-f" << "mov" << path;
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForStarted())
        return -1;
    for (int n = 0; n < count; ++n) {
        ffmpeg.write(picture.frames[size_t(n) % picture.frames.size()].bytes);
        while (ffmpeg.bytesToWrite() > 4 * first.bytes.size())
            ffmpeg.waitForBytesWritten(1000);
    }
    while (ffmpeg.bytesToWrite() > 0)
        ffmpeg.waitForBytesWritten(1000);
    ffmpeg.closeWriteChannel();
    const bool finished = ffmpeg.waitForFinished(1800000) && ffmpeg.exitCode() == 0;
    QFile::remove(path);
    if (!finished) {
        std::fprintf(stderr, "ffmpeg %s: %s\n", qUtf8Printable(arguments.join(' ')),
                     ffmpeg.readAllStandardError().constData());
        return -1;
    }
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

struct TakeResult {
    int offered = 0, written = 0, lost = 0, firstLost = -1, lastLost = -1; // lost: frames of the take
    int firstFrame = 0; // number of the take's first frame
    double cpuSeconds = 0;
    qint64 bytes = 0;
    bool ok = false;
};

// One live take, as a recorder's later takes are: the writer has recorded a one-second take and
// then seen frames while idle for two seconds (an operator's pause between takes); the frames are handed over at the frame rate on
// a steady clock all along, and the measured take is `seconds` long, stopped and waited for.
TakeResult liveTake(const Picture& picture, uint32_t codec, int seconds, const QString& path)
{
    const Bars& first = picture.frames.front();
    CountingClient client(false);
    TakeResult result;
    const double rate = double(first.timeScale) / first.frameDuration;
    const int frames = int(std::llround(seconds * rate));
    double cpuBefore = 0;
    {
        QuickTimeRecorder writer(&client);
        writer.setCodecType(codec);
        const auto start = std::chrono::steady_clock::now();
        const uint64_t frameUs = first.frameMicroseconds();
        int n = 0;
        const auto handOver = [&](int count) {
            for (const int end = n + count; n < end; ++n) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(uint64_t(n) * frameUs));
                const Bars& frame = picture.frames[size_t(n) % picture.frames.size()];
                writer.bufferFrame(frame.sample, frame.frameInfo(uint64_t(n)), 1 + uint64_t(n) * frameUs);
            }
        };
        const QString warmUp = path + QStringLiteral(".warm-up.mov");
        writer.startRecordAtPath(warmUp);
        handOver(int(rate));
        writer.stopRecord();
        while (client.finished.load() == 0 && n < 60 * int(rate))
            handOver(1);
        handOver(int(rate * 2));
        QFile::remove(warmUp);
        client.written = 0;
        client.lost = 0;
        client.firstLost = -1;
        client.lastLost = -1;
        client.finished = 0;

        result.firstFrame = n;
        cpuBefore = cpuSeconds(RUSAGE_SELF);
        QFile::remove(path);
        writer.startRecordAtPath(path);
        handOver(frames);
        result.offered = frames;
        writer.stopRecord();
        result.ok = waitFor([&] { return client.finished.load() > 0; }) && !client.failed;
    }
    result.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    result.written = client.written;
    result.lost = client.lost;
    result.firstLost = client.firstLost;
    result.lastLost = client.lastLost;
    result.bytes = QFileInfo(path).size();
    QFile::remove(path);
    return result;
}

void BM_LiveTakes(benchmark::State& state)
{
    const LiveOptions& o = liveOptions();
    allowedCores(); // before the first pinning
    for (auto _ : state) {
        std::printf("\nLive takes of %d s, 1920x1080 '2vuy' handed over at the frame rate; CPU per frame written "
                    "is of the whole process (hand-over, transcode, encoder threads, writing); x ffmpeg = our CPU per "
                    "frame / the ffmpeg tool's on the same frames, encoder and settings, pinned alike; cores needed "
                    "= our CPU per frame x frame rate.\n",
                    o.seconds);
        std::printf("%-5s %-6s %-5s %-6s %-4s | %7s %7s %5s %5s | %8s %8s %6s | %6s %7s | %s\n", "cores", "rate",
                    "pict", "format", "code", "offered", "written", "lost", "unacc", "ms/frame", "ffmpeg", "x ffm",
                    "needs", "MB/s", "load 1/5/15 min (cpus)");
        int missed = 0;
        for (const auto& [cores, rate] : o.runs) {
            // 29.97 is 30000/1001, 25 is 25000/1000.
            const int timeScale = int(std::lround(rate)) * 1000;
            const int frameDuration = std::abs(rate - std::round(rate)) < 0.001 ? 1000 : 1001;
            for (const QString& pictureName : o.pictures) {
                const Picture picture = makePicture(pictureName, timeScale, frameDuration);
                for (const QString& format : o.formats) {
                    const uint32_t codec = codeForFormatName(format);
                    QStringList ffmpegArguments;
                    QString recorded;
                    if (!codec || !anchorArguments(codec, picture.frames.front(), &ffmpegArguments, &recorded)) {
                        std::printf("%-5d %-6.2f %-5s %-6s: cannot be encoded\n", cores, rate,
                                    qUtf8Printable(pictureName), qUtf8Printable(format));
                        continue;
                    }
                    QString pinned;
                    if (!pinToCores(cores, &pinned)) {
                        state.SkipWithError("cannot pin to the cores asked for");
                        return;
                    }
                    const double anchorCpu = ffmpegToolCpuSeconds(picture, o.anchorFrames, ffmpegArguments,
                                                                  benchFile("orvane-bench-ffmpeg.mov"));
                    const TakeResult take =
                        liveTake(picture, codec, o.seconds, benchFile("orvane-bench-live.mov"));
                    unpin();
                    // Per frame written: a frame lost at admission costs next to nothing.
                    const double oursMs = take.cpuSeconds * 1000 / std::max(1, take.written);
                    const double anchorMs = anchorCpu * 1000 / o.anchorFrames;
                    const int unaccounted = take.offered - take.written - take.lost;
                    missed += take.lost + unaccounted + (take.ok ? 0 : 1);
                    const auto load = orvane::bench::loadAverage();
                    std::printf("%-5d %-6.2f %-5s %-6s %-4s | %7d %7d %5d %5d | %8.1f %8.1f %6.2f | %6.2f %7.1f | "
                                "%.1f %.1f %.1f (%s)%s%s\n",
                                cores, double(timeScale) / frameDuration, qUtf8Printable(pictureName),
                                qUtf8Printable(format), qUtf8Printable(recorded), take.offered, take.written,
                                take.lost, unaccounted, oursMs, anchorCpu > 0 ? anchorMs : -1.0,
                                anchorCpu > 0 ? oursMs / anchorMs : -1.0, oursMs * timeScale / frameDuration / 1000,
                                take.bytes / 1e6 / o.seconds, load[0], load[1], load[2], qUtf8Printable(pinned),
                                take.ok ? "" : "  RECORDING FAILED",
                                take.lost ? qUtf8Printable(QStringLiteral("  lost frames %1-%2")
                                                               .arg(take.firstLost - take.firstFrame)
                                                               .arg(take.lastLost - take.firstFrame))
                                          : "");
                    std::fflush(stdout);
                }
            }
        }
        state.counters["lost"] = missed;
        orvane::bench::printLoadAverage();
    }
}

BENCHMARK(BM_RecordV210Unpaced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LiveTakes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RecordV210Paced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    parseLiveOptions(&argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
