#pragma once
// Runs the independent readers (ffprobe, ffmpeg, mediainfo) and our own movie writer tool on files
// the tests make, and parses what they report.

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace movietest {

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ProcessResult run(const QString& program, const QStringList& arguments, int timeoutMs = 120000);

// The movie writer tool of the build tree.
QString movieWriterTool();
ProcessResult writeMovie(const QString& path, const QStringList& options);

// ffprobe -show_streams -show_format as JSON.
QJsonObject probe(const QString& path);
// The first stream of a type ("video", "audio", "data"), selected by type, never by index.
QJsonObject firstStream(const QJsonObject& probed, const QString& type);
// Decoded video frames counted by ffprobe (-count_frames).
int decodedVideoFrames(const QString& path);
// The md5 of every decoded frame of the first video stream (framemd5), in order.
QStringList videoFrameHashes(const QString& path);
// The same for a raw file of frames ('2vuy' or 'v210', 1920x1080).
QStringList rawFrameHashes(const QString& rawPath, const QString& codec);
// Bytes of the first sound stream decoded as 24-bit little-endian PCM.
qint64 decodedSoundBytes(const QString& path);
// ffmpeg -xerror over every stream: the error output (empty when clean).
QByteArray decodeErrors(const QString& path);
// The byte position of the first packet of the first stream of a type ("v", "a", "d").
qint64 firstPacketPosition(const QString& path, const QString& streamType);
// mediainfo's tracks as JSON objects.
QList<QJsonObject> mediaInfoTracks(const QString& path);

} // namespace movietest
