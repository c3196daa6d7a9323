/*
 * Starts external programs as child processes and turns what they print into values that tests can
 * compare. The calls go through run(), which collects both output streams and the exit code.
 * Failure shows in two ways: the functions that return a number give -1 when the program fails,
 * while those that return JSON or hashes ignore the exit code and come back empty or short. Tests
 * therefore have to check sizes or values, not just equality of two results.
 */
#include "IndependentReaders.h"

#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace movietest {

ProcessResult run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    // A program that can't be started keeps the default exit code of -1 and empty output.
    if (!process.waitForStarted(10000))
        return result;
    process.waitForFinished(timeoutMs);
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // After a crash the exit code means nothing, so it is replaced by -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString movieWriterTool()
{
    return orvane::test::binaryDir() + "/tools/movie-writer/orvane-movie-writer";
}

ProcessResult writeMovie(const QString& path, const QStringList& options)
{
    return run(movieWriterTool(), QStringList{path} + options);
}

QJsonObject probe(const QString& path)
{
    const auto result = run("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    return QJsonDocument::fromJson(result.out).object();
}

QJsonObject firstStream(const QJsonObject& probed, const QString& type)
{
    for (const auto& stream : probed.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == type)
            return stream.toObject();
    // Lookups in this empty object give empty strings and zeros, so a missing stream fails the
    // value checks of the caller.
    return {};
}

int decodedVideoFrames(const QString& path)
{
    // The p=0 option drops the section name from the CSV line, leaving a bare number for toInt().
    const auto result = run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                        "stream=nb_read_frames", "-of", "csv=p=0", path});
    return result.exitCode == 0 ? result.out.trimmed().toInt() : -1;
}

namespace {

QStringList hashesFrom(const QByteArray& framemd5)
{
    QStringList hashes;
    for (const QByteArray& line : framemd5.split('\n')) {
        // Header lines of framemd5 start with '#'. The others describe one frame each, with
        // comma-separated fields and the hash last.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        hashes << QString::fromLatin1(line.split(',').last().trimmed());
    }
    return hashes;
}

} // namespace

QStringList videoFrameHashes(const QString& path)
{
    return hashesFrom(run("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"}).out);
}

QStringList rawFrameHashes(const QString& rawPath, const QString& codec)
{
    // Raw files have no header, so the layout and size must be given. Any codec other than "v210"
    // is read as uyvy422, the byte order of '2vuy'.
    const QStringList input = codec == "v210" ? QStringList{"-f", "v210", "-s", "1920x1080"}
                                              : QStringList{"-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "1920x1080"};
    return hashesFrom(run("ffmpeg", QStringList{"-v", "error"} + input + QStringList{"-i", rawPath, "-f", "framemd5", "-"}).out);
}

qint64 decodedSoundBytes(const QString& path)
{
    const auto result = run("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "s24le", "-"});
    return result.exitCode == 0 ? result.out.size() : -1;
}

QByteArray decodeErrors(const QString& path)
{
    const auto result = run("ffmpeg", {"-v", "error", "-xerror", "-i", path, "-map", "0", "-f", "null", "-"});
    // The exit code is appended so that a failure without a message still differs from the empty
    // result of a good file.
    return result.exitCode == 0 ? result.err : result.err + "\n(exit " + QByteArray::number(result.exitCode) + ")";
}

qint64 firstPacketPosition(const QString& path, const QString& streamType)
{
    // The interval ends after one packet, which avoids reading through the whole movie.
    const auto result = run("ffprobe", {"-v", "error", "-select_streams", streamType + ":0", "-show_entries", "packet=pos",
                                        "-read_intervals", "%+#1", "-of", "csv=p=0", path});
    return result.exitCode == 0 ? result.out.trimmed().split('\n').first().toLongLong() : -1;
}

QList<QJsonObject> mediaInfoTracks(const QString& path)
{
    const auto result = run("mediainfo", {"--Output=JSON", path});
    QList<QJsonObject> tracks;
    for (const auto& track : QJsonDocument::fromJson(result.out).object().value("media").toObject().value("track").toArray())
        tracks << track.toObject();
    return tracks;
}

} // namespace movietest
