// The transport-stream demuxer on streams the ffmpeg tool makes (MPEG-2 video and MP2 audio, with
// HDV metadata packs spliced in) and on hand-made packets for the error, gating, description and
// table cases.

#include "TsStreamWriter.h"

#include "foundation/FourCC.h"
#include "sources/mpegts/HdvPacks.h"
#include "sources/mpegts/KTtsDemuxer.h"
#include "sources/mpegts/Mp2FrameHeader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

using namespace tstest;

namespace {

// Keeps sizes, stamps and description pointers instead of the media bytes, so a test can feed a
// whole stream first and check afterwards. Resets are counted by kind, because a full stream reset
// is reported apart from those of video and audio.
class Recorder : public KTDemuxerDelegate {
public:
    struct Video {
        size_t size;
        KTMFVideoDescription::Ptr info;
    };
    struct Audio {
        size_t size;
        uint64_t dts;
        AudioStreamBasicDescription asbd;
    };
    std::vector<Video> video;
    std::vector<Audio> audio;
    int videoResets = 0, audioResets = 0, streamResets = 0, taggedPackets = 0;

    bool videoFrameWasDemuxed(const uint8_t*, size_t length, const KTMFVideoDescription::Ptr& info) override
    {
        video.push_back({length, info});
        return true;
    }
    void audioSamplesWereDemuxed(const AudioBufferList& list, const AudioStreamBasicDescription& asbd,
                                 uint64_t syncTime) override
    {
        // Checked inside the callback, so every test that receives audio also verifies one
        // interleaved stereo buffer.
        EXPECT_EQ(list.mNumberBuffers, 1u);
        EXPECT_EQ(list.mBuffers[0].mNumberChannels, 2u);
        audio.push_back({list.mBuffers[0].mDataByteSize, syncTime, asbd});
    }
    void packets(const uint8_t*, size_t, const KTMFVideoDescription::Ptr&) override { ++taggedPackets; }
    void videoStreamReset() override { ++videoResets; }
    void audioStreamReset() override { ++audioResets; }
    void streamWasReset() override { ++streamResets; }
};

std::vector<Packet> readPackets(const QString& path)
{
    // A failed open is recorded but does not end the test, because ASSERT cannot be used in a
    // function that returns a value. The result is then an empty vector.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The division drops an incomplete last packet.
    std::vector<Packet> out(size_t(bytes.size() / 188));
    for (size_t i = 0; i < out.size(); ++i)
        std::memcpy(out[i].data(), bytes.constData() + i * 188, 188);
    return out;
}

struct ProbedPacket {
    int stream;
    int64_t pts, dts;
    int size;
};

// Gives an independent reading of the same file, in file order, against which the demuxer's output
// is compared. It needs ffprobe on the search path.
std::vector<ProbedPacket> probe(const QString& path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,pts,dts,size", "-of", "json", path});
    EXPECT_TRUE(p.waitForFinished(60000));
    const auto packets = QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("packets").toArray();
    std::vector<ProbedPacket> out;
    for (const auto& v : packets) {
        const auto o = v.toObject();
        // Time stamps go through a 64-bit conversion, since MPEG stamps have 33 bits and may not
        // fit an int. ffprobe writes the size as a JSON string, hence toString() before toInt().
        out.push_back({o.value("stream_index").toInt(), o.value("pts").toVariant().toLongLong(),
                       o.value("dts").toVariant().toLongLong(), o.value("size").toString().toInt()});
    }
    return out;
}

// Makes one second of test picture and sine tone. The video input comes first, so it is stream 0
// for ffprobe and PID 0x100 in the file; the tests rely on both.
QString makeStream(const QTemporaryDir& dir, const QStringList& videoArgs, const QString& size, const QString& rate)
{
    const QString path = dir.filePath("stream.ts");
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", QString("testsrc2=size=%1:rate=%2").arg(size, rate),
                     "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "1", "-c:v", "mpeg2video"};
    args += videoArgs;
    // Two B-frames between reference frames make PTS and DTS differ on some frames and agree on
    // others, so both cases of the display offset occur. A GOP of 15 puts more than one I-frame
    // into the second.
    args += {"-g", "15", "-bf", "2", "-b:v", "8M", "-c:a", "mp2", "-b:a", "384k", "-ac", "2", "-f", "mpegts", path};
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    EXPECT_TRUE(ffmpeg.waitForFinished(120000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    return path;
}

// Puts a metadata packet before every video packet that starts a PES.
std::vector<Packet> spliceBeforeVideoStarts(const std::vector<Packet>& in, const std::function<Packet(uint8_t)>& make)
{
    std::vector<Packet> out;
    uint8_t cc = 0;
    for (const auto& p : in) {
        // A PID has 13 bits: the low five of byte 1 and all of byte 2. Bytes 0x41 0x00 give 0x100,
        // and the 0x40 bit masked off here is the payload start flag tested below.
        const uint16_t pid = uint16_t(((p[1] & 0x1F) << 8) | p[2]);
        if (pid == 0x100 && (p[1] & 0x40)) {
            out.push_back(make(cc));
            // The metadata has its own PID and so its own continuity counter, four bits wide: 15
            // is followed by 0.
            cc = uint8_t((cc + 1) & 15);
        }
        out.push_back(p);
    }
    return out;
}

// A failed ASSERT leaves this function but not the calling test, which goes on to its own checks.
void feed(KTtsDemuxer& demuxer, const std::vector<Packet>& packets)
{
    for (const auto& p : packets)
        ASSERT_EQ(demuxer.addPacketToParser(p.data()), 0u);
}

TEST(TsDemuxer, FfmpegStreamWithHdv2PacksGivesProbedFramesDescriptionsAndAudio)
{
    QTemporaryDir dir;
    const QString path = makeStream(dir, {"-flags", "+ilme+ildct", "-top", "1"}, "1440x1080", "30000/1001");
    const auto probed = probe(path);
    Hdv2Fields fields;
    // The same timecode goes before every picture, so each description must show it whatever its
    // frame number.
    fields.h = 10, fields.m = 59, fields.s = 58, fields.f = 12, fields.drop = true;
    const auto packets = spliceBeforeVideoStarts(readPackets(path), [&](uint8_t cc) { return hdv2Packet(cc, fields); });

    KTtsDemuxer demuxer;
    Recorder r;
    demuxer.setDelegate(&r);
    feed(demuxer, packets);

    std::vector<ProbedPacket> video, audio;
    // Splits the probed packets by stream and keeps their order, so index i below means the same
    // picture on both sides.
    for (const auto& p : probed)
        (p.stream == 0 ? video : audio).push_back(p);
    // The last PES of each stream stays in hand: nothing after it closes it.
    ASSERT_EQ(r.video.size() + 1, video.size());
    for (size_t i = 0; i < r.video.size(); ++i) {
        const auto& info = *r.video[i].info;
        SCOPED_TRACE(i);
        EXPECT_EQ(info.pts(), video[i].pts);
        EXPECT_EQ(info.dts(), video[i].dts);
        EXPECT_EQ(r.video[i].size, size_t(video[i].size));
        EXPECT_EQ(info.frameNumber(), i);
        EXPECT_EQ(info.width(), 1440);
        // HDV stores 1440 samples a line with a 4:3 pixel shape, and 1440 * 4 / 3 is 1920.
        EXPECT_EQ(info.displayWidth(), 1920);
        EXPECT_EQ(info.height(), 1080);
        EXPECT_EQ(info.codec(), FourCC("hdv2"));
        EXPECT_EQ(info.interlacingStyle(), 0);
        EXPECT_EQ(info.timeScale(), 30000);
        EXPECT_EQ(info.frameDuration(), 1001);
        EXPECT_FLOAT_EQ(info.framerate(), float(30000.0 / 1001.0));
        EXPECT_EQ(info.colorSpace(), 2);
        EXPECT_EQ(info.displayAspectRatio(), 2);
        EXPECT_TRUE(info.isInterframeCompression());
        // The offset depends on whether the stamps differ, not on how far: equal stamps give minus
        // one frame, -1001, and different ones two frames, 2 * 1001 = 2002.
        EXPECT_EQ(info.displayOffsetTime(), info.pts() == info.dts() ? -1001 : 2002);
        const uint32_t flags = info.sampleFlags();
        // 0x10001 belongs to an I-frame, as the next check demands, and 0x8000001 is what picture
        // type 3 gets in the description test below.
        EXPECT_TRUE(flags == 0x10001 || flags == 1 || flags == 0x8000001) << flags;
        EXPECT_EQ(info.isIFrame(), flags == 0x10001);
        ASSERT_TRUE(info.timecode());
        // The semicolon before the frames marks drop-frame counting, set by fields.drop.
        EXPECT_EQ(info.timecode()->timecodeString(), "10:59:58;12");
        ASSERT_TRUE(info.imageDescriptionH());
        EXPECT_EQ(info.imageDescriptionH()->cType, FourCC("hdv2"));
    }
    EXPECT_TRUE(r.video.front().info->isIFrame());
    // The picture still in hand has not been numbered yet, so the counter equals the number
    // delivered.
    EXPECT_EQ(demuxer.frameNumber(), int(r.video.size()));

    // Audio: ffprobe splits PES payloads into MP2 frames; the PES DTS is its first frame's.
    int64_t probedSum = 0, ourSum = 0;
    // Used as a set of the frame times ffprobe found; the stamp of each delivered PES has to be
    // one of them.
    std::map<int64_t, bool> frameTimes;
    for (const auto& a : audio) {
        probedSum += a.size;
        frameTimes[a.pts] = true;
    }
    ASSERT_FALSE(r.audio.empty());
    for (const auto& a : r.audio) {
        ourSum += int64_t(a.size);
        EXPECT_TRUE(frameTimes.count(int64_t(a.dts))) << a.dts;
        EXPECT_EQ(a.size % 1152, 0u); // 384 kb/s at 48 kHz: 1152-byte frames
        EXPECT_EQ(a.asbd.mFormatID, FourCC(".mp2"));
        EXPECT_EQ(a.asbd.mBytesPerPacket, a.size);
        EXPECT_EQ(a.asbd.mFramesPerPacket, 1152u);
        EXPECT_EQ(a.asbd.mChannelsPerFrame, 2u);
        EXPECT_EQ(a.asbd.mSampleRate, 48000.0);
    }
    EXPECT_LT(probedSum - ourSum, 65536); // only the last PES is missing
    // One second at 384 kbit/s is about 48000 bytes, less than the bound above, so this is the
    // check that demands real output.
    EXPECT_GT(ourSum, probedSum / 2);
    EXPECT_EQ(r.videoResets + r.audioResets + r.streamResets, 0);
}

TEST(TsDemuxer, VideoWaitsForAnIFrameAfterHdv1MetadataButFramesAreCounted)
{
    QTemporaryDir dir;
    const auto plain = readPackets(makeStream(dir, {"-flags", "+ilme+ildct"}, "1440x1080", "25"));
    // Metadata only from the 5th video PES on: the first I-frame after it opens the gate.
    std::vector<Packet> packets;
    int videoStarts = 0;
    uint8_t cc = 0;
    for (const auto& p : plain) {
        const uint16_t pid = uint16_t(((p[1] & 0x1F) << 8) | p[2]);
        // The order of the conditions matters: the counter moves only on a packet that starts a
        // video PES, so the fifth such packet is the first to get a pack in front of it.
        if (pid == 0x100 && (p[1] & 0x40) && ++videoStarts >= 5) {
            packets.push_back(hdv1Packet(cc, 0x00, {hdv1TimecodePack(1, 0, 0, 3, false)}));
            cc = uint8_t((cc + 1) & 15);
        }
        packets.push_back(p);
    }
    KTtsDemuxer demuxer;
    Recorder r;
    demuxer.setDelegate(&r);
    feed(demuxer, packets);
    ASSERT_FALSE(r.video.empty());
    EXPECT_EQ(demuxer.vauxDataReceivedType(), 1);
    EXPECT_TRUE(r.video.front().info->isIFrame());
    // Pictures held back still use up numbers. The first four passed before any metadata, and the
    // fifth lies inside the first GOP, so the first one delivered has a number above 4.
    EXPECT_GT(r.video.front().info->frameNumber(), 4u); // the next GOP after the metadata
    EXPECT_EQ(r.video.front().info->codec(), FourCC("hdv3"));
    EXPECT_EQ(r.video.front().info->timecode()->timecodeString(), "01:00:00:03");
    EXPECT_EQ(r.video.front().info->timecode()->framerate(), 6);
    // Number of the first picture plus pictures delivered equals pictures counted, so none is lost
    // once the gate has opened.
    EXPECT_EQ(size_t(demuxer.frameNumber()), r.video.front().info->frameNumber() + r.video.size());
}

TEST(TsDemuxer, NothingButTablesAndPacksIsReadUntilTheProgramTablesArrive)
{
    QTemporaryDir dir;
    const auto plain = readPackets(makeStream(dir, {}, "1440x1080", "25"));
    std::vector<Packet> withoutTables;
    for (const auto& p : plain) {
        const uint16_t pid = uint16_t(((p[1] & 0x1F) << 8) | p[2]);
        // Removes the PAT on PID 0 and the PMT on PID 0x1000. The packs can still be spliced in,
        // because that step looks at raw PIDs and not at the tables.
        if (pid != 0 && pid != 0x1000)
            withoutTables.push_back(p);
    }
    KTtsDemuxer demuxer;
    Recorder r;
    demuxer.setDelegate(&r);
    feed(demuxer, spliceBeforeVideoStarts(withoutTables, [](uint8_t cc) { return hdv2Packet(cc, {}); }));
    EXPECT_TRUE(r.video.empty());
    EXPECT_TRUE(r.audio.empty());
    EXPECT_EQ(demuxer.frameNumber(), 0);
    // Both PIDs keep their starting value of 14 as long as no PMT has been read.
    EXPECT_EQ(demuxer.programVideoPid(), 14u);
    EXPECT_EQ(demuxer.programAudioPid(), 14u);
    // One second at 25 pictures gives about 25 packs, so 10 leaves ample room.
    EXPECT_GT(r.taggedPackets, 10); // the HDV2 packs are still passed on
}

// A hand-made program: PAT, PMT (video 0x100, audio 0x101) and HDV2 metadata.
struct HandMade {
    KTtsDemuxer demuxer{KTtsDemuxer(0)};
    Recorder r;
    // Kept between calls, so successive PESs continue the counter of their PID and no accidental
    // gap is reported.
    uint8_t videoCc = 0, audioCc = 0;

    // Leaves the demuxer ready to deliver: the tables name the PIDs and the pack supplies the
    // metadata, without which video is held back.
    HandMade()
    {
        demuxer.setDelegate(&r);
        const auto pat = sectionPacket(0, 0, patSection(1, 0x1000));
        const auto pmt = sectionPacket(0x1000, 0, pmtSection(1, {{0x02, 0x100}, {0x04, 0x101}}));
        demuxer.addPacketToParser(pat.data());
        demuxer.addPacketToParser(pmt.data());
        demuxer.addPacketToParser(hdv2Packet(0, {}).data());
    }
    // Returns the packets without feeding them, so a test can damage them first. The counter
    // advances when they are built, so they have to be added in the order they were made.
    std::vector<Packet> videoPes(int64_t pts, int64_t dts, const QByteArray& es = esFrame({}))
    {
        return packetize(0x100, videoCc, makePes(0xE0, pts, dts, es));
    }
    std::vector<Packet> audioPes(int64_t dts, int size = 1152)
    {
        return packetize(0x101, audioCc, makePes(0xC0, dts, dts, QByteArray(size, char(0x11))));
    }
    void add(const std::vector<Packet>& packets)
    {
        for (const auto& p : packets)
            demuxer.addPacketToParser(p.data());
    }
};

TEST(TsDemuxer, StreamFaultsDropOnlyThePesInHand)
{
    struct Case {
        const char* name;
        // Works on packet 1, the second of the PES: the PES has then begun, and the fault strikes
        // while it is being collected. The default size of 3000 bytes spreads it over many
        // packets.
        std::function<void(std::vector<Packet>&)> damage;
        int pesSize = 3000;
    };
    // The edits touch header bits: 0x80 of byte 1 is the transport error flag, the low four bits
    // of byte 3 the continuity counter, and 0x30 of byte 3 the adaptation field code, where zero
    // is illegal. A field length of 184 starting after byte 4 would end at 5 + 184 = 189, past the
    // 188 bytes of a packet.
    const std::vector<Case> cases = {
        {"transport error", [](auto& p) { p[1][1] |= 0x80; }},
        {"continuity gap", [](auto& p) { p[1][3] = uint8_t((p[1][3] & 0xF0) | ((p[1][3] + 5) & 15)); }},
        {"illegal adaptation field code", [](auto& p) { p[1][3] &= 0xCF; }},
        {"adaptation field longer than the packet", [](auto& p) { p[1][3] |= 0x30; p[1][4] = 184; }},
        {"PES larger than the video buffer", [](auto&) {}, 0x100000 + 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandMade h;
        // Completed by the start of the damaged PES, so it has to come through although the fault
        // follows at once.
        h.add(h.videoPes(0, 0));
        auto damaged = h.videoPes(9000, 9000, esFrame({}) + QByteArray(c.pesSize, 0x22));
        c.damage(damaged);
        h.add(damaged);
        h.add(h.videoPes(18000, 18000));
        h.add(h.videoPes(27000, 27000)); // closes the one before
        // Four PESs went in: 0 and 18000 come out, 9000 is dropped and 27000 is still in hand.
        ASSERT_EQ(h.r.video.size(), 2u);
        EXPECT_EQ(h.r.video[0].info->pts(), 0);
        EXPECT_EQ(h.r.video[1].info->pts(), 18000);
        // Such faults do not count as a reset, so the gate stays open and the next picture is
        // delivered directly.
        EXPECT_EQ(h.r.videoResets, 0);
    }
}

TEST(TsDemuxer, AudioLargerThanItsBufferIsDroppedAndTheNextComesThrough)
{
    HandMade h;
    h.add(h.audioPes(1000));
    // 0x10000 payload bytes do not fit the audio buffer. The stamps advance by 2160, which is one
    // MP2 frame on the 90 kHz clock: 1152 / 48000 * 90000.
    h.add(h.audioPes(3160, 0x10000));
    h.add(h.audioPes(5320));
    h.add(h.audioPes(7480));
    // 3160 was dropped and 7480 waits for a successor, which leaves 1000 and 5320.
    ASSERT_EQ(h.r.audio.size(), 2u);
    EXPECT_EQ(h.r.audio[0].dts, 1000u);
    EXPECT_EQ(h.r.audio[1].dts, 5320u);
}

TEST(TsDemuxer, BadSyncByteIsTheOnlyErrorReported)
{
    KTtsDemuxer demuxer;
    Packet p = makePacket(0x100, 0, true, nullptr, 0);
    // The sync byte of a transport packet is 0x47.
    p[0] = 0x48;
    EXPECT_EQ(demuxer.addPacketToParser(p.data()), KTtsDemuxer::kBadArgument);
}

TEST(TsDemuxer, AudioDtsJumpResetsAudioAndBothResetsCloseTheGate)
{
    HandMade h;
    h.add(h.videoPes(0, 0));
    h.add(h.audioPes(100000));
    h.add(h.audioPes(100000 + 10001)); // a jump: reset, not handed on
    h.add(h.audioPes(100000 + 10001 + 2160));
    h.add(h.audioPes(100000 + 10001 + 4320));
    // Of the four PESs, 110001 fell to the jump and 114321 is in hand. The one at 112161 is only
    // 2160 later, so it is measured from the jump's stamp and accepted.
    ASSERT_EQ(h.r.audio.size(), 2u);
    EXPECT_EQ(h.r.audio[0].dts, 100000u);
    EXPECT_EQ(h.r.audio[1].dts, 100000u + 10001 + 2160);
    EXPECT_EQ(h.r.audioResets, 1);
    EXPECT_EQ(h.r.streamResets, 0);

    // A video PES without time stamps is a video reset; with the audio one, a full reset.
    h.add(packetize(0x100, h.videoCc, makePes(0xE0, 0, 0, esFrame({}), false)));
    // A P-frame on purpose: an I-frame here would open the gate again before its closed state
    // could be checked.
    h.add(h.videoPes(9000, 9000, esFrame({.gop = false, .pictureType = 2})));
    EXPECT_EQ(h.r.videoResets, 1);
    // The audio reset came several packets earlier, so the two need not be adjacent to add up to a
    // full reset.
    EXPECT_EQ(h.r.streamResets, 1);
    EXPECT_FALSE(h.demuxer.foundFirstIFrame());
    h.add(h.videoPes(18000, 18000)); // closes the P-frame: gate still shut
    // Taken after the PES at 18000 has pushed out the P-frame, so a P-frame wrongly let through
    // would already be included and the I-frame is counted alone.
    const size_t before = h.r.video.size();
    h.add(h.videoPes(27000, 27000)); // closes the I-frame at 18000: open again
    ASSERT_EQ(h.r.video.size(), before + 1);
    EXPECT_EQ(h.r.video.back().info->pts(), 18000);
}

TEST(TsDemuxer, PesHeaderTooShortForItsStampsIsAResetNotARead)
{
    HandMade h;
    QByteArray pes = makePes(0xE0, 9000, 3000, esFrame({}));
    // Byte 8 of a PES is the length of its optional header, which starts at byte 9.
    pes[8] = 4; // the flags announce PTS and DTS (10 bytes), the header claims 4
    h.add(packetize(0x100, h.videoCc, pes));
    QByteArray past = makePes(0xE0, 9000, 9000, QByteArray());
    // 9 + 200 = 209, while a packet carries at most 184 bytes of payload. The cast keeps the bit
    // pattern where char is signed.
    past[8] = char(200); // the header would end past the packet
    h.add(packetize(0x100, h.videoCc, past));
    h.add(h.videoPes(0, 0));
    EXPECT_EQ(h.r.videoResets, 2);
    // The valid PES at 0 is still in hand, so neither broken one may have produced a picture.
    EXPECT_TRUE(h.r.video.empty());
}

TEST(TsDemuxer, FrameDescriptionFollowsSizeRateAndPullDown)
{
    struct Case {
        const char* name;
        EsFrame es;
        int hdv; // 1: HDV1 pull-down pack, 2: HDV2 pack with sourceFrameRate below
        uint8_t sourceFrameRate;
        uint32_t codec;
        int32_t timeScale;
        int64_t duration;
        int interlacing;
    };
    // The picture rate is timeScale / duration, as in 5994 / 100 = 59.94. Repeated fields halve a
    // 720p rate, so 50 becomes 2500 / 100 = 25, and with the pull-down pack 59.94 becomes 23976 /
    // 1000. A codec of 0 means that the combination has none, yet the picture is still delivered.
    const std::vector<Case> cases = {
        {"1080i 29.97 shot at 23.976", {.rateCode = 4}, 2, 1, FourCC("hdv6"), 23976, 1000, 0},
        {"1080i 29.97", {.rateCode = 4}, 2, 4, FourCC("hdv2"), 30000, 1001, 0},
        {"1080i 25", {.rateCode = 3}, 2, 3, FourCC("hdv3"), 2500, 100, 0},
        {"1080p 25", {.rateCode = 3, .progressiveFrame = true}, 2, 3, FourCC("hdv7"), 2500, 100, 3},
        {"1080p 29.97 by sequence", {.rateCode = 4, .progressiveSequence = true}, 2, 4, FourCC("hdv8"), 30000, 1001, 3},
        {"1080p 50 has no codec", {.rateCode = 6, .progressiveFrame = true}, 2, 6, 0, 5000, 100, 3},
        {"720p 59.94 with repeated fields", {.width = 1280, .height = 720, .rateCode = 7, .repeatFirstField = true, .progressiveFrame = true}, 2, 7, FourCC("hdv1"), 30000, 1001, 3},
        {"720p 59.94 with repeated fields and pull-down", {.width = 1280, .height = 720, .rateCode = 7, .repeatFirstField = true, .progressiveFrame = true}, 1, 0, FourCC("hdv4"), 23976, 1000, 3},
        {"720p 50 with repeated fields", {.width = 1280, .height = 720, .rateCode = 6, .repeatFirstField = true, .progressiveFrame = true}, 2, 6, FourCC("hdv5"), 2500, 100, 3},
        {"720p 59.94", {.width = 1280, .height = 720, .rateCode = 7, .progressiveFrame = true}, 2, 7, FourCC("hdv9"), 5994, 100, 3},
        {"other heights get no codec", {.width = 720, .height = 576, .rateCode = 3}, 2, 3, 0, 2500, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KTtsDemuxer demuxer;
        Recorder r;
        demuxer.setDelegate(&r);
        uint8_t pcc = 0, vcc = 0;
        demuxer.addPacketToParser(sectionPacket(0, 0, patSection(1, 0x1000)).data());
        demuxer.addPacketToParser(sectionPacket(0x1000, 0, pmtSection(1, {{0x02, 0x100}})).data());
        // The 0x40 flag announces 2:3 pull-down, and no timecode pack follows it.
        if (c.hdv == 1)
            demuxer.addPacketToParser(hdv1Packet(pcc, 0x40, {}).data());
        else
            demuxer.addPacketToParser(hdv2Packet(pcc, Hdv2Fields{.sourceFrameRate = c.sourceFrameRate, .trailing = {}}).data());
        feed(demuxer, packetize(0x100, vcc, makePes(0xE0, 3003, 0, esFrame(c.es))));
        // This picture has no sequence header of its own, yet the loop below expects the size,
        // rate, scan and codec of the one before, so those must carry over.
        feed(demuxer, packetize(0x100, vcc, makePes(0xE0, 6006, 3003, esFrame({.sequence = false, .gop = false, .pictureType = 3}))));
        // Only closes the second picture and is itself never delivered.
        feed(demuxer, packetize(0x100, vcc, makePes(0xE0, 9009, 9009, esFrame({}))));
        ASSERT_EQ(r.video.size(), 2u);
        for (const auto& v : r.video) {
            const auto& info = *v.info;
            EXPECT_EQ(info.codec(), c.codec);
            EXPECT_EQ(info.timeScale(), c.timeScale);
            EXPECT_EQ(info.frameDuration(), c.duration);
            EXPECT_EQ(info.interlacingStyle(), c.interlacing);
            EXPECT_EQ(info.width(), c.es.width);
            EXPECT_EQ(info.displayWidth(), c.es.width == 1440 ? 1920 : c.es.width);
        }
        EXPECT_EQ(r.video[0].info->sampleFlags(), 0x10001u);
        EXPECT_EQ(r.video[1].info->sampleFlags(), 0x8000001u);
        EXPECT_EQ(r.video[0].info->displayOffsetTime(), 2 * c.duration); // PTS != DTS
    }
}

TEST(TsDemuxer, ProgramTablesNeedTheirCrcAndMayComeInPieces)
{
    using mpegts::TsProgramTables;
    TsProgramTables tables;
    QByteArray badPat = patSection(1, 0x1000);
    // Changed after the CRC was computed, so the section no longer matches it and must be ignored.
    badPat[9] = char(badPat[9] ^ 1);
    tables.extractTableDataFromPacket(sectionPacket(0, 0, badPat).data());
    EXPECT_FALSE(tables.hasPmtPid());
    tables.extractTableDataFromPacket(sectionPacket(0, 1, patSection(1, 0x1000)).data());
    ASSERT_EQ(tables.pmtPid(), 0x1000u);

    // A PMT with enough streams to need a second packet; video and audio are listed last.
    QList<EsEntry> streams;
    // An entry takes at least 5 bytes, so 42 of them need 210, more than the 184 bytes of payload
    // in a packet. Types and PIDs of the first 40 must not be taken for video or audio.
    for (int i = 0; i < 40; ++i)
        streams.append({0x06, uint16_t(0x200 + i)});
    streams.append({0x02, 0x300});
    streams.append({0x03, 0x301});
    // The leading zero is the pointer field: the section starts right after it.
    const QByteArray section = QByteArray(1, 0) + pmtSection(1, streams);
    ASSERT_GT(section.size(), 184);
    const auto* bytes = reinterpret_cast<const uint8_t*>(section.constData());
    tables.extractTableDataFromPacket(makePacket(0x1000, 0, true, bytes, 184).data());
    // The CRC stands at the end of a section, so nothing may be used after the first piece.
    EXPECT_EQ(tables.videoPid(), TsProgramTables::kUnknownPid);
    // Continues with the next counter value and without the start flag, which would announce a new
    // section.
    tables.extractTableDataFromPacket(makePacket(0x1000, 1, false, bytes + 184, size_t(section.size() - 184)).data());
    EXPECT_EQ(tables.videoPid(), 0x300u);
    EXPECT_EQ(tables.audioPid(), 0x301u);

    // Another program's PMT changes nothing.
    tables.extractTableDataFromPacket(sectionPacket(0x1000, 2, pmtSection(2, {{0x02, 0x400}})).data());
    EXPECT_EQ(tables.videoPid(), 0x300u);
}

TEST(HdvPacks, Hdv2NeedsItsFixedBytesAndStepsThroughDescriptorsInBounds)
{
    mpegts::Hdv2VideoFramePack pack;
    Packet p = hdv2Packet(0, {});
    // Parsing starts after the 4-byte packet header. 65 bytes are the least accepted; the
    // descriptors behind them are optional.
    EXPECT_FALSE(mpegts::parseHdv2VAux(p.data() + 4, 64, pack));
    EXPECT_TRUE(mpegts::parseHdv2VAux(p.data() + 4, 65, pack));
    EXPECT_FALSE(pack.hasMakerCodeAndImagingFrameRate);

    // A pack, a skipped descriptor, then the maker descriptor.
    Hdv2Fields fields;
    fields.trailing = QByteArray::fromHex("1011121314" "4102AABB" "480AF0" "2A" "000000" "F1" "1E" "000000");
    p = hdv2Packet(0, fields);
    ASSERT_TRUE(mpegts::parseHdv2VAux(p.data() + 4, 184, pack));
    EXPECT_TRUE(pack.hasMakerCodeAndImagingFrameRate);
    // These values stand in the last descriptor, so they are found only if the lengths before it
    // were stepped over correctly.
    EXPECT_EQ(pack.makerCode, 0x2A);
    EXPECT_EQ(pack.imagingFrameRate, 0x1E);
    EXPECT_EQ(pack.tc_hours, 1);
    EXPECT_EQ(pack.tc_frames, 4);

    // Descriptor lengths that run past the end, and a maker descriptor cut short: no read outside.
    for (const char* tail : {"7FFF", "48FF", "480AF02A000000", "3F"}) {
        // The buffer is exactly as long as its content, so a memory checker would notice a read
        // beyond it.
        std::vector<uint8_t> bytes(65, 0);
        const QByteArray t = QByteArray::fromHex(tail);
        bytes.insert(bytes.end(), t.begin(), t.end());
        EXPECT_TRUE(mpegts::parseHdv2VAux(bytes.data(), bytes.size(), pack));
        // The same pack was filled with the flag set just above, so this also shows that each
        // parse clears it. A broken tail costs the maker data but not the pack, which still
        // parses.
        EXPECT_FALSE(pack.hasMakerCodeAndImagingFrameRate);
    }
}

TEST(HdvPacks, Hdv1ReadsOnlyWholePacksOfTheBytesPresent)
{
    mpegts::Hdv1PackData pack;
    // The tag DVPK, a flag byte with the pull-down bit, a complete timecode pack, and one byte
    // that begins another.
    const QByteArray bytes = QByteArray("DVPK") + char(0x40) + hdv1TimecodePack(23, 59, 59, 29, true) +
                             QByteArray::fromHex("92");
    ASSERT_TRUE(mpegts::parseHdv1Pack(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), pack));
    EXPECT_TRUE(pack.has_2_3_pullDown);
    EXPECT_TRUE(pack.hasTitleTimeCodePack);
    EXPECT_EQ(pack.ttcHours, 23);
    EXPECT_EQ(pack.ttcMinutes, 59);
    EXPECT_EQ(pack.ttcFrames, 29);
    EXPECT_TRUE(pack.s1);
    EXPECT_FALSE(pack.hasRecDatePack); // its one byte is not a whole pack

    const QByteArray fresh = QByteArray("DVPK") + char(0);
    // Reuses the pack filled above, so a flag left over from the first parse would show.
    ASSERT_TRUE(mpegts::parseHdv1Pack(reinterpret_cast<const uint8_t*>(fresh.constData()), size_t(fresh.size()), pack));
    EXPECT_FALSE(pack.hasTitleTimeCodePack); // has-flags clear at each new pack data
    EXPECT_FALSE(mpegts::parseHdv1Pack(reinterpret_cast<const uint8_t*>("DVPX0"), 5, pack));
}

TEST(Mp2FrameHeader, LengthsOfLayerTwoFramesAndRefusals)
{
    struct Row {
        std::array<uint8_t, 4> header;
        size_t available;
        // Zero means the header is refused.
        size_t length;
    };
    // A Layer II frame holds 1152 samples, so its length is 144 * bit rate / sample rate, rounded
    // down, plus the padding byte. 144 * 384000 / 48000 = 1152; 144 * 128000 / 44100 = 417.96
    // gives 417, or 418 with padding; 144 * 160000 / 24000 = 960.
    const std::vector<Row> rows = {
        {{0xFF, 0xFD, 0xE4, 0x44}, 4, 1152},  // MPEG-1, 48 kHz, 384 kbit/s: HDV
        {{0xFF, 0xFC, 0xE4, 0x44}, 4, 1152},  // with a CRC
        {{0xFF, 0xFD, 0xC4, 0x44}, 4, 768},   // 256 kbit/s
        {{0xFF, 0xFD, 0x80, 0x44}, 4, 417},   // 44.1 kHz, 128 kbit/s
        {{0xFF, 0xFD, 0x82, 0x44}, 4, 418},   // the same with its padding byte
        {{0xFF, 0xF5, 0xE4, 0x44}, 4, 960},   // MPEG-2, 24 kHz, 160 kbit/s
        {{0xFF, 0xE5, 0x14, 0x44}, 4, 96},    // MPEG-2.5, 12 kHz, 8 kbit/s
        {{0xFF, 0xFB, 0xE4, 0x44}, 4, 0},     // Layer III
        {{0xFF, 0xED, 0xE4, 0x44}, 4, 0},     // reserved version
        {{0xFF, 0xFD, 0x04, 0x44}, 4, 0},     // free format
        {{0xFF, 0xFD, 0xF4, 0x44}, 4, 0},     // forbidden bit rate
        {{0xFF, 0xFD, 0xEC, 0x44}, 4, 0},     // reserved sample rate
        {{0xFF, 0x1D, 0xE4, 0x44}, 4, 0},     // no sync word
        {{0x00, 0x00, 0xE4, 0x44}, 4, 0},
        {{0xFF, 0xFD, 0xE4, 0x44}, 3, 0},     // cut short
    };
    // The streamed bytes name the failing row, since the table has no titles. The last row repeats
    // a valid header with 3 bytes available, which must not be enough.
    for (const auto& row : rows)
        EXPECT_EQ(mp2::layer2FrameLength(row.header.data(), row.available), row.length)
            << std::hex << int(row.header[1]) << ' ' << int(row.header[2]) << ' ' << std::dec << row.available;
}

} // namespace
