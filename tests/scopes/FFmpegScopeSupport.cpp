/*
 * Carries one raw frame along two routes so the tests can compare them: through the ffmpeg command
 * line and through the engine. The frame makers fill an Input with bytes, row stride and demuxer
 * arguments; filterFirstPlane writes those bytes to disk, runs ffmpeg on them and decodes the
 * result, while runFrame hands the same bytes to the engine. Scratch files have fixed names inside
 * the caller's directory, so calls that share a directory must run one after another. Failures
 * come back as empty data, which callers have to check before indexing.
 */
#include "FFmpegScopeSupport.h"

#include "ScopeTestFrames.h"

#include "foundation/FourCC.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace ffmpegscope {

// Blocks for up to two minutes. The -y flag matters because the scratch names are reused, and
// ffmpeg would otherwise refuse to overwrite them. ADD_FAILURE is non-fatal, so the caller still
// has to act on the returned false.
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

Input rendered(const QTemporaryDir& dir, const std::string& what, const QString& source, uint32_t codec)
{
    const bool v210 = codec == FourCC("v210");
    const QString path = dir.filePath("rendered.raw");
    const QStringList encode = v210 ? QStringList{"-vf", "format=yuv422p10le", "-c:v", "v210"}
                                    : QStringList{"-vf", "format=uyvy422"};
    runFFmpeg(QStringList{"-f", "lavfi", "-i", source, "-frames:v", "1"} + encode + QStringList{"-f", "rawvideo", path});
    Input in{what, codec, v210 ? QStringList{"-f", "v210"} : QStringList{"-f", "rawvideo", "-pix_fmt", "uyvy422"},
             320, 240, 0, readAll(path)};
    // v210 rows are padded to whole groups of 48 pixels at 128 bytes each: 320 pixels take 7
    // groups, so 896 bytes. 2vuy needs 640.
    in.rowBytes = v210 ? size_t((in.width + 47) / 48) * 128 : size_t(in.width) * 2;
    return in;
}

Input ownPattern(const std::string& what, int pattern, int width, int height)
{
    const auto f = scopetest::makeFrame(FourCC("2vuy"), scopetest::Pattern(pattern), width, height);
    // QByteArray copies the pixels here, so the Input stays valid after f is gone.
    Input in{what, f.codec, {"-f", "rawvideo", "-pix_fmt", "uyvy422"}, f.width, f.height, f.rowBytes,
             QByteArray(reinterpret_cast<const char*>(f.bytes.data()), qsizetype(f.bytes.size()))};
    in.colorSpace = f.colorSpace;
    return in;
}

// An unreadable file and an empty one give the same empty result.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Input ffmpegRendered(const QTemporaryDir& dir, const std::string& what, const QString& source, uint32_t codec)
{
    const bool v210 = codec == FourCC("v210"), bgra = codec == FourCC("BGRA");
    const QString path = dir.filePath("rendered.raw");
    const QStringList encode = v210   ? QStringList{"-vf", "format=yuv422p10le", "-c:v", "v210"}
                               : bgra ? QStringList{"-vf", "format=bgra"}
                                      : QStringList{"-vf", "format=uyvy422"};
    runFFmpeg(QStringList{"-f", "lavfi", "-i", source, "-frames:v", "1"} + encode + QStringList{"-f", "rawvideo", path});
    const QStringList demux = v210   ? QStringList{"-f", "v210"}
                              : bgra ? QStringList{"-f", "rawvideo", "-pix_fmt", "bgra"}
                                     : QStringList{"-f", "rawvideo", "-pix_fmt", "uyvy422"};
    Input in{what, codec, demux, 320, 240, 0, readAll(path)};
    in.rowBytes = v210 ? size_t((in.width + 47) / 48) * 128 : size_t(in.width) * (bgra ? 4 : 2);
    return in;
}

Input ownPattern(const std::string& what, uint32_t codec, scopetest::Pattern pattern)
{
    const auto f = scopetest::makeFrame(codec, pattern, 320, 240);
    const QStringList demux = codec == FourCC("BGRA") ? QStringList{"-f", "rawvideo", "-pix_fmt", "bgra"}
                                                       : QStringList{"-f", "rawvideo", "-pix_fmt", "uyvy422"};
    return {what, f.codec, demux, f.width, f.height, f.rowBytes,
            QByteArray(reinterpret_cast<const char*>(f.bytes.data()), qsizetype(f.bytes.size()))};
}

std::vector<uint32_t> filterFirstPlane(const QTemporaryDir& dir, const Input& in, const QString& filter, size_t count,
                                       bool wide)
{
    const QString raw = dir.filePath("in.raw"), out = dir.filePath("out.raw");
    QFile f(raw);
    if (!f.open(QIODevice::WriteOnly) || f.write(in.bytes) != in.bytes.size())
        return {};
    // Closing flushes the buffered bytes, so ffmpeg reads the complete frame.
    f.close();
    if (!runFFmpeg(in.demux + QStringList{"-video_size", QString("%1x%2").arg(in.width).arg(in.height), "-i", raw,
                                          "-vf", filter, "-frames:v", "1", "-f", "rawvideo", out}))
        return {};
    const QByteArray data = readAll(out);
    // Raw video stores planes one after another, so the first count samples are plane 0 and extra
    // data is ignored. Too little data would make the loop below read past the end.
    if (size_t(data.size()) < count * (wide ? 2 : 1))
        return {};
    std::vector<uint32_t> v(count);
    // The uint8_t casts stop codes above 127 from turning negative where char is signed. Wide
    // samples are little-endian: bytes 0x34, 0x02 give 0x234.
    for (size_t i = 0; i < count; ++i)
        v[i] = !wide ? uint8_t(data[qsizetype(i)])
                     : uint32_t(uint8_t(data[qsizetype(2 * i)])) | uint32_t(uint8_t(data[qsizetype(2 * i + 1)])) << 8;
    return v;
}

// Kernels must already be added to the engine. The color space is fixed at 1 and in.colorSpace is
// not consulted, whereas EngineRun::frame forwards it.
void runFrame(KTProcessingEngine& engine, const Input& in)
{
    KTMFVideoDescription d;
    d.setCodec(in.codec);
    d.setWidth(in.width);
    d.setHeight(in.height);
    d.setRowBytes(uint32_t(in.rowBytes));
    d.setColorSpace(1);
    engine.runOneFrame(reinterpret_cast<const uint8_t*>(in.bytes.constData()), size_t(in.bytes.size()), d);
}

} // namespace ffmpegscope
