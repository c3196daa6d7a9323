#include "app/StartupRegistrations.h"

#include "app/ActionRouter.h"
#include "app/ClipListShellWindow.h"
#include "app/MovieFileChooser.h"
#include "app/WindowRegistry.h"
#include "app/PreviewAudioGraphs.h"
#include "app/SourceCommands.h"
#include "cliplist/ClipListRecordingServices.h"
#include "controls/SideBarKinds.h"
#include "palettes/PaletteKinds.h"
#include "recording/Recorder.h"
#include "recording/movie/AtomRegistry.h"
#include "recording/RecorderSettingsBar.h"
#include "cliplist/ClipListViewController.h"
#include "scopes/MeterPaletteKinds.h"
#include "scopes/ScopeKinds.h"
#include "sources/ControlsVideoSourceList.h"
#include "sources/KTVideoSourceController.h"
#include "sources/lut/KTLutParser.h"
#include "sources/VideoDeviceClasses.h"
#include "sources/VideoSource.h"
#include "sources/AVCVideoDevice.h"
#include "sources/MPEGAVCVideoDevice.h"
#include "sources/DVAVCVideoDevice.h"
#include "sources/BlackMagicVideoDevice.h"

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
    DVAVCVideoDevice::registerDeviceClass();
    // DeckLink cards, unless the user chose to reach them through the legacy capture source.
    BlackMagicVideoDevice::registerDeviceClass();
    installClipList();
    ClipListShellWindow::install();
    Recorder::installRecorderFactory();
    // The Sources menu's recorder and still commands, on the key window's selected source.
    SourceCommands::install(KTVideoSourceController::sharedVideoSourceController(),
                            [] { return WindowRegistry::shared().keyWindowSelectedSource(); });
    // The clip list shows a bar for every recorder above its table.
    ClipListViewController::setRecorderBarMaker(makeRecorderBar);
}

} // namespace StartupRegistrations
