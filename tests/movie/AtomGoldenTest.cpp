// Every atom kind serialises to its exact bytes.

#include "MovieTestSupport.h"

#include "foundation/FourCC.h"
#include "recording/movie/MediaInfoAtoms.h"
#include "recording/movie/MovieHeaderAtoms.h"
#include "recording/movie/SampleTableAtoms.h"
#include "recording/movie/UserDataAtoms.h"

#include <gtest/gtest.h>

using namespace movietest;

namespace {

const QString Identity = "00010000 00000000 00000000 00000000 00010000 00000000 00000000 00000000 40000000";

// expected mixes hex digits with quoted four-character codes, and bytes() turns both into raw
// bytes. make is a function, so an atom is built when the loop reaches its case.
struct GoldenCase {
    const char* name;
    std::function<AtomPtr()> make;
    QString expected;
};


// Each offset becomes one chunk holding one sample, numbered from 0, so {2, 2, 0, 0, 1} gives five
// chunks for the ctts case to fold into three runs: 2 twice, 0 twice and 1 once.
std::vector<KTAtomSampleChunk> chunksWithOffsets(std::initializer_list<int64_t> offsets, uint64_t duration = 0)
{
    std::vector<KTAtomSampleChunk> chunks;
    uint64_t sample = 0;
    for (int64_t offset : offsets) {
        KTAtomSampleChunk chunk;
        chunk.sampleStart = chunk.sampleEnd = sample++;
        // The offset is signed. In the cslg case {-1, 0, 2} the least offset is written as
        // FFFFFFFF and the shift that lifts it to zero as 1; with {1, 2} there is nothing to lift
        // and both fields stay 0.
        chunk.displayOffset = offset;
        chunk.sampleDisplayDuration = duration;
        chunks.push_back(chunk);
    }
    return chunks;
}

} // namespace

TEST(AtomGolden, EveryKindWritesItsExactBytes)
{
    // The first word of an expected string is the atom's whole size, header included. A handler
    // name follows a length byte: 19 hex is 25 for the video handler, and 32 bytes of fields + 1 +
    // 25 make the 58 in that case's name.
    const std::vector<GoldenCase> cases = {
        {"mvhd before any setter",
         [] { return std::make_shared<mvhdAtom>(); },
         "0000006C 'mvhd' 00000000 00000000 00000000 00000000 00000000 00010000 0100 0000 00000000 00000000 " +
             Identity + " 00000000 00000000 00000000 00000000 00000000 00000000 00000001"},
        {"mvhd as the writer sets it",
         [] {
             auto atom = std::make_shared<mvhdAtom>();
             atom->setTimeScale(600);
             atom->setDuration(1200);
             atom->setNextTrackID(3);
             return atom;
         },
         "0000006C 'mvhd' 00000000 00000000 00000000 00000258 000004B0 00010000 0100 0000 00000000 00000000 " +
             Identity + " 00000000 00000000 00000000 00000000 00000000 00000000 00000003"},
        {"tkhd 1920x1080",
         [] {
             // Sizes are written as 16.16 fixed point: 1920 x 65536 is 07800000. The case after
             // this one passes 32768, one more than the signed form can hold, and expects the
             // largest value 7FFFFFFF instead of a wrapped negative.
             auto atom = std::make_shared<tkhdAtom>(1, 1920.0f, 1080.0f);
             atom->setDuration(1200);
             return atom;
         },
         "0000005C 'tkhd' 0000000F 00000000 00000000 00000001 00000000 000004B0 00000000 00000000 0000 0000 0100 0000 " +
             Identity + " 07800000 04380000"},
        {"tkhd width past 16.16",
         [] { return std::make_shared<tkhdAtom>(2, 32768.0f, 0.0f); },
         "0000005C 'tkhd' 0000000F 00000000 00000000 00000002 00000000 00000000 00000000 00000000 0000 0000 0100 0000 " +
             Identity + " 7FFFFFFF 00000000"},
        {"mdhd",
         [] {
             auto atom = std::make_shared<mdhdAtom>(30000);
             atom->setDuration(3003);
             return atom;
         },
         "00000020 'mdhd' 00000000 00000000 00000000 00007530 00000BBB 0000 0000"},
        {"hdlr video media handler (58)",
         [] { return std::make_shared<hdlrAtom>(FourCC("mhlr"), FourCC("vide")); },
         "0000003A 'hdlr' 00000000 'mhlr' 'vide' 'appl' 00000000 00000000 19" +
             QString::fromLatin1(QByteArray("Apple Video Media Handler").toHex())},
        {"hdlr timecode media handler (45)",
         [] { return std::make_shared<hdlrAtom>(FourCC("mhlr"), FourCC("tmcd")); },
         "0000002D 'hdlr' 00000000 'mhlr' 'tmcd' 'appl' 00000000 00000000 0C" +
             QString::fromLatin1(QByteArray("Misc Handler").toHex())},
        {"hdlr data handler (57)",
         [] { return std::make_shared<hdlrAtom>(FourCC("dhlr"), FourCC("alis")); },
         "00000039 'hdlr' 00000000 'dhlr' 'alis' 'appl' 00000000 00000000 18" +
             QString::fromLatin1(QByteArray("Apple Alias Data Handler").toHex())},
        {"hdlr metadata handler (34)",
         [] { return std::make_shared<hdlrAtom>(FourCC("mdta"), 0); },
         "00000022 'hdlr' 00000000 00000000 'mdta' 00000000 00000000 00000000 0000"},
        {"elst after alter(1200, 0)",
         [] {
             auto atom = elstAtom::initWithSingleEdit(600);
             // Replaces the initial 600, so 000004B0 in the output shows that the altered duration
             // is the one written.
             atom->alterSingleEditDuration(1200, 0);
             return atom;
         },
         "0000001C 'elst' 00000000 00000001 000004B0 00000000 00010000"},
        {"dref", [] { return std::make_shared<drefAtom>(); }, "0000001C 'dref' 00000000 00000001 0000000C 'alis' 00000001"},
        {"tref", [] { return std::make_shared<trefAtom>(2); }, "00000014 'tref' 0000000C 'tmcd' 00000002"},
        {"tcmi",
         [] { return std::make_shared<tcmiAtom>(); },
         "00000021 'tcmi' 00000000 0000 0000 000C 0000 0000 0000 0000 00FF 00FF 00FF 00"},
        {"vmhd", [] { return std::make_shared<vmhdAtom>(); }, "00000014 'vmhd' 00000001 0040 8000 8000 8000"},
        {"smhd", [] { return std::make_shared<smhdAtom>(); }, "00000010 'smhd' 00000001 0000 0000"},
        {"gmin", [] { return std::make_shared<gminAtom>(); }, "00000018 'gmin' 00000000 0040 8000 8000 8000 0000 0000"},
        {"load", [] { return std::make_shared<loadAtom>(); }, "00000018 'load' 00000000 00000000 00000000 00000100"},
        {"stts 300 x 1001", [] { return std::make_shared<sttsAtom>(300, 1001); },
         "00000018 'stts' 00000000 00000001 0000012C 000003E9"},
        {"stts of no samples", [] { return std::make_shared<sttsAtom>(0, 1001); },
         "00000018 'stts' 00000000 00000001 00000000 000003E9"},
        {"ctts groups equal offsets", [] { return std::make_shared<cttsAtom>(chunksWithOffsets({2, 2, 0, 0, 1})); },
         "00000028 'ctts' 00000000 00000003 00000002 00000002 00000002 00000000 00000001 00000001"},
        {"cslg with a negative offset", [] { return std::make_shared<cslgAtom>(chunksWithOffsets({-1, 0, 2}, 1001)); },
         "00000020 'cslg' 00000000 00000001 FFFFFFFF 00000002 00000000 00000BBB"},
        {"cslg with positive offsets only", [] { return std::make_shared<cslgAtom>(chunksWithOffsets({1, 2})); },
         "00000020 'cslg' 00000000 00000000 00000000 00000002 00000000 00000000"},
        {"cslg of no chunks", [] { return std::make_shared<cslgAtom>(std::vector<KTAtomSampleChunk>{}); },
         "00000020 'cslg' 00000000 00000000 00000000 00000000 00000000 00000000"},
        {"stss", [] { return std::make_shared<stssAtom>(std::vector<uint32_t>{1, 16}); },
         "00000018 'stss' 00000000 00000002 00000001 00000010"},
        {"stps", [] { return std::make_shared<stpsAtom>(std::vector<uint32_t>{6}); },
         "00000014 'stps' 00000000 00000001 00000006"},
        {"stsz constant", [] { return std::make_shared<stszAtom>(6, 48000); },
         "00000014 'stsz' 00000000 00000006 0000BB80"},
        {"stsz per sample", [] { return std::make_shared<stszAtom>(std::vector<uint32_t>{4, 5}); },
         "0000001C 'stsz' 00000000 00000000 00000002 00000004 00000005"},
        {"stsc two runs",
         [] {
             // The factory's argument is the number of table entries. setSampleCount takes samples
             // per chunk, first chunk and entry index, while the file puts the first chunk in
             // front: chunks 1 to 4 hold two samples, those from 5 on hold one.
             auto atom = stscAtom::initWithSamplesPerChunkCount(2);
             atom->setSampleCount(2, 1, 0);
             atom->setSampleCount(1, 5, 1);
             return atom;
         },
         "00000028 'stsc' 00000000 00000002 00000001 00000002 00000001 00000005 00000001 00000001"},
        {"stsc of no entries", [] { return stscAtom::initWithSamplesPerChunkCount(0); }, "00000010 'stsc' 00000000 00000000"},
        {"co64 above 4 GiB",
         [] {
             // The table's length is fixed at construction and its slots are filled by index.
             // 0x123456789 needs 33 bits, so a 32-bit table would lose its high word.
             auto atom = std::make_shared<co64Atom>(2);
             atom->setOffset(0x400000, 0);
             atom->setOffset(0x123456789ull, 1);
             return atom;
         },
         "00000020 'co64' 00000000 00000002 0000000000400000 0000000123456789"},
        {"co64 of no chunks", [] { return std::make_shared<co64Atom>(0); }, "00000010 'co64' 00000000 00000000"},
        {"udta text and XMP",
         [] {
             auto atom = std::make_shared<udtaAtom>();
             // The literal is split because a hex escape takes in all the hex digits that follow,
             // and the c of cmt is one. This text entry gets a 16-bit length and a 16-bit zero
             // before its bytes, 8 + 4 + 3 = 15; the XMP_ entry has neither, 8 + 3 = 11.
             atom->addUserData("abc", FourCC("\xA9" "cmt"));
             atom->addUserData("xyz", FourCC("XMP_"));
             return atom;
         },
         "00000022 'udta' 0000000F A9636D74 0003 0000 616263 0000000B 'XMP_' 78797A"},
        {"empty udta", [] { return std::make_shared<udtaAtom>(); }, "00000008 'udta'"},
        {"keys", [] {
             auto atom = std::make_shared<keysAtom>();
             // The value comes first and the key second. keys stores the key alone, 6B for k, in
             // an entry of 8 + 1 bytes.
             atom->addMetadataEntry("vv", "k");
             return atom;
         },
         "00000019 'keys' 00000000 00000001 00000009 'mdta' 6B"},
        {"ilst", [] {
             auto atom = std::make_shared<ilstAtom>();
             // The same call on ilst stores the value alone. The item's type field is not a code
             // but 00000001, the 1-based position of the key in keys.
             atom->addMetadataEntry("vv", "k");
             return atom;
         },
         "00000022 'ilst' 0000001A 00000001 00000012 'data' 00 000001 0000 15C7 7676"},
    };
    for (const auto& c : cases) {
        const AtomPtr atom = c.make();
        const QByteArray expected = bytes(c.expected);
        EXPECT_EQ(hex(serialised(atom)), hex(expected)) << c.name;
        // The size an atom computes must equal the bytes it writes, or a size field built from it
        // would send a reader to the wrong place for the next atom.
        EXPECT_EQ(atom->computeTotalSize(), uint64_t(expected.size())) << c.name;
    }
}

TEST(AtomGolden, LongDurationsUseTheSixtyFourBitForms)
{
    // 14 hours of 48 kHz sound no longer fits a signed 32-bit duration.
    const int64_t duration = int64_t(48000) * 3600 * 14;
    // 48000 x 3600 x 14 is 2419200000, or 90321000 hex, above the signed limit of 2147483647. The
    // version byte turns to 01, and two dates and the duration widen from 4 to 8 bytes, so 32
    // bytes become 44. mvhd and tkhd below grow by the same 12.
    auto mdhd = std::make_shared<mdhdAtom>(48000);
    mdhd->setDuration(duration);
    EXPECT_EQ(hex(serialised(mdhd)),
              hex(bytes("0000002C 'mdhd' 01000000 0000000000000000 0000000000000000 0000BB80 0000000090321000 0000 0000")));

    auto mvhd = std::make_shared<mvhdAtom>();
    mvhd->setDuration(duration);
    EXPECT_EQ(serialised(mvhd).size(), 120);
    auto tkhd = std::make_shared<tkhdAtom>(1, 0.0f, 0.0f);
    tkhd->setDuration(duration);
    EXPECT_EQ(serialised(tkhd).size(), 104);
    // An edit has two fields that widen, duration and media time, so its 28 bytes grow by 8 to 36;
    // the rate keeps its 4.
    auto elst = elstAtom::initWithSingleEdit(duration);
    EXPECT_EQ(hex(serialised(elst)), hex(bytes("00000024 'elst' 01000000 00000001 0000000090321000 0000000000000000 00010000")));
}

TEST(AtomGolden, ContainersWriteHeaderAndChildren)
{
    auto empty = ContainerAtom::containerAtomWithType(FourCC("edts"));
    EXPECT_EQ(hex(serialised(empty)), hex(bytes("00000008 'edts'")));

    auto moov = ContainerAtom::containerAtomWithType(FourCC("moov"));
    moov->addLeafAtom(std::make_shared<mvhdAtom>());
    auto trak = ContainerAtom::containerAtomWithType(FourCC("trak"));
    trak->addLeafAtom(std::make_shared<tkhdAtom>(1, 1920.0f, 1080.0f));
    moov->addLeafAtom(trak);
    // moov is 8 + 108 for mvhd + 100 for trak, and trak is 8 + 92 for tkhd. The offsets below
    // follow from this: mvhd at 8, trak at 116, tkhd at 124, each type 4 bytes after its size.
    const QByteArray data = serialised(moov);
    ASSERT_EQ(data.size(), 216);
    EXPECT_EQ(be32(data, 0), 216u);
    EXPECT_EQ(data.mid(4, 4), "moov");
    EXPECT_EQ(be32(data, 8), 108u);
    EXPECT_EQ(data.mid(12, 4), "mvhd");
    EXPECT_EQ(be32(data, 116), 100u);
    EXPECT_EQ(data.mid(120, 4), "trak");
    EXPECT_EQ(be32(data, 124), 92u);
    EXPECT_EQ(data.mid(128, 4), "tkhd");
}

TEST(AtomGolden, UserDataGoesLastAtEveryLevel)
{
    AtomArray top;
    auto moov = ContainerAtom::containerAtomWithType(FourCC("moov"));
    // udta goes in first and one level below the list handed over, so moveUserDataLast() has to
    // descend into moov to find it, and must keep mvhd ahead of trak when it moves it.
    moov->addLeafAtom(std::make_shared<udtaAtom>());
    moov->addLeafAtom(std::make_shared<mvhdAtom>());
    moov->addLeafAtom(ContainerAtom::containerAtomWithType(FourCC("trak")));
    top.push_back(moov);
    moveUserDataLast(top);
    ASSERT_EQ(moov->leafAtomCount(), 3u);
    EXPECT_EQ(moov->leafAtoms()[0]->type(), FourCC("mvhd"));
    EXPECT_EQ(moov->leafAtoms()[1]->type(), FourCC("trak"));
    EXPECT_EQ(moov->leafAtoms()[2]->type(), FourCC("udta"));
}

TEST(AtomGolden, TableSettersRefuseAnIndexPastTheTable)
{
    // One entry in each table makes index 1 the first to be refused. The index is the last
    // argument of the stsc and co64 setters but the first of the elst one.
    auto stsc = stscAtom::initWithSamplesPerChunkCount(1);
    auto co64 = std::make_shared<co64Atom>(1);
    auto elst = elstAtom::initWithEditCount(1);
#ifdef NDEBUG
    // Compiled in when NDEBUG is set, the macro that also switches assert() off; the setters must
    // then answer false.
    EXPECT_FALSE(stsc->setSampleCount(1, 1, 1));
    EXPECT_FALSE(co64->setOffset(0, 1));
    EXPECT_FALSE(elst->alterEditNumber(1, 0, 0));
#endif
    EXPECT_TRUE(stsc->setSampleCount(1, 1, 0));
    EXPECT_TRUE(co64->setOffset(0, 0));
    EXPECT_TRUE(elst->alterEditNumber(0, 10, 0));
}
