// Reading atoms back: the tree round-trips, and malformed sizes end the reading without leaving
// the data.

#include "MovieTestSupport.h"

#include "foundation/FourCC.h"
#include "recording/movie/AtomRegistry.h"
#include "recording/movie/MediaInfoAtoms.h"
#include "recording/movie/MovieHeaderAtoms.h"
#include "recording/movie/SampleTableAtoms.h"

#include <gtest/gtest.h>

using namespace movietest;

namespace {

// SetUp registers the atom kinds before each test, because the reader can only build typed atoms
// such as sttsAtom for types it knows. A type left out, like 'zzzz' below, comes back as a plain
// atom.
class AtomReader : public ::testing::Test {
protected:
    void SetUp() override { registerMovieAtomKinds(); }

    static bool parse(const QByteArray& data, MovieAtomList& list)
    {
        // The stream gets the exact byte count of the data, so a size field that claims more has
        // nothing behind it and parsing has to return false.
        KTBitStream stream(reinterpret_cast<const uint8_t*>(data.constData()), uint64_t(data.size()));
        return list.parseAtomsInBitStream(stream);
    }
};

// Types and sizes of a tree, depth first.
QStringList outline(const AtomArray& atoms)
{
    QStringList lines;
    for (const auto& atom : atoms) {
        lines << QString("%1 %2").arg(StringFromFourCC(atom->type())).arg(atom->size());
        // The recursion indents once per level on the way back up, so a child of trak inside moov
        // ends up with four spaces.
        for (const QString& line : outline(atom->leafAtoms()))
            lines << "  " + line;
    }
    return lines;
}

} // namespace

TEST_F(AtomReader, TreeRoundTripsWithUnknownTypesSkipped)
{
    auto moov = ContainerAtom::containerAtomWithType(FourCC("moov"));
    moov->addLeafAtom(std::make_shared<mvhdAtom>());
    auto trak = ContainerAtom::containerAtomWithType(FourCC("trak"));
    trak->addLeafAtom(std::make_shared<tkhdAtom>(1, 720.0f, 486.0f));
    trak->addLeafAtom(ContainerAtom::containerAtomWithType(FourCC("edts")));
    auto unknown = ContainerAtom::containerAtomWithType(FourCC("zzzz"));
    unknown->addLeafAtom(std::make_shared<smhdAtom>());
    trak->addLeafAtom(unknown);
    trak->addLeafAtom(std::make_shared<sttsAtom>(3, 1001));
    moov->addLeafAtom(trak);
    QByteArray data = serialised(moov);
    // Size 0 means that the atom runs to the end of the data, so this one has to come last. It
    // reads back as 12: 8 bytes of header and 4 of payload.
    data += bytes("00000000 'mdat' 01020304");

    MovieAtomList list;
    ASSERT_TRUE(parse(data, list));
    // Container sizes are the 8-byte header plus the children: trak is 8 + 92 + 8 + 24 + 24 = 156,
    // and moov is 8 + 108 + 156 = 272.
    EXPECT_EQ(outline(list.atoms()), (QStringList{"moov 272", "  mvhd 108", "  trak 156", "    tkhd 92", "    edts 8",
                                                  "    zzzz 24", "    stts 24", "mdat 12"}));
    // The unregistered container came back as a plain atom that read nothing inside.
    EXPECT_FALSE(list.atoms()[0]->leafAtoms()[1]->leafAtoms()[2]->hasLeafAtoms());
    // Index 3 is the atom after 'zzzz', so finding an intact stts there shows that reading resumed
    // at the right byte once the unknown atom was skipped.
    const auto stts = std::dynamic_pointer_cast<sttsAtom>(list.atoms()[0]->leafAtoms()[1]->leafAtoms()[3]);
    ASSERT_TRUE(stts);
    EXPECT_EQ(stts->timeToSampleNumTable().front().sampleDuration, 1001);
}

TEST_F(AtomReader, MalformedSizesEndTheReading)
{
    struct Case {
        const char* name;
        QString data;
    };
    // The outer sizes are mostly right, so that only the named defect can end the reading. The
    // moov of the third case has 16 bytes, which leaves 8 for a child that claims 32. The stts has
    // 24 bytes, room for one entry of 8, but counts 0x7FFFFFFF. Size 1 announces a 64-bit size,
    // here 4096, with only 16 bytes present.
    const std::vector<Case> cases = {
        {"child size 0 inside a container", "00000018 'moov' 00000000 'trak' 0000000000000000"},
        {"child smaller than its header", "00000010 'moov' 00000004 'trak'"},
        {"child past its parent", "00000010 'moov' 00000020 'trak'"},
        {"top-level size past the data", "00000100 'moov' 00000008 'trak'"},
        {"truncated header", "000000"},
        {"table count past the atom", "00000018 'stts' 00000000 7FFFFFFF 00000001 00000001"},
        {"64-bit size past the data", "00000001 'mdat' 00000000 00001000"},
        // The count is read from the next atom's size: it must not size the edit table.
        {"edit list shorter than its count", "0000001C 'moov' 0000000C 'elst' 00000000 7FFFFFFF 'free'"},
    };
    for (const auto& c : cases) {
        MovieAtomList list;
        EXPECT_FALSE(parse(bytes(c.data), list)) << c.name;
    }
}

TEST_F(AtomReader, NestingDeeperThanTheLimitIsRefused)
{
    QByteArray data;
    const int depth = Atom::MaximumReadDepth + 4;
    for (int level = depth; level >= 1; --level) {
        QByteArray outer = bytes(QString("%1 'trak'").arg(8 * level, 8, 16, QChar('0')));
        data = outer + data;
    }
    MovieAtomList list;
    EXPECT_FALSE(parse(data, list));
}

TEST_F(AtomReader, SizeZeroRunsToTheEnd)
{
    MovieAtomList list;
    // The sized atom in front shows that the open-ended one takes only what is left: 8 bytes of
    // header and 5 of payload make 13.
    ASSERT_TRUE(parse(bytes("00000008 'free' 00000000 'mdat' 0102030405"), list));
    ASSERT_EQ(list.atoms().size(), 2u);
    EXPECT_EQ(list.atoms()[1]->size(), 13u);
}
