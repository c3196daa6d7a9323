// Feeds movie atoms to both readers: the typed atom reader and the box reader behind the reel-name
// rewrite. The first byte picks how the input is used: as a whole file, or as edits (offset, byte
// pairs) applied to a well-formed movie atom with a timecode track, so that mutations reach deep
// into the tree.
#include "foundation/FourCC.h"
#include "recording/movie/AtomRegistry.h"
#include "recording/movie/MediaInfoAtoms.h"
#include "recording/movie/MovieAtomList.h"
#include "recording/movie/MovieHeaderAtoms.h"
#include "recording/movie/SampleTableAtoms.h"
#include "recording/movie/TimecodeTrackUtilities.h"
#include "recording/movie/stsdAtom.h"

#include <cstddef>
#include <cstdint>

namespace {

// Children are added in the order given. Calls nest, so an inner atom is complete before its
// parent takes it.
AtomPtr container(uint32_t type, std::initializer_list<AtomPtr> children)
{
    auto atom = ContainerAtom::containerAtomWithType(type);
    for (const auto& child : children)
        atom->addLeafAtom(child);
    return atom;
}

// Builds a single track from the leaves up: stbl goes into minf, minf into mdia, mdia into trak
// and trak into moov. Only the moov tree is written, with no media data after it.
QByteArray wellFormedMovieAtom()
{
    auto timecode = KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 5);
    timecode->setSourceName(QStringLiteral("REEL"));
    auto co64 = std::make_shared<co64Atom>(1);
    co64->setOffset(0x400000, 0);
    auto stbl = container(FourCC("stbl"), {stsdAtom::initWithTCInfo(*timecode), std::make_shared<sttsAtom>(1, 1000),
                                           std::make_shared<stszAtom>(4, 1), std::make_shared<stscAtom>(), co64});
    auto minf = container(FourCC("minf"), {container(FourCC("gmhd"), {std::make_shared<gminAtom>()}),
                                           std::make_shared<hdlrAtom>(FourCC("dhlr"), FourCC("alis")),
                                           container(FourCC("dinf"), {std::make_shared<drefAtom>()}), stbl});
    auto mdia = container(FourCC("mdia"), {std::make_shared<mdhdAtom>(600),
                                           std::make_shared<hdlrAtom>(FourCC("mhlr"), FourCC("tmcd")), minf});
    auto trak = container(FourCC("trak"), {std::make_shared<tkhdAtom>(1, 0.0f, 0.0f),
                                           container(FourCC("edts"), {elstAtom::initWithSingleEdit(1000)}), mdia});
    auto moov = container(FourCC("moov"), {std::make_shared<mvhdAtom>(), trak});
    QByteArray bytes;
    MovieAtomList::writeAtomArray(AtomArray{moov}, bytes);
    return bytes;
}

void readBoth(const QByteArray& bytes)
{
    KTBitStream stream(reinterpret_cast<const uint8_t*>(bytes.constData()), uint64_t(bytes.size()));
    MovieAtomList list;
    list.parseAtomsInBitStream(stream);
    (void)MovieAtomList::atomDict(list.atoms());
    QByteArray changed;
    // The second rewrite works on the first one's output, so it runs only when that succeeded. It
    // passes a null name, and its status is ignored because only the run matters.
    if (rewriteTimecodeReelName(bytes, QStringLiteral("FUZZ"), changed) == TimecodeTrackStatus::NoError) {
        QByteArray again;
        rewriteTimecodeReelName(changed, QString(), again);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Function statics are initialised once and in this order, so the atom kinds are registered
    // before the seed is built or any input is parsed.
    static const bool registered = (registerMovieAtomKinds(), true);
    static const QByteArray seed = wellFormedMovieAtom();
    (void)registered;
    if (size == 0)
        return 0;
    // An odd first byte selects the whole-file path, where the remaining bytes may be none at all.
    if (data[0] & 1) {
        readBoth(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
        return 0;
    }
    QByteArray edited = seed;
    // An incomplete triple at the end is dropped: 7 input bytes give edits at i = 1 and 4, 6 bytes
    // only the one at 1.
    for (size_t i = 1; i + 2 < size; i += 3) {
        // High byte first, then wrapped to stay inside the seed: bytes 1 and 2 give 258, which in
        // a 200-byte seed would become 58. An empty seed would make this a division by zero.
        const size_t offset = ((size_t(data[i]) << 8) | data[i + 1]) % size_t(edited.size());
        edited[qsizetype(offset)] = char(data[i + 2]);
    }
    readBoth(edited);
    return 0;
}
