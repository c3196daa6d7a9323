#include "app/StartupRegistrations.h"

#include "controls/SideBarKinds.h"
#include "recording/movie/AtomRegistry.h"
#include "sources/lut/KTLutParser.h"
#include "sources/VideoDeviceClasses.h"

namespace StartupRegistrations {

void registerBuiltInKinds()
{
    registerMovieAtomKinds();
    registerLutParsers();
    registerBuiltinSideBarKinds();
    VideoDeviceClasses::registerBuiltInDeviceClasses();
}

} // namespace StartupRegistrations
