#include "app/StartupRegistrations.h"

#include "app/ActionRouter.h"
#include "app/MovieFileChooser.h"
#include "app/PreviewAudioGraphs.h"
#include "cliplist/ClipListRecordingServices.h"
#include "cliplist/ClipListWindowController.h"
#include "controls/SideBarKinds.h"
#include "palettes/PaletteKinds.h"
#include "recording/Recorder.h"
#include "recording/movie/AtomRegistry.h"
#include "scopes/MeterPaletteKinds.h"
#include "scopes/ScopeKinds.h"
#include "sources/ControlsVideoSourceList.h"
#include "sources/lut/KTLutParser.h"
#include "sources/VideoDeviceClasses.h"
#include "sources/AVCVideoDevice.h"
#include "sources/MPEGAVCVideoDevice.h"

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
    MovieFileChooser::install();
    AVCVideoDevice::registerDeviceClass();
    MPEGAVCVideoDevice::registerDeviceClass();
    installClipList();
    // The menus' "new clip list window" command: a window on the shared clip list.
    ActionRouter::shared().registerAction(QStringLiteral("newClipListWindow:"),
        [](const ActionSender&) { openClipListWindow(); });
    Recorder::installRecorderFactory();
}

} // namespace StartupRegistrations
