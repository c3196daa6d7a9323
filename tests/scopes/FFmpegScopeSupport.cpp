#include "FFmpegScopeSupport.h"

#include "ScopeTestFrames.h"

#include "foundation/FourCC.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace ffmpegscope {

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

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
    in.rowBytes = v210 ? size_t((in.width + 47) / 48) * 128 : size_t(in.width) * 2;
    return in;
}

Input ownPattern(const std::string& what, int pattern, int width, int height)
{
    const auto f = scopetest::makeFrame(FourCC("2vuy"), scopetest::Pattern(pattern), width, height);
    Input in{what, f.codec, {"-f", "rawvideo", "-pix_fmt", "uyvy422"}, f.width, f.height, f.rowBytes,
             QByteArray(reinterpret_cast<const char*>(f.bytes.data()), qsizetype(f.bytes.size()))};
    in.colorSpace = f.colorSpace;
    return in;
}

std::vector<uint32_t> firstPlane(const QTemporaryDir& dir, const Input& in, const QString& filter, size_t count,
                                 bool wide)
{
    const QString raw = dir.filePath("in.raw"), out = dir.filePath("out.raw");
    QFile f(raw);
    if (!f.open(QIODevice::WriteOnly) || f.write(in.bytes) != in.bytes.size())
        return {};
    f.close();
    if (!runFFmpeg(in.demux + QStringList{"-video_size", QString("%1x%2").arg(in.width).arg(in.height), "-i", raw,
                                          "-vf", filter, "-frames:v", "1", "-f", "rawvideo", out}))
        return {};
    const QByteArray data = readAll(out);
    const size_t sample = wide ? 2 : 1;
    if (size_t(data.size()) < count * sample)
        return {};
    std::vector<uint32_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = sample == 1 ? uint8_t(data[qsizetype(i)])
                           : uint32_t(uint8_t(data[qsizetype(2 * i)])) | uint32_t(uint8_t(data[qsizetype(2 * i + 1)])) << 8;
    return v;
}

} // namespace ffmpegscope
