// The video, sound and timecode sample-description entries.

#include "MovieTestSupport.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "recording/movie/KTAtomMovieTrack.h"
#include "recording/movie/SoundDescriptionBuilder.h"
#include "recording/movie/stsdAtom.h"
#include "recording/movie/tmcdDataDescription.h"
#include "recording/movie/videDataDescription.h"

#include <gtest/gtest.h>

using namespace movietest;

namespace {

// Builds video, sound and timecode sample-description entries, serialises them and compares the
// bytes with hand-written hex, so a field that moves by one byte is noticed. Video cases start
// from a frame description made by this helper, which videDataDescription turns into an entry.
// Sound cases go from a stream format through SoundDescriptionCreate, or fill a SoundDescription
// directly, and then pass through stsdAtom. Timecode cases hand a timecode straight to
// tmcdDataDescription. Video offsets such as 44 and 82 count from the entry's first byte, its size
// field.
std::shared_ptr<KTMFVideoDescription> frame(uint32_t codec, int width, int height, int interlacing, int colorSpace)
{
    auto description = std::make_shared<KTMFVideoDescription>();
    description->setCodec(codec);
    description->setWidth(width);
    description->setHeight(height);
    description->setInterlacingStyle(interlacing);
    description->setColorSpace(colorSpace);
    return description;
}

// The extension atoms after the 86-byte image description, as "type size" and their bytes.
QByteArray extensions(const QByteArray& entry)
{
    return entry.mid(86);
}

} // namespace

TEST(VideoEntry, UncompressedHDProgressive)
{
    const auto description = frame(FourCC("2vuy"), 1920, 1080, KTMFVideoDescription::Progressive,
                                   KTMFVideoDescription::ColorSpaceRec709);
    videDataDescription entry(*description);
    const QByteArray bytes = entry.writeToOpaqueData();
    // 134 is the 86-byte image description, then pasp 16, fiel 10 and colr 18, then four zero
    // bytes that end the extension list.
    ASSERT_EQ(bytes.size(), 134);
    EXPECT_EQ(entry.size(), 134u);
    EXPECT_EQ(hex(bytes.left(44)), hex(movietest::bytes("00000086 '2vuy' 000000000000 0001 0001 0001 'appl' 00000200 "
                                                       "00000200 0780 0438 00480000 00480000")));
    // 1920 x 1080 pixels at two bytes each.
    EXPECT_EQ(be32(bytes, 44), 4147200u); // data size
    // Offset 82 comes right after the 32-byte compressor name: a depth of 24, then -1 for no
    // colour table.
    EXPECT_EQ(hex(bytes.mid(82, 4)), "00 18 ff ff");
    EXPECT_EQ(hex(extensions(bytes)), hex(movietest::bytes("00000010 'pasp' 00000001 00000001 0000000A 'fiel' 0100 "
                                                           "00000012 'colr' 'nclc' 0001 0001 0001 00000000")));
    const auto stsd = stsdAtom::initWithVideoFrameInfo(*description);
    // The atom puts 16 bytes ahead of the entry (size, type, version with flags, entry count), so
    // 134 becomes 150, which is hex 96.
    EXPECT_EQ(stsd->computeTotalSize(), 150u);
    EXPECT_EQ(hex(serialised(stsd).left(16)), hex(movietest::bytes("00000096 'stsd' 00000000 00000001")));
}

TEST(VideoEntry, FieldOrderAndGuessedColour)
{
    struct Case {
        int interlacing;
        int colorSpace;
        int height;
        QString fielAndColr;
    };
    // A colour space of 0 is untagged, and then the row count decides: 486 gives 6, 1, 6 and 1080
    // gives 1, 1, 1. The third row shows that an explicit tag beats the height. The width stays at
    // 720 throughout, so it cannot be what decides.
    const std::vector<Case> cases = {
        {KTMFVideoDescription::LowerFieldFirst, 0, 486, "0000000A 'fiel' 020E 00000012 'colr' 'nclc' 0006 0001 0006"},
        {KTMFVideoDescription::UpperFieldFirst, 0, 1080, "0000000A 'fiel' 0209 00000012 'colr' 'nclc' 0001 0001 0001"},
        {KTMFVideoDescription::Progressive, KTMFVideoDescription::ColorSpaceRec601, 1080,
         "0000000A 'fiel' 0100 00000012 'colr' 'nclc' 0006 0001 0006"},
        // Untagged up to 600 rows is read as Rec. 601, so the movie says so too.
        {KTMFVideoDescription::Progressive, 0, 600, "0000000A 'fiel' 0100 00000012 'colr' 'nclc' 0006 0001 0006"},
        {KTMFVideoDescription::Progressive, 0, 601, "0000000A 'fiel' 0100 00000012 'colr' 'nclc' 0001 0001 0001"},
    };
    for (const auto& c : cases) {
        const auto description = frame(FourCC("v210"), 720, c.height, c.interlacing, c.colorSpace);
        const QByteArray bytes = videDataDescription(*description).writeToOpaqueData();
        // Skips the 86-byte description and the 16 bytes of pasp; fiel (10) and colr (18) make up
        // the 28 compared.
        EXPECT_EQ(hex(bytes.mid(86 + 16, 28)), hex(movietest::bytes(c.fielAndColr))) << c.height;
        EXPECT_EQ(be32(bytes, 44), 0u) << "data size is only for 2vuy";
    }
}

TEST(VideoEntry, LongCompressorNameIsCutToThirtyOne)
{
    videDataDescription entry;
    entry.dataFormat = FourCC("apcn");
    // The name field has one length byte and 31 bytes of text. Uncut, 40 characters would run into
    // the depth at offset 82, which is why that is checked as well.
    entry.compressorName = QString(40, 'n');
    const QByteArray bytes = entry.writeToOpaqueData();
    EXPECT_EQ(uint8_t(bytes[50]), 31);
    EXPECT_EQ(bytes.mid(51, 31), QByteArray(31, 'n'));
    EXPECT_EQ(hex(bytes.mid(82, 4)), "00 18 ff ff");
}

TEST(VideoEntry, DNxHDGetsTheAvidAtoms)
{
    const auto description = frame(FourCC("dnxH"), 1920, 1080, KTMFVideoDescription::UpperFieldFirst,
                                   KTMFVideoDescription::ColorSpaceRec709);
    description->setExtraData(QVariantMap{{"AVIDid", 1242}});
    const QByteArray bytes = videDataDescription(*description).writeToOpaqueData();
    // The Avid atoms add 24 for ACLR, 24 for APRG and 120 for ARES, 168 in all.
    ASSERT_EQ(bytes.size(), 134 + 168);
    EXPECT_EQ(bytes.mid(4, 4), "AVdn");
    EXPECT_EQ(bytes.mid(20, 4), "AVID");
    // 130 is 86 plus the 44 bytes of pasp, fiel and colr. The Avid atoms follow these, and the
    // closing zero word moves to 298.
    const QByteArray avid = bytes.mid(130, 168);
    EXPECT_EQ(hex(avid.left(48)), hex(movietest::bytes("00000018 'ACLR' 'ACLR' '0001' 00000001 00000000 "
                                                      "00000018 'APRG' 'APRG' '0001' 00000002 00000000")));
    // 4DA is the id 1242 from the extra data, 780 is the width 1920, and 21C is 540, half of the
    // 1080 rows. These 40 bytes and the 80 zeros after them fill the 120-byte atom.
    EXPECT_EQ(hex(avid.mid(48, 40)), hex(movietest::bytes("00000078 'ARES' 'ARES' '0001' 000004DA 00000780 0000021C "
                                                         "00000002 00000000 00000004")));
    EXPECT_EQ(avid.mid(88), QByteArray(80, '\0'));
    EXPECT_EQ(be32(bytes, 298), 0u);
}

TEST(VideoEntry, AvcConfigurationComesFromTheParameterSets)
{
    // Main profile (77), constraint flags 0x40, level 3.1.
    QByteArray sps = movietest::bytes("67 4D 40 1F") + QByteArray(16, '\x11');
    const QByteArray pps = movietest::bytes("68 EE 3C 80");
    const auto description = frame(FourCC("avc1"), 1280, 720, KTMFVideoDescription::Progressive,
                                   KTMFVideoDescription::ColorSpaceRec709);
    description->setSPSArray({sps});
    description->setPPSArray({pps});
    const QByteArray bytes = videDataDescription(*description).writeToOpaqueData();
    // The type follows a four-byte size, hence the step back. If the atom is absent, indexOf gives
    // -1, the result is -5 and the assertion ends the test before any offset is used.
    const qsizetype avcC = bytes.indexOf("avcC") - 4;
    ASSERT_GT(avcC, 0);
    // The 35 are six fixed bytes, 2 + 20 for the sequence set, one count byte and 2 + 4 for the
    // picture set.
    EXPECT_EQ(be32(bytes, avcC), 8u + 35u);
    // 4D 40 1F is copied from the sequence set, just after its header byte. FF is six set bits
    // plus 3, meaning four-byte unit lengths; E1 is three set bits plus a count of one.
    EXPECT_EQ(hex(bytes.mid(avcC + 8, 9)), hex(movietest::bytes("01 4D 40 1F FF E1 0014 67")));
    EXPECT_EQ(hex(bytes.mid(avcC + 8 + 28, 7)), hex(movietest::bytes("01 0004 68EE3C80")));

    // Two sequence sets: the count says two, and both follow.
    description->setSPSArray({sps, sps});
    const QByteArray twoSets = videDataDescription(*description).writeToOpaqueData();
    const qsizetype second = twoSets.indexOf("avcC") - 4;
    // The second set costs its two-byte length and 20 bytes. The count byte sits at 8 + 5 from the
    // start of the atom.
    EXPECT_EQ(be32(twoSets, second), 8u + 35u + 22u);
    EXPECT_EQ(uint8_t(twoSets[second + 13]), 0xE2);
}

TEST(SoundEntry, TwentyFourBitStereoIsVersionOneWithWaveAndChan)
{
    const AudioStreamBasicDescription format = packedIntegerPCMFormat(48000, 2, 24);
    const auto handle = SoundDescriptionCreate(format, kAudioChannelLayoutTag_Stereo);
    ASSERT_TRUE(handle);
    const auto stsd = stsdAtom::initWithSoundDescriptionHandle(*handle);
    ASSERT_TRUE(stsd);
    const QByteArray entry = stsd->opaqueData();
    // 52 bytes of version 1 structure, 38 of wave and 44 of chan make 134. BB80 in the upper half
    // of the rate is 48000. The four words after it are 1 frame a packet, 3 bytes for one
    // channel's packet, 6 for a frame of both channels and 3 a sample.
    EXPECT_EQ(hex(entry), hex(movietest::bytes(
                              "00000086 'in24' 000000000000 0001 0001 0000 00000000 0002 0018 0000 0000 BB800000 "
                              "00000001 00000003 00000006 00000003 "
                              "00000026 'wave' 0000000C 'frma' 'in24' 0000000A 'enda' 0001 00000008 00000000 "
                              "0000002C 'chan' 00000000 00650002 00000000 00000000 "
                              "0000000000000000000000000000000000000000")));
}

TEST(SoundEntry, VersionOneWithoutExtensionsAndVersionTwoWithChannelDescriptions)
{
    SoundDescription plain;
    plain.version = 1;
    plain.dataFormat = FourCC("sowt");
    plain.numChannels = 2;
    plain.sampleSize = 16;
    // The rate is 16.16 fixed point, and 44100 shifted by 16 no longer fits a signed 32-bit int,
    // so the u is needed.
    plain.sampleRate = 44100u << 16;
    plain.descSize = 52;
    EXPECT_EQ(stsdAtom::initWithSoundDescriptionHandle(plain)->opaqueData().size(), 52);

    SoundDescription v2;
    v2.version = 2;
    v2.dataFormat = FourCC("lpcm");
    v2.sizeOfStructOnly = 72;
    v2.audioSampleRate = 96000.0;
    v2.numAudioChannels = 2;
    v2.constBitsPerChannel = 32;
    v2.formatSpecificFlags = 1;
    v2.constBytesPerAudioPacket = 8;
    v2.constLPCMFramesPerAudioPacket = 1;
    // Hex 40 is 64: a 24-byte head and two channel descriptions of 20 bytes each.
    v2.extensions = movietest::bytes("00000040 'chan' 00000000 00000000 00000000 00000002 "
                                     "00000001 00000000 00000000 00000000 00000000 "
                                     "00000002 00000000 00000000 00000000 00000000");
    v2.descSize = 72 + 64;
    const QByteArray entry = stsdAtom::initWithSoundDescriptionHandle(v2)->opaqueData();
    ASSERT_EQ(entry.size(), 136);
    // These are bytes 16 to 71 of the 72-byte structure. The test never sets 0003, 0010, FFFE and
    // 00010000: version 2 keeps constants in the old fields and the real values further on, such
    // as 96000 as a big-endian double.
    EXPECT_EQ(hex(entry.mid(16, 56)), hex(movietest::bytes("0002 0000 00000000 0003 0010 FFFE 0000 00010000 00000048 "
                                                          "40F7700000000000 00000002 7F000000 00000020 00000001 "
                                                          "00000008 00000001")));
    EXPECT_EQ(entry.mid(72), v2.extensions);

    SoundDescription v0;
    EXPECT_EQ(stsdAtom::initWithSoundDescriptionHandle(v0), nullptr);
}

TEST(SoundEntry, BuilderPicksTheLowestVersionThatFits)
{
    struct Case {
        uint32_t flags;
        uint32_t bits;
        uint32_t channels;
        double rate;
        int version;
        uint32_t format;
    };
    // Six channels take version 2, and so does 96000, because a 16.16 rate has to stay below
    // 65536. In version 1 the format code carries sample type and byte order; both version 2 rows
    // use lpcm.
    const std::vector<Case> cases = {
        {kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 16, 2, 48000, 1, FourCC("sowt")},
        {kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian, 16, 1, 48000, 1, FourCC("twos")},
        {kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 32, 2, 44100, 1, FourCC("fl32")},
        {kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 24, 6, 48000, 2, FourCC("lpcm")},
        {kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 24, 2, 96000, 2, FourCC("lpcm")},
    };
    for (const auto& c : cases) {
        AudioStreamBasicDescription format;
        format.mSampleRate = c.rate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = c.flags;
        format.mBitsPerChannel = c.bits;
        format.mChannelsPerFrame = c.channels;
        // Samples are interleaved: 24 bits and 6 channels give 3 x 6 = 18 bytes a frame, and one
        // frame makes a packet.
        format.mBytesPerPacket = format.mBytesPerFrame = c.bits / 8 * c.channels;
        format.mFramesPerPacket = 1;
        const auto handle = SoundDescriptionCreate(format, channelLayoutTagForChannelCount(c.channels));
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->version, c.version);
        EXPECT_EQ(handle->dataFormat, c.format);
    }
    AudioStreamBasicDescription mpeg;
    mpeg.mFormatID = kAudioFormatMPEGLayer2;
    mpeg.mSampleRate = 48000;
    mpeg.mChannelsPerFrame = 2;
    EXPECT_FALSE(SoundDescriptionCreate(mpeg, kAudioChannelLayoutTag_Stereo));
}

TEST(TimecodeEntry, RateCodesFlagsAndName)
{
    auto timecode = KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 5);
    timecode->setSourceName(QString("TAPE 00001"));
    const QByteArray entry = tmcdDataDescription(*timecode).writeToOpaqueData();
    // 34 fixed bytes and a 22-byte name atom (8 of header, 2 for the length, 2 for the language,
    // 10 characters) make 56, hex 38. The flags are 5 here and 4 in the 24-frame case below; the
    // difference is the drop-frame bit.
    EXPECT_EQ(hex(entry), hex(movietest::bytes("00000038 'tmcd' 000000000000 0001 00000000 00000005 00007530 000003E9 "
                                               "1E 00 00000016 'name' 000A 0000") +
                              QByteArray("TAPE 00001")));

    // 23.976 is counted without dropping frames: no drop flag at 24 frames.
    auto film = KTMFTimeCodeDescription::timecodeWithHours(0, 0, 0, 0, 8);
    const QByteArray filmEntry = tmcdDataDescription(*film).writeToOpaqueData();
    EXPECT_EQ(hex(filmEntry.mid(20, 13)), hex(movietest::bytes("00000004 00005DC0 000003E9 18")));
    // 34 fixed bytes plus 12, the size of a name atom without text.
    EXPECT_EQ(filmEntry.size(), 46);
    // Flagged drop frame by hand, it still counts straight, and the track's sample says the same.
    auto flaggedFilm = KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 8);
    flaggedFilm->setDropframe(true);
    EXPECT_EQ(tmcdDataDescription(*flaggedFilm).tcFlags & tmcdDataDescription::DropFrame, 0);
    // One hour is 3600 x 24 = 86400 frames. A dropping count would come out lower and contradict
    // the cleared flag.
    EXPECT_EQ(KTAtomMovieTimecodeTrack::sampleValue(*flaggedFilm), 86400u);

    // Rate code 42 gives the same 30000/1001 and 30 frames as code 5 above, so an unrecognised
    // code falls back to that rate.
    auto unknown = KTMFTimeCodeDescription::timecodeWithHours(0, 0, 0, 0, 42);
    EXPECT_EQ(hex(tmcdDataDescription(*unknown).writeToOpaqueData().mid(24, 9)), hex(movietest::bytes("00007530 000003E9 1E")));
}
