#pragma once
// DV fixtures for the device tests: files the ffmpeg tool writes, split into DIF frames, and the
// DVCPRO HD 720p frames FFmpeg cannot write (it writes each 720p picture on its own, as DIF
// channels 7 and 15): two pictures paired into one frame, the second as channels 3 and 11.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <vector>

namespace dvtest {

inline QByteArray runFfmpeg(const QStringList& args, const QString& output)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y"} + args + QStringList{output});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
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
