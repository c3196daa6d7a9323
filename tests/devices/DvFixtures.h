#pragma once
// DV fixtures for the device tests: files the ffmpeg tool writes, split into DIF frames, and the
// DVCPRO HD 720p frames FFmpeg cannot write (it writes each 720p picture on its own, as DIF
// channels 7 and 15): two pictures paired into one frame, the second as channels 3 and 11.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace dvtest {

// Runs the ffmpeg tool with plain fork and exec rather than QProcess: QProcess starts its child
// in a way ThreadSanitizer does not follow, after which it no longer sees this process's main
// thread take locks and reports races on everything that thread guards.
inline bool runFfmpegTool(const QStringList& args)
{
    std::vector<QByteArray> owned{"ffmpeg", "-v", "error", "-y", "-nostdin"};
    for (const auto& a : args)
        owned.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (auto& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp("ffmpeg", argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline QByteArray runFfmpeg(const QStringList& args, const QString& output)
{
    EXPECT_TRUE(runFfmpegTool(args + QStringList{output})) << args.join(' ').toStdString();
    QFile file(output);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

inline std::vector<QByteArray> splitFrames(const QByteArray& file, qsizetype frameBytes)
{
    std::vector<QByteArray> frames;
    for (qsizetype at = 0; at + frameBytes <= file.size(); at += frameBytes)
        frames.push_back(file.mid(at, frameBytes));
    return frames;
}

constexpr qsizetype kHd720PictureBytes = 240000; // 20 DIF sequences

// Pairs FFmpeg's 720p pictures into DIF frames of 40 sequences.
inline std::vector<QByteArray> pairHd720Pictures(const QByteArray& file)
{
    std::vector<QByteArray> frames;
    for (qsizetype at = 0; at + 2 * kHd720PictureBytes <= file.size(); at += 2 * kHd720PictureBytes) {
        QByteArray frame = file.mid(at, 2 * kHd720PictureBytes);
        for (qsizetype block = kHd720PictureBytes; block < frame.size(); block += 80) {
            const int nibble = frame[block + 1] & 0x0F;
            frame[block + 1] = char((frame[block + 1] & 0xF0) | (nibble == 15 ? 11 : nibble == 7 ? 3 : nibble));
        }
        frames.push_back(frame);
    }
    return frames;
}

// Writes a 5-byte pack at subcode position `s` of both subcode blocks of a sequence.
inline void putSubcodePack(QByteArray& frame, int sequence, int s, const uint8_t (&pack)[5])
{
    for (int b = 1; b <= 2; ++b)
        for (int i = 0; i < 5; ++i)
            frame[sequence * 12000 + b * 80 + 6 + 8 * s + i] = char(pack[i]);
}

// Writes a 5-byte pack at VAUX pack position `p` of block 3 of a sequence.
inline void putVauxPack(QByteArray& frame, int sequence, int p, const uint8_t (&pack)[5])
{
    for (int i = 0; i < 5; ++i)
        frame[sequence * 12000 + 3 * 80 + 3 + 5 * p + i] = char(pack[i]);
}

} // namespace dvtest
