// The luma waveform against FFmpeg's waveform filter (libavfilter, S = 1), on frames FFmpeg renders
// and encodes (testsrc2 and a noisy mandelbrot as 'v210' and '2vuy') and on the test pattern's own
// frames. With an intensity of one code value per hit, FFmpeg's column-mode overlay trace holds
// min(hits, top code) at (column x, row i): our row x, element i must equal min(that, 255), and our
// envelopes the lowest and highest non-zero row of each column.

#include "ScopeTestFrames.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/FourCC.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace scopetest;
namespace SKO = ScopeKernelOutput;

namespace {

bool runFFmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Input {
    std::string what;
    uint32_t codec;
    QStringList demux; // how FFmpeg reads the raw bytes
    int width, height;
    size_t rowBytes;
    QByteArray bytes;
};

// FFmpeg's trace, first plane: height B, width W, samples of 1 or 2 bytes.
std::vector<uint32_t> ffmpegWaveform(const QTemporaryDir& dir, const Input& in, uint32_t levels)
{
    const QString raw = dir.filePath("in.raw"), out = dir.filePath("out.raw");
    QFile f(raw);
    if (!f.open(QIODevice::WriteOnly) || f.write(in.bytes) != in.bytes.size())
        return {};
    f.close();
    const QString filter = QString("waveform=mode=column:intensity=%1:mirror=0:components=1:display=overlay:"
                                   "filter=lowpass:graticule=none:envelope=none")
                               .arg(1.0 / double(levels - 1), 0, 'g', 17);
    if (!runFFmpeg(in.demux + QStringList{"-video_size", QString("%1x%2").arg(in.width).arg(in.height), "-i", raw,
                                          "-vf", filter, "-frames:v", "1", "-f", "rawvideo", out}))
        return {};
    const QByteArray data = readAll(out);
    const size_t n = size_t(in.width) * levels, sample = levels > 256 ? 2 : 1;
    if (size_t(data.size()) < n * sample)
        return {};
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = sample == 1 ? uint8_t(data[i]) : uint32_t(uint8_t(data[2 * i])) | uint32_t(uint8_t(data[2 * i + 1])) << 8;
    return v;
}

Input ffmpegRendered(const QTemporaryDir& dir, const std::string& what, const QString& source, uint32_t codec)
{
    const bool v210 = codec == FourCC("v210");
    const QString path = dir.filePath("rendered.raw");
    const QStringList encode = v210 ? QStringList{"-vf", "format=yuv422p10le", "-c:v", "v210"}
                                    : QStringList{"-vf", "format=uyvy422"};
    runFFmpeg(QStringList{"-f", "lavfi", "-i", source, "-frames:v", "1"} + encode + QStringList{"-f", "rawvideo", path});
    Input in{what, codec, v210 ? QStringList{"-f", "v210"} : QStringList{"-f", "rawvideo", "-pix_fmt", "uyvy422"},
             320, 240, 0, readAll(path)};
    in.rowBytes = v210 ? size_t((in.width + 47) / 48) * 128 : size_t(in.width) * 2;
    return in;
}

Input ownPattern(const std::string& what, Pattern pattern)
{
    const auto f = makeFrame(FourCC("2vuy"), pattern, 320, 240);
    return {what, f.codec, {"-f", "rawvideo", "-pix_fmt", "uyvy422"}, f.width, f.height, f.rowBytes,
            QByteArray(reinterpret_cast<const char*>(f.bytes.data()), qsizetype(f.bytes.size()))};
}

} // namespace

TEST(WaveformAgainstFFmpeg, LumaTraceAndEnvelopesMatchTheWaveformFilter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<Input> inputs = {
        ffmpegRendered(dir, "testsrc2 as v210", "testsrc2=s=320x240", FourCC("v210")),
        ffmpegRendered(dir, "testsrc2 as 2vuy", "testsrc2=s=320x240", FourCC("2vuy")),
        ffmpegRendered(dir, "mandelbrot with noise as 2vuy", "mandelbrot=s=320x240,noise=alls=40:allf=t",
                       FourCC("2vuy")),
        ownPattern("bars as 2vuy", Pattern::Bars),
        ownPattern("luma sweep as 2vuy", Pattern::LumaSweep),
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.what);
        ASSERT_EQ(size_t(in.bytes.size()), in.rowBytes * size_t(in.height));
        const uint32_t levels = in.codec == FourCC("v210") ? 1024 : 256;
        const auto theirs = ffmpegWaveform(dir, in, levels);
        ASSERT_FALSE(theirs.empty());

        KTProcessingEngine engine(fakeSource());
        engine.setConcurrentThreadCount(4);
        FillingOwner owner;
        SKO::Shape trace{levels, uint32_t(in.width), KTProcessingEngineOutput::FormatBytes, levels, 1, 4, true};
        SKO::Shape envelope{uint32_t(in.width), 1, KTProcessingEngineOutput::FormatUnsigned32, levels, 1, 4, false};
        auto weighted = SKO::make(trace, &owner), minimum = SKO::make(envelope, &owner),
             maximum = SKO::make(envelope, &owner);
        minimum->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), 2147483647u);
        maximum->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), 0u);
        engine.addKernelNamed("WaveformWeighted", weighted);
        engine.addKernelNamed("WaveformMinEnvelope", minimum);
        engine.addKernelNamed("WaveformMaxEnvelope", maximum);
        KTMFVideoDescription d;
        d.setCodec(in.codec);
        d.setWidth(in.width);
        d.setHeight(in.height);
        d.setRowBytes(uint32_t(in.rowBytes));
        d.setColorSpace(1);
        engine.runOneFrame(reinterpret_cast<const uint8_t*>(in.bytes.constData()), size_t(in.bytes.size()), d);

        const uint8_t* ours = weighted->ptr1();
        const auto* lows = reinterpret_cast<const uint32_t*>(minimum->ptr1());
        const auto* highs = reinterpret_cast<const uint32_t*>(maximum->ptr1());
        int mismatches = 0;
        for (int x = 0; x < in.width; ++x) {
            uint32_t low = 2147483647u, high = 0;
            for (uint32_t i = 0; i < levels; ++i) {
                const uint32_t t = theirs[size_t(i) * in.width + x];
                if (t) {
                    low = std::min(low, i);
                    high = i;
                }
                if (ours[size_t(x) * levels + i] != std::min(t, 255u) && ++mismatches <= 5)
                    ADD_FAILURE() << "column " << x << " level " << i << ": ours " << int(ours[size_t(x) * levels + i])
                                  << ", FFmpeg " << t;
            }
            EXPECT_EQ(lows[x], low) << "column " << x;
            EXPECT_EQ(highs[x], high) << "column " << x;
        }
        EXPECT_EQ(mismatches, 0);
        engine.deleteKernelsWithDelegate(&owner);
    }
}
