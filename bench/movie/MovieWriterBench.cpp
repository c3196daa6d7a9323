// Write throughput of the atom movie writer for 1920x1080 'v210' frames beside a plain sequential
// write of the same bytes to the same disk (the ratio of the two is what matters), and the cost of
// one header rewrite once a track holds 10,000 frames.
//
// The files go to ORVANE_BENCH_DIR when set (point it at the recording disk), else the temp folder.

#include "foundation/FourCC.h"
#include "recording/movie/AtomRegistry.h"
#include "recording/movie/KTAtomMovie.h"
#include "recording/movie/SoundDescriptionBuilder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr uint32_t V210FrameBytes = (Width + 47) / 48 * 128 * Height;
constexpr int FramesPerRun = 240;

QString benchFile(const char* name)
{
    const QByteArray folder = qgetenv("ORVANE_BENCH_DIR");
    return QDir(folder.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(folder)).filePath(name);
}

QByteArray v210Frame()
{
    QByteArray frame(V210FrameBytes, '\0');
    for (qsizetype i = 0; i < frame.size(); ++i)
        frame[i] = char(i * 31);
    return frame;
}

KTMFVideoDescription::Ptr v210Description()
{
    auto frame = std::make_shared<KTMFVideoDescription>();
    frame->setCodec(FourCC("v210"));
    frame->setWidth(Width);
    frame->setHeight(Height);
    frame->setTimeScale(30000);
    frame->setFrameDuration(1001);
    frame->setColorSpace(KTMFVideoDescription::ColorSpaceRec709);
    frame->setInterlacingStyle(KTMFVideoDescription::Progressive);
    return frame;
}

// Frames through the writer as a recording writes them: header after the first frame, every 301
// frames and at the end (each header write makes the data before it durable).
void BM_AtomWriterV210(benchmark::State& state)
{
    registerMovieAtomKinds();
    const QByteArray frame = v210Frame();
    const QString path = benchFile("orvane-bench-writer.mov");
    for (auto _ : state) {
        auto movie = KTAtomMovie::initMovieWithPath(path);
        if (!movie) {
            state.SkipWithError("cannot create the file");
            return;
        }
        movie->setCurrentDataOffset(KTAtomMovie::RecordedDataOffset);
        auto video = std::make_shared<KTAtomMovieVideoTrack>(movie.get());
        video->setTimeScale(30000);
        video->setSampleDescriptionVideo(*v210Description());
        movie->addMovieTrack(video);
        for (int n = 0; n < FramesPerRun; ++n) {
            video->writeSamples(frame.constData(), uint32_t(frame.size()), 1001, 0, 1, 0);
            if (n == 0 || (n + 1) % 301 == 0)
                movie->resyncMovAtomsToDisk();
        }
        if (!movie->finishMovie())
            state.SkipWithError(qPrintable(movie->errorString()));
    }
    QFile::remove(path);
    state.SetBytesProcessed(state.iterations() * FramesPerRun * int64_t(V210FrameBytes));
    state.SetItemsProcessed(state.iterations() * FramesPerRun);
}
BENCHMARK(BM_AtomWriterV210)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The reference: the same bytes written one after the other with write(2), then made durable.
void BM_PlainSequentialWriteV210(benchmark::State& state)
{
    const QByteArray frame = v210Frame();
    const QByteArray path = QFile::encodeName(benchFile("orvane-bench-plain.raw"));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            state.SkipWithError("cannot create the file");
            return;
        }
        for (int n = 0; n < FramesPerRun; ++n)
            benchmark::DoNotOptimize(::write(fd, frame.constData(), size_t(frame.size())));
        ::fdatasync(fd);
        ::close(fd);
    }
    ::unlink(path.constData());
    state.SetBytesProcessed(state.iterations() * FramesPerRun * int64_t(V210FrameBytes));
    state.SetItemsProcessed(state.iterations() * FramesPerRun);
}
BENCHMARK(BM_PlainSequentialWriteV210)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One header rewrite of a movie whose video track holds 10,000 frames and whose sound track holds
// the matching 334 seconds of 24-bit stereo: serialising the tables and the positioned writes.
void BM_HeaderRewriteAfter10000Frames(benchmark::State& state)
{
    registerMovieAtomKinds();
    const QString path = benchFile("orvane-bench-header.mov");
    auto movie = KTAtomMovie::initMovieWithPath(path);
    if (!movie) {
        state.SkipWithError("cannot create the file");
        return;
    }
    movie->setCurrentDataOffset(KTAtomMovie::RecordedDataOffset);
    auto video = std::make_shared<KTAtomMovieVideoTrack>(movie.get());
    video->setTimeScale(30000);
    video->setSampleDescriptionVideo(*v210Description());
    movie->addMovieTrack(video);
    const auto format = packedIntegerPCMFormat(48000, 2, 24);
    auto sound = std::make_shared<KTAtomMovieAudioTrack>(movie.get());
    sound->setTimeScale(48000);
    sound->setSampleDescriptionAudio(format, kAudioChannelLayoutTag_Stereo);
    sound->enforceChunkSize(format.mBytesPerPacket * 48000, 48000);
    movie->addMovieTrack(sound);
    // Small frames keep the file small; the tables are what the rewrite costs.
    const QByteArray frame(64, '\x10');
    const QByteArray pcm(1601 * 6, '\0');
    for (int n = 0; n < 10000; ++n) {
        video->writeSamples(frame.constData(), uint32_t(frame.size()), 1001, 0, 1, n % 15 == 0 ? 0 : 1);
        sound->writeSamples(pcm.constData(), uint32_t(pcm.size()), 1, 0, 1601, 0);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(movie->resyncMovAtomsToDisk());
    movie->finishMovie();
    QFile::remove(path);
}
BENCHMARK(BM_HeaderRewriteAfter10000Frames)->Unit(benchmark::kMicrosecond);

} // namespace

ORVANE_BENCHMARK_MAIN()
