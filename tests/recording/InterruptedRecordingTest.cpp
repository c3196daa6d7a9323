// Recordings cut short from outside: the recording process killed at random moments, and a disk
// that fills up (a file-size limit on the recording process). Each file must stay readable.

#include "IndependentReaders.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>

namespace {

QString recordTool()
{
    return orvane::test::binaryDir() + QStringLiteral("/tools/record/orvane-record");
}

// The header is written at the first frame, before it, at the start of the file; frame data
// starts 4 MiB in. A file longer than that has its first header.
constexpr qint64 kDataOffset = 0x400000;

} // namespace

TEST(InterruptedRecordingTest, KilledAtAnyMomentTheFileDecodes)
{
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> extraFrames(1, 330);
    for (int run = 0; run < 20; ++run) {
        QTemporaryDir folder;
        QProcess child;
        child.start(recordTool(), {"--folder", folder.path(), "--seconds", "60", "--format", "7486"});
        ASSERT_TRUE(child.waitForStarted());
        const QString movie = folder.filePath(QStringLiteral("Orvane Movie.mov"));
        // A random moment once the first header exists: after some more frames (720 x 486 '2vuy').
        const qint64 killAt = kDataOffset + qint64(extraFrames(random)) * 720 * 486 * 2;
        ASSERT_TRUE(orvane::test::waitUntil([&] { return QFileInfo(movie).size() > killAt; }, std::chrono::seconds(60)))
            << "run " << run;
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        EXPECT_TRUE(movietest::decodeErrors(movie).isEmpty()) << "run " << run << ": " << movietest::decodeErrors(movie).constData();
        // At most the records since the last header are lost: headers are rewritten every 301.
        const qint64 framesOnDisk = (QFileInfo(movie).size() - kDataOffset) / (720 * 486 * 2);
        const int decoded = movietest::decodedVideoFrames(movie);
        EXPECT_LE(decoded, framesOnDisk) << "run " << run;
        EXPECT_GE(decoded, framesOnDisk - 301) << "run " << run;
    }
}

TEST(InterruptedRecordingTest, AFullDiskEndsTheRecordingWithAnAlertAndAReadableFile)
{
    QTemporaryDir folder;
    QProcess child;
    child.setChildProcessModifier([] {
        // 24 MiB: the header area and a few dozen frames. The signal the limit raises is ignored,
        // so the write fails with EFBIG, as on a full disk it would with ENOSPC.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{24u << 20, 24u << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    child.start(recordTool(), {"--folder", folder.path(), "--seconds", "30", "--format", "7486"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString err = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(child.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("There was an error writing the file."))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("File too large"))) << err.toStdString();
    const QString movie = folder.filePath(QStringLiteral("Orvane Movie.mov"));
    EXPECT_TRUE(movietest::decodeErrors(movie).isEmpty()) << movietest::decodeErrors(movie).constData();
    EXPECT_GE(movietest::decodedVideoFrames(movie), 1);
}
