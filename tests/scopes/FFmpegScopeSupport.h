#pragma once
// Running FFmpeg's scope filters on a raw frame for comparison: frames FFmpeg renders and encodes
// ('v210' through yuv422p10le, '2vuy' as uyvy422), frames of our own test pattern, and the first
// plane of a filter's output.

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
// A 320 x 240 frame FFmpeg renders from a lavfi source, as 'v210' or '2vuy'.
Input rendered(const QTemporaryDir& dir, const std::string& what, const QString& source, uint32_t codec);
// Our own test pattern as '2vuy'.
Input ownPattern(const std::string& what, int pattern, int width = 320, int height = 240);
// The first plane of `filter` run on the input: `count` samples of 1 byte (8-bit output) or 2 bytes.
std::vector<uint32_t> firstPlane(const QTemporaryDir& dir, const Input& in, const QString& filter, size_t count,
                                 bool wide);

} // namespace ffmpegscope
