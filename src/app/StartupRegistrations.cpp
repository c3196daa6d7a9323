#include "app/StartupRegistrations.h"

#include "app/PreviewAudioGraphs.h"
#include "controls/SideBarKinds.h"
#include "palettes/PaletteKinds.h"
#include "recording/Recorder.h"
#include "recording/movie/AtomRegistry.h"
#include "scopes/MeterPaletteKinds.h"
#include "scopes/ScopeKinds.h"
#include "sources/ControlsVideoSourceList.h"
#include "sources/lut/KTLutParser.h"
#include "sources/VideoDeviceClasses.h"

namespace StartupRegistrations {

void registerBuiltInKinds()
{
    registerMovieAtomKinds();
    registerLutParsers();
    registerBuiltinSideBarKinds();
    ControlsVideoSourceList::installShared();
    VideoDeviceClasses::registerBuiltInDeviceClasses();
    PreviewAudioGraphs::install();
    registerPaletteKinds();
    registerMeterPaletteKinds();
    registerScopeKinds();
    Recorder::installRecorderFactory();
}

} // namespace StartupRegistrations
