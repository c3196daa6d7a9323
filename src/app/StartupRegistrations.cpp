#include "app/StartupRegistrations.h"

#include "controls/SideBarKinds.h"
#include "palettes/PaletteKinds.h"
#include "recording/movie/AtomRegistry.h"
#include "sources/KTLutParser.h"
#include "sources/VideoDeviceClasses.h"

namespace StartupRegistrations {

void registerBuiltInKinds()
{
    registerMovieAtomKinds();
    registerLutParsers();
    registerBuiltinSideBarKinds();
    VideoDeviceClasses::registerBuiltInDeviceClasses();
    registerPaletteKinds();
}

} // namespace StartupRegistrations
