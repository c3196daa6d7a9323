// Every entry of the Format menu, recorded from the test pattern and read back by ffprobe, ffmpeg
// and mediainfo: all frames there and decodable, and the bytes unchanged where nothing is converted.

#include "RecordingTestSupport.h"

#include "IndependentReaders.h"

#include "recording/Recorder.h"
#include "sources/TestPatternFrameBuilder.h"

#include "foundation/FourCC.h"
#include "foundation/KTStringHelpers.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace recordingtest;

namespace {

// Shared by the recording, the expected totals and the raw reference file, so that the hash lists
// being compared have the same length.
constexpr int kFrames = 10;

// One row of the table. The codec is what the recorder is asked for, and the encoder is what must
// be installed for it; they differ where several codecs share an encoder, as the three DNxHD rows
// do with 'AVdn', and where nothing is transcoded, which is codec 0.
struct FormatCase {
    const char* name;
    uint32_t input, pixelFormat, codec;
    // The installed encoder that enables the menu entry.
    uint32_t encoder;
    const char* tag; // the stored codec tag ("dvh" matches any DVCPRO HD member)
    bool sameBytes;  // nothing converted: the decoded frames are the pattern's bytes
};

// Returns the count of the first video track, or -1 when there is none, a value that no written
// frame count can equal.
int mediaInfoFrameCount(const QString& path)
{
    for (const QJsonObject& track : movietest::mediaInfoTracks(path))
        if (track.value("@type").toString() == QStringLiteral("Video"))
            return track.value("FrameCount").toString().toInt();
    return -1;
}

// The bars the device builds, written kFrames times, as the readers' reference.
QString rawPatternFrames(const QString& folder, uint32_t pixelFormat)
{
    const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(pixelFormat, 1920);
    // The frame holds 1080 rows of the size given by the builder: with rows of 3840 bytes that
    // makes 4,147,200 bytes.
    QByteArray frame(int(rowBytes * 1080), 0);
    TestPatternFrameBuilder::buildColorBars(reinterpret_cast<uint8_t*>(frame.data()), 1080, 1920, rowBytes, pixelFormat);
    const QString path = folder + QStringLiteral("/pattern.raw");
    QFile file(path);
    // The empty path tells the caller that no reference file was made.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The same picture is written each time, since the recorded pattern is expected to be
    // identical from frame to frame.
    for (int n = 0; n < kFrames; ++n)
        file.write(frame);
    return path;
}

} // namespace

TEST(FormatTableTest, EveryFormatRecordsEveryFrameDecodably)
{
    // Only the two "None" rows expect unchanged bytes. "2vuy from v210" ends in an uncompressed
    // format too, but its input pixel format differs, so the samples are converted.
    const std::vector<FormatCase> cases = {
        {"None, 2vuy", FourCC("1910"), FourCC("2vuy"), 0, FourCC("2vuy"), "2vuy", true},
        {"None, v210", FourCC("1910"), FourCC("v210"), 0, FourCC("v210"), "v210", true},
        {"2vuy from v210", FourCC("1910"), FourCC("v210"), FourCC("2vuy"), FourCC("2vuy"), "2vuy", false},
        {"v210", FourCC("1910"), FourCC("2vuy"), FourCC("v210"), FourCC("v210"), "v210", false},
        {"r210", FourCC("1910"), FourCC("2vuy"), FourCC("r210"), FourCC("r210"), "r210", false},
        {"raw", FourCC("1910"), FourCC("2vuy"), FourCC("raw "), FourCC("raw "), "raw ", false},
        {"ProRes 422", FourCC("1910"), FourCC("2vuy"), FourCC("apcn"), FourCC("apcn"), "apcn", false},
        {"ProRes 422 HQ", FourCC("1910"), FourCC("2vuy"), FourCC("apch"), FourCC("apch"), "apch", false},
        {"ProRes LT", FourCC("1910"), FourCC("2vuy"), FourCC("apcs"), FourCC("apcs"), "apcs", false},
        {"ProRes Proxy", FourCC("1910"), FourCC("2vuy"), FourCC("apco"), FourCC("apco"), "apco", false},
        {"ProRes 4444", FourCC("1910"), FourCC("2vuy"), FourCC("ap4h"), FourCC("ap4h"), "ap4h", false},
        {"DNxHD 36", FourCC("1910"), FourCC("2vuy"), FourCC("dnxL"), FourCC("AVdn"), "AVdn", false},
        {"DNxHD 145", FourCC("1910"), FourCC("2vuy"), FourCC("dnxM"), FourCC("AVdn"), "AVdn", false},
        {"DNxHD 220", FourCC("1910"), FourCC("2vuy"), FourCC("dnxH"), FourCC("AVdn"), "AVdn", false},
        {"DV", FourCC("7480"), FourCC("2vuy"), FourCC("dv**"), FourCC("dvc "), "dvc ", false},
        {"DVCPRO HD", FourCC("1210"), FourCC("2vuy"), FourCC("dvh*"), FourCC("dvh2"), "dvh", false},
    };
    QTemporaryDir folder;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing encoder fails the test, but the loop goes on so that the remaining formats are
        // still checked.
        if (!Recorder::supportsCodecType(c.encoder)) {
            ADD_FAILURE() << "no encoder installed";
            continue;
        }
        // Each case gets its own folder, deleted at the end of the iteration, so recordings do not
        // pile up and no case can find the file of an earlier one.
        QTemporaryDir caseFolder(folder.filePath(QStringLiteral("case")));
        const PatternRecording recorded =
            recordTestPattern(caseFolder.path(), c.input, c.pixelFormat, c.codec, kFrames);
        // An assertion here leaves the whole test, so the cases after it do not run.
        ASSERT_FALSE(recorded.path.isEmpty());
        // Every frame is either in the file or counted as lost, and the readers see exactly the written ones.
        ASSERT_GT(recorded.framesWritten, 0);
        // Lost frames are allowed as long as they are counted: 8 written and 2 dropped still give
        // the 10 requested.
        EXPECT_EQ(recorded.framesWritten + recorded.droppedFrames, kFrames);
        // The byte comparison below needs all frames, because the reference file always holds
        // kFrames of them.
        if (c.sameBytes)
            EXPECT_EQ(recorded.framesWritten, kFrames);
        EXPECT_EQ(movietest::decodedVideoFrames(recorded.path), recorded.framesWritten);
        EXPECT_EQ(mediaInfoFrameCount(recorded.path), recorded.framesWritten);
        EXPECT_TRUE(movietest::decodeErrors(recorded.path).isEmpty()) << movietest::decodeErrors(recorded.path).constData();
        const QJsonObject video = movietest::firstStream(movietest::probe(recorded.path), QStringLiteral("video"));
        // Compared as a prefix, so the tag "dvh" accepts a stored "dvh2" while the four-character
        // tags must match in full.
        EXPECT_TRUE(video.value("codec_tag_string").toString().startsWith(QString::fromLatin1(c.tag)))
            << video.value("codec_tag_string").toString().toStdString();
        if (c.sameBytes) {
            const QString raw = rawPatternFrames(caseFolder.path(), c.pixelFormat);
            // Compares decoded frames, not file bytes, so the movie's container does not matter.
            // The pixel format is passed along because a raw file does not describe its own
            // layout.
            EXPECT_EQ(movietest::videoFrameHashes(recorded.path),
                      movietest::rawFrameHashes(raw, StringFromFourCC(c.pixelFormat)));
        }
    }
}
