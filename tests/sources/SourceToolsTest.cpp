// The source tools as a user runs them: the deck simulator answered through serial deck control,
// and the source probe on a movie (its pictures, statuses, timecodes and sidebar rows) and on the
// simulated deck.

#include "ToolRunner.h"

#include "sources/OVSerialDeckControl.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Starts the deck simulator and answers the pseudo-terminal path it prints.
QString startDeck(QProcess& deck, const QStringList& arguments = {})
{
    // A process that never starts and a wait that ends without a complete line both give an empty
    // string, so an empty answer means there is no port to use.
    deck.start(QStringLiteral(DECK_SIM_PATH), arguments);
    // waitForReadyRead collects output for up to 10 ms a turn, and canReadLine stays false until
    // the newline is in, so a half-written path is never taken.
    if (!deck.waitForStarted(10000) || !orvane::test::waitUntil([&] {
            deck.waitForReadyRead(10);
            return deck.canReadLine();
        }))
        return {};
    // readLine keeps the newline, which would otherwise become part of the port's path.
    return QString::fromLocal8Bit(deck.readLine()).trimmed();
}

TEST(DeckSimulatorTool, RunsATransportThatSerialDeckControlDrives)
{
    QProcess simulator;
    const QString port = startDeck(simulator, {"--start", "01:00:00:00"});
    ASSERT_FALSE(port.isEmpty());
    OVSerialDeckControl deck;
    deck.setReplyRetries(2000);
    deck.setPort(port);
    ASSERT_TRUE(deck.hasDeckControl());
    EXPECT_EQ(deck.deviceControlTapeTransportStatus(), TapeStopped);
    const auto start = deck.getTC(5);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->timecodeString(), QStringLiteral("01:00:00;00")); // 29.97 drop frame
    deck.deviceControlPlay();
    EXPECT_EQ(deck.deviceControlTapeTransportStatus(), TapePlaying);
    // Any reading other than the start counts as movement. A null reading only means another turn,
    // so one missed reply does not fail the test.
    EXPECT_TRUE(orvane::test::waitUntil([&] {
        const auto now = deck.getTC(5);
        return now && now->timecodeString() != "01:00:00;00";
    }));
    deck.deviceControlRewind();
    EXPECT_EQ(deck.deviceControlTapeTransportStatus(), TapeRewind);
    // The port is cleared before the process ends, so the control is not left on a pseudo-terminal
    // whose other end has gone. Each simulator below is ended in the same order.
    deck.setPort(QString());
    simulator.terminate();
    EXPECT_TRUE(simulator.waitForFinished(10000));

    // On purpose wrong: a local deck, and one with bad checksums.
    QProcess local;
    deck.setPort(startDeck(local, {"--local"}));
    // The last status read from the first simulator was TapeRewind, so a status carried over to
    // the new port would fail here.
    EXPECT_EQ(deck.deviceControlTapeTransportStatus(), TapeUnknown);
    deck.setPort(QString());
    local.terminate();
    local.waitForFinished(10000);
    QProcess wrong;
    deck.setPort(startDeck(wrong, {"--wrong", "--start", "02:00:00:00"}));
    EXPECT_EQ(deck.getTC(5), nullptr) << "a garbled reply is no timecode, not 00:00:00;00";
    deck.setPort(QString());
    wrong.terminate();
    wrong.waitForFinished(10000);
}

TEST(SourceProbeTool, PrintsAMoviesPicturesStatusesAndSidebar)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("probe.mov");
    // The checks below rest on these arguments: 25 frames of 64x48 in raw 2vuy, one mono tone, and
    // a timecode track that starts at 10:00:00:00.
    runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-f", "lavfi",
                       "-i", "sine=duration=1", "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy", "-c:a",
                       "pcm_s16le", "-timecode", "10:00:00:00", movie});
    const QString output = QString::fromLocal8Bit(runTool(QStringLiteral(SOURCE_PROBE_PATH),
                                                          {"--movie", movie, "--time", "0.4", "--rate", "0", "--frames",
                                                           "2", "--step", "1", "--sidebar"}));
    EXPECT_TRUE(output.contains(QRegularExpression("source: probe\\b"))) << output.toStdString();
    EXPECT_TRUE(output.contains("movie status 14 (stopped)")) << output.toStdString();
    EXPECT_TRUE(output.contains("64x48 '2vuy'")) << output.toStdString();
    // 0.4 s at 25 frames a second is frame 10, and the second of the two pictures is one step on,
    // frame 11.
    EXPECT_TRUE(output.contains("timecode 10:00:00:11")) << output.toStdString();
    EXPECT_TRUE(output.contains(QRegularExpression("sidebar TextItem .*audioFormat .*= PCM signed 16-bit little-endian, "
                                                   "mono, 44100 Hz")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QRegularExpression("sidebar CheckBoxItem +Loop +loopMovie += false")))
        << output.toStdString();

    QProcess simulator;
    const QString port = startDeck(simulator);
    ASSERT_FALSE(port.isEmpty());
    // runTool blocks this thread until the probe ends. The simulator can still answer because it
    // runs in a process of its own.
    const QString deck = QString::fromLocal8Bit(runTool(QStringLiteral(SOURCE_PROBE_PATH), {"--deck", port}));
    EXPECT_TRUE(deck.contains("deck status 14 (stopped)")) << deck.toStdString();
    EXPECT_TRUE(deck.contains("after play: status 3 (playing)")) << deck.toStdString();
    // The frame number is left open, so any frame within that second passes.
    EXPECT_TRUE(deck.contains("deck timecode 01:00:00;")) << deck.toStdString();
    simulator.terminate();
    simulator.waitForFinished(10000);
}

} // namespace
