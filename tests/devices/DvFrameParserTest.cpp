// DV frames the ffmpeg tool writes (PAL and NTSC DV25, DVCPRO50, DVCPRO HD) through the frame
// parser: format table, timecode from the subcode, audio equal to the PCM given to the muxer, and
// frames too short or of no known kind refused.

#include "DvFixtures.h"

#include "sources/dv/DvFrameParser.h"

#include "foundation/FourCC.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using dvtest::runFfmpeg;

// Gives a pointer into the array's own buffer without a bounds check. It is valid only while the
// array lives and is not changed.
const uint8_t* at(const QByteArray& bytes, qsizetype offset) { return reinterpret_cast<const uint8_t*>(bytes.constData()) + offset; }

// Checks the format fields on the first two frames of each clip, but the exact timecode on the
// first alone.
TEST(DvFrameParser, FormatAndTimecodeOfFfmpegFrames)
{
    struct Case {
        const char* name;
        const char* size;
        const char* rate;
        const char* pixelFormat;
        const char* timecode;
        uint8_t signalType;
        uint32_t codec;
        int frameBytes;
        const char* firstTimecode; // h m s f drop
        int hours, minutes, seconds, frames;
        bool drop;
    };
    // Frame sizes are sequences of 12000 bytes: 12, 10, 20 and 48 of them. Two rows start on the
    // last frame before an hour or a day ends, so their second frame rolls over.
    const std::vector<Case> cases = {
        {"PAL DV25", "720x576", "25", "yuv420p", "10:11:12:13", 0x20, FourCC("dvcp"), 144000, "", 10, 11, 12, 13, false},
        {"NTSC DV25 drop frame", "720x480", "30000/1001", "yuv411p", "01:00:00;02", 0x00, FourCC("dvc "), 120000, "", 1, 0, 0, 2, true},
        {"NTSC DVCPRO50", "720x480", "30000/1001", "yuv422p", "00:59:59;29", 0x04, FourCC("dv5n"), 240000, "", 0, 59, 59, 29, true},
        {"DVCPRO HD 1080i50", "1440x1080", "25", "yuv422p", "23:59:59:24", 0x34, FourCC("dvh5"), 576000, "", 23, 59, 59, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QByteArray file = runFfmpeg({"-f", "lavfi", "-i", QString("testsrc2=size=%1:rate=%2").arg(c.size, c.rate),
                                     "-frames:v", "3", "-c:v", "dvvideo", "-pix_fmt", c.pixelFormat, "-timecode",
                                     c.timecode, "-f", "dv"},
                                    dir.filePath("clip.dv"));
        // Ensures the file is whole frames, so that the offsets below land on frame starts.
        ASSERT_EQ(file.size() % c.frameBytes, 0);
        for (int i = 0; i < 2; ++i) {
            // The size passed is exactly one frame, although more of the file follows.
            const auto info = dv::parseDvFrame(at(file, i * c.frameBytes), size_t(c.frameBytes));
            ASSERT_EQ(info.result, dv::DvParseResult::Ok);
            EXPECT_EQ(info.signalType, c.signalType);
            EXPECT_EQ(info.codec, c.codec);
            // The fields below mean nothing unless a timecode was found.
            ASSERT_TRUE(info.timecodeFound);
            EXPECT_EQ(info.dropFrame, c.drop);
            if (i == 0) { // the second frame's may roll over (an hour, a day)
                EXPECT_EQ(info.hours, c.hours);
                EXPECT_EQ(info.minutes, c.minutes);
                EXPECT_EQ(info.seconds, c.seconds);
                EXPECT_EQ(info.frames, c.frames);
            }
        }
        // One byte short of its sequences: refused before anything past the end is read.
        EXPECT_EQ(dv::parseDvFrame(at(file, 0), size_t(c.frameBytes - 1)).result, dv::DvParseResult::TooShort);
    }
}

// Takes the sound out frame by frame, joins it per channel and compares it with the PCM split the
// same way. A sample lost, doubled or moved between frames would show.
TEST(DvFrameParser, AudioComesOutAsThePcmGivenToTheMuxer)
{
    struct Case {
        const char* name;
        const char* size;
        const char* rate;
        const char* pixelFormat;
        int frameBytes;
        // Codec and time scale are passed to the extraction, as it is not given the parser's
        // result.
        uint32_t codec;
        int32_t timeScale;
    };
    for (const auto& c : std::vector<Case>{{"PAL", "720x576", "25", "yuv420p", 144000, FourCC("dvcp"), 2500},
                                           {"NTSC", "720x480", "30000/1001", "yuv411p", 120000, FourCC("dvc "), 2997}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // Half a second is 24000 sample pairs, while the eight PAL frames made from 0.32 s of
        // picture need 8 x 1920 = 15360.
        const QByteArray pcm = runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=48000", "-filter_complex", "[0][1]amerge=inputs=2",
                                    "-t", "0.5", "-f", "s16be"},
                                   dir.filePath("pcm.raw"));
        // Less picture than sound, so every frame finds its audio.
        const QByteArray file = runFfmpeg({"-f", "lavfi", "-i",
                                     QString("testsrc2=size=%1:rate=%2:duration=0.32").arg(c.size, c.rate), "-f", "s16be",
                                     "-ar", "48000", "-ac", "2", "-i", dir.filePath("pcm.raw"), "-c:v", "dvvideo",
                                     "-pix_fmt", c.pixelFormat, "-c:a", "pcm_s16le", "-f", "dv"},
                                    dir.filePath("clip.dv"));
        ASSERT_GT(file.size(), 0);
        QByteArray left, right;
        // Reused for all frames of a clip, so only the first byteSize bytes of a channel belong to
        // the current one.
        dv::DvAudio audio;
        for (qsizetype f = 0; f + c.frameBytes <= file.size(); f += c.frameBytes) {
            ASSERT_TRUE(dv::extractDvAudio(at(file, f), size_t(c.frameBytes), c.codec, c.timeScale, audio));
            ASSERT_EQ(audio.channels, 2);
            // PAL gives 1920 samples or 3840 bytes per frame, NTSC about 1601.6 samples or 3203
            // bytes on average, so both pass 3000 while a half-empty frame would not.
            ASSERT_GT(audio.byteSize[0], 3000u);
            // Appends by the reported size, because NTSC frames cannot all have the same number of
            // samples.
            left.append(reinterpret_cast<const char*>(audio.bytes[0].data()), audio.byteSize[0]);
            right.append(reinterpret_cast<const char*>(audio.bytes[1].data()), audio.byteSize[1]);
        }
        QByteArray expectedLeft, expectedRight;
        // Deals 16-bit samples alternately to left and right until the left side is as long as the
        // extracted sound.
        for (qsizetype s = 0; s + 4 <= pcm.size() && expectedLeft.size() < left.size(); s += 4) {
            expectedLeft.append(pcm.mid(s, 2));
            expectedRight.append(pcm.mid(s + 2, 2));
        }
        // Fails if the device code produced more sound than the PCM holds, since the loop above
        // then ends early.
        ASSERT_EQ(left.size(), expectedLeft.size());
        EXPECT_TRUE(left == expectedLeft);
        EXPECT_TRUE(right == expectedRight);
    }
}

// Builds a frame by hand from zeros and adds one piece at a time, so each check of the parser is
// reached in turn. The steps depend on each other: later ones use the frame as earlier ones left
// it.
TEST(DvFrameParser, HostileHeadersAreRefusedOrClamped)
{
    // 144000 bytes are 12 sequences, the size of a PAL DV25 frame.
    QByteArray frame(144000, 0);
    auto* f = reinterpret_cast<uint8_t*>(frame.data());
    EXPECT_EQ(dv::parseDvFrame(f, size_t(frame.size())).result, dv::DvParseResult::NotVerified);
    // Header, subcode and VAUX blocks, but no source pack.
    for (int seq = 0; seq < 12; ++seq) {
        uint8_t* s = f + seq * 12000;
        // The top three bits of a block's first byte give its section: 0x1F is 0 for the header,
        // 0x3F is 1 for subcode and 0x5F is 2 for VAUX. One header, two subcode and three VAUX
        // blocks open each sequence.
        s[0] = 0x1F, s[80] = 0x3F, s[160] = 0x3F, s[240] = 0x5F, s[320] = 0x5F, s[400] = 0x5F;
    }
    EXPECT_EQ(dv::parseDvFrame(f, size_t(frame.size())).result, dv::DvParseResult::NoVauxSourcePack);
    struct Mode {
        uint8_t signalType;
        dv::DvParseResult result;
    };
    // 0x24 asks for 24 x 12000 = 288000 bytes and the frame has half of that. The valid 0x20 comes
    // last because the checks after the loop need a frame that parses.
    for (const auto& m : std::vector<Mode>{{0x21, dv::DvParseResult::ModeLeftOpen},
                                           {0x3F, dv::DvParseResult::UnknownMode},
                                           {0x24, dv::DvParseResult::TooShort}, // DVCPRO50 needs 24 sequences
                                           {0x20, dv::DvParseResult::Ok}}) {
        // Header of the first VAUX pack, right after the block's 3 ID bytes; the signal type goes
        // into the pack's fourth byte, at 246.
        f[240 + 3] = 0x60;
        f[240 + 6] = m.signalType;
        EXPECT_EQ(dv::parseDvFrame(f, size_t(frame.size())).result, m.result) << int(m.signalType);
    }
    f[4] = 0x01; // APT 1: DVCPRO
    // The signal type is still 0x20, so the codec changes through the byte set above alone.
    EXPECT_EQ(dv::parseDvFrame(f, size_t(frame.size())).codec, FourCC("dvpp"));

    // AF_SIZE 63 would claim more bytes than the buffer holds.
    for (int j = 0; j < 6; ++j)
        f[j * 12000 + 6 * 80 + 3] = 0x50, f[j * 12000 + 6 * 80 + 4] = 0x3F;
    dv::DvAudio audio;
    ASSERT_TRUE(dv::extractDvAudio(f, size_t(frame.size()), FourCC("dvcp"), 2500, audio));
    // The room for one channel: 6 sequences x 9 audio blocks x 72 sample bytes = 3888.
    EXPECT_EQ(audio.byteSize[0], 3888u);
    // One byte less than the full frame is refused outright, not clamped.
    EXPECT_FALSE(dv::extractDvAudio(f, size_t(frame.size()) - 1, FourCC("dvcp"), 2500, audio));
}

} // namespace
