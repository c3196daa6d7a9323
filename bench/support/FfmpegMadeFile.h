#pragma once
// A file the ffmpeg tool writes for a benchmark, read into memory once per run. The arguments are
// ffmpeg's options without the output path; an empty answer means the tool made nothing.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace orvane::bench {

inline QByteArray ffmpegMadeFile(const QStringList& options, const QString& fileName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    QProcess::execute("ffmpeg", QStringList{"-v", "error", "-y"} + options + QStringList{path});
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace orvane::bench
