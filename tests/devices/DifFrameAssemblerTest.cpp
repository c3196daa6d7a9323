// DV frames come back whole from DIF blocks fed in packet-sized pieces, for DV25 (525 and 625
// lines), DVCPRO50 and DVCPRO HD files the ffmpeg tool writes; blocks before the first frame start
// and after a discard are dropped.

#include "sources/firewire/DifFrameAssembler.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

namespace {

QByteArray dvFile(const QTemporaryDir& dir, const QString& size, const QString& rate, const QString& pixelFormat)
{
    const QString path = dir.filePath("clip.dv");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", QString("testsrc2=size=%1:rate=%2").arg(size, rate),
                            "-frames:v", "4", "-c:v", "dvvideo", "-pix_fmt", pixelFormat, "-f", "dv", path});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(DifFrameAssembler, FramesOfEveryFamilyComeBackWhole)
{
    struct Case {
        const char* name;
        const char* size;
        const char* rate;
        const char* pixelFormat;
        int frameBytes;
    };
    const std::vector<Case> cases = {
        {"DV25 525", "720x480", "30000/1001", "yuv411p", 120000},
        {"DV25 625", "720x576", "25", "yuv420p", 144000},
        {"DVCPRO50 525", "720x480", "30000/1001", "yuv422p", 240000},
        {"DVCPRO HD 1080i50", "1440x1080", "25", "yuv422p", 576000},
        {"DVCPRO HD 720p", "960x720", "60000/1001", "yuv422p", 240000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QByteArray file = dvFile(dir, c.size, c.rate, c.pixelFormat);
        ASSERT_EQ(file.size() % c.frameBytes, 0);
        std::vector<QByteArray> frames;
        DifFrameAssembler assembler([&](const uint8_t* f, size_t n) { frames.emplace_back(reinterpret_cast<const char*>(f), qsizetype(n)); });
        // Half a frame of a previous frame first: dropped, since no frame start precedes it.
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());
        assembler.addBlocks(bytes + c.frameBytes / 2, size_t(c.frameBytes / 2));
        for (qsizetype at = 0; at < file.size(); at += 480) // six blocks per isochronous packet
            assembler.addBlocks(bytes + at, size_t(std::min<qsizetype>(480, file.size() - at)));
        assembler.addBlocks(bytes, 80); // the next frame's start closes the last one
        const int count = int(file.size() / c.frameBytes);
        ASSERT_EQ(int(frames.size()), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(frames[size_t(i)], file.mid(i * c.frameBytes, c.frameBytes)) << i;
    }
}

TEST(DifFrameAssembler, DiscardDropsTheFrameInHand)
{
    std::vector<size_t> lengths;
    DifFrameAssembler assembler([&](const uint8_t*, size_t n) { lengths.push_back(n); });
    std::vector<uint8_t> header(80, 0), video(80, 0);
    header[1] = 0x07; // sequence 0, channel 0 (FSP set)
    video[0] = 0x90; // section type 4: video
    assembler.addBlocks(header.data(), 80);
    assembler.addBlocks(video.data(), 80);
    assembler.discard();
    assembler.addBlocks(video.data(), 80); // no frame start since the discard: dropped
    assembler.addBlocks(header.data(), 80);
    assembler.addBlocks(video.data(), 80);
    assembler.addBlocks(header.data(), 80);
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0], 160u);
}

} // namespace
