/*
 * Maps each four-character type to the function that builds its atom, so the reader can create the
 * right kind from a header alone. One pass fills the registry shared by the whole process, and a
 * once-flag guards that pass. A type left out here still parses, but as a plain Atom that keeps
 * nothing of its payload.
 */
#include "recording/movie/AtomRegistry.h"

#include "foundation/FourCC.h"
#include "recording/movie/MediaInfoAtoms.h"
#include "recording/movie/MovieHeaderAtoms.h"
#include "recording/movie/SampleTableAtoms.h"
#include "recording/movie/UserDataAtoms.h"
#include "recording/movie/stsdAtom.h"

#include <mutex>

namespace {

// Gives each kind a plain function that fits Atom::Factory. It default-constructs the atom, so the
// caller of atomOfType still has to set the type.
template <typename Kind>
AtomPtr make()
{
    return std::make_shared<Kind>();
}

void registerAll()
{
    // These types have no fields of their own here; registering them as ContainerAtom is what
    // makes the reader descend into their children.
    for (const uint32_t type : {FourCC("moov"), FourCC("trak"), FourCC("mdia"), FourCC("minf"), FourCC("stbl"),
                                FourCC("dinf"), FourCC("edts"), FourCC("gmhd"), FourCC("tmcd"), FourCC("meta")})
        Atom::registerAtomClass(&make<ContainerAtom>, type);

    Atom::registerAtomClass(&make<mvhdAtom>, FourCC("mvhd"));
    Atom::registerAtomClass(&make<tkhdAtom>, FourCC("tkhd"));
    Atom::registerAtomClass(&make<mdhdAtom>, FourCC("mdhd"));
    Atom::registerAtomClass(&make<hdlrAtom>, FourCC("hdlr"));
    Atom::registerAtomClass(&make<vmhdAtom>, FourCC("vmhd"));
    Atom::registerAtomClass(&make<smhdAtom>, FourCC("smhd"));
    Atom::registerAtomClass(&make<gminAtom>, FourCC("gmin"));
    Atom::registerAtomClass(&make<tcmiAtom>, FourCC("tcmi"));
    Atom::registerAtomClass(&make<elstAtom>, FourCC("elst"));
    Atom::registerAtomClass(&make<drefAtom>, FourCC("dref"));
    Atom::registerAtomClass(&make<trefAtom>, FourCC("tref"));
    Atom::registerAtomClass(&make<loadAtom>, FourCC("load"));

    Atom::registerAtomClass(&make<udtaAtom>, FourCC("udta"));
    Atom::registerAtomClass(&make<keysAtom>, FourCC("keys"));
    Atom::registerAtomClass(&make<ilstAtom>, FourCC("ilst"));

    Atom::registerAtomClass(&make<stsdAtom>, FourCC("stsd"));

    Atom::registerAtomClass(&make<sttsAtom>, FourCC("stts"));
    Atom::registerAtomClass(&make<cttsAtom>, FourCC("ctts"));
    Atom::registerAtomClass(&make<cslgAtom>, FourCC("cslg"));
    Atom::registerAtomClass(&make<stssAtom>, FourCC("stss"));
    Atom::registerAtomClass(&make<stpsAtom>, FourCC("stps"));
    Atom::registerAtomClass(&make<stszAtom>, FourCC("stsz"));
    Atom::registerAtomClass(&make<stscAtom>, FourCC("stsc"));
    // Both chunk offset tables are known: co64 holds 64-bit offsets, which samples beyond 4 GiB
    // need, and stco holds 32-bit ones.
    Atom::registerAtomClass(&make<co64Atom>, FourCC("co64"));
    Atom::registerAtomClass(&make<stcoAtom>, FourCC("stco"));
    Atom::registerAtomClass(&make<sdtpAtom>, FourCC("sdtp"));
}

} // namespace

void registerMovieAtomKinds()
{
    // Filled once: the map is read without a lock by every thread that reads or writes atoms.
    static std::once_flag once;
    // A thread that calls while another is still filling the map waits here, so every caller
    // returns to a complete registry.
    std::call_once(once, registerAll);
}
