#pragma once
// Running FFmpeg's scope filters on the same raw frames our kernels see: frames FFmpeg renders and
// encodes (testsrc2, a noisy mandelbrot), frames of our test pattern, and a filter's first plane
// read back as numbers.

#include "ScopeTestFrames.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

namespace ffmpegscope {

struct Input {
    std::string what;
    uint32_t codec;
    QStringList demux; // how FFmpeg reads the raw bytes
    int width, height;
    size_t rowBytes;
    QByteArray bytes;
    int colorSpace = 1; // the tag our engine is given
};

bool runFFmpeg(const QStringList& args);
QByteArray readAll(const QString& path);

// A 320 x 240 frame FFmpeg renders from a lavfi source, as 'v210' or '2vuy'.
Input rendered(const QTemporaryDir& dir, const std::string& what, const QString& source, uint32_t codec);
// An FFmpeg source ("testsrc2=s=320x240", ...) rendered to one 320 x 240 frame of `codec`:
// 'v210' (through yuv422p10le), '2vuy' (uyvy422) or 'BGRA' (bgra).
Input ffmpegRendered(const QTemporaryDir& dir, const std::string& what, const QString& source, uint32_t codec);
// Our own test pattern as '2vuy', of any size.
Input ownPattern(const std::string& what, int pattern, int width = 320, int height = 240);
// A 320 x 240 frame of our test pattern in `codec`.
Input ownPattern(const std::string& what, uint32_t codec, scopetest::Pattern pattern);

// The first plane of `filter` applied to the input: `count` samples of 1 byte, or 2 when `wide`.
std::vector<uint32_t> filterFirstPlane(const QTemporaryDir& dir, const Input& in, const QString& filter, size_t count,
                                       bool wide);
inline std::vector<uint32_t> firstPlane(const QTemporaryDir& dir, const Input& in, const QString& filter, size_t count,
                                        bool wide)
{
    return filterFirstPlane(dir, in, filter, count, wide);
}

// The engine running the input's frame (4 slices, untagged as Rec. 601).
void runFrame(KTProcessingEngine& engine, const Input& in);

} // namespace ffmpegscope
