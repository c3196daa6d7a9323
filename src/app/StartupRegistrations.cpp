#include "app/StartupRegistrations.h"

#include "app/ActionRouter.h"
#include "app/MovieFileChooser.h"
#include "app/WindowRegistry.h"
#include "app/PreviewAudioGraphs.h"
#include "cliplist/ClipListRecordingServices.h"
#include "cliplist/ClipListWindowController.h"
#include "controls/SideBarKinds.h"
#include "palettes/PaletteKinds.h"
#include "recording/Recorder.h"
#include "recording/movie/AtomRegistry.h"
#include "recording/RecorderSettingsBar.h"
#include "cliplist/ClipListViewController.h"
#include "scopes/MeterPaletteKinds.h"
#include "scopes/ScopeKinds.h"
#include "sources/ControlsVideoSourceList.h"
#include "sources/lut/KTLutParser.h"
#include "sources/VideoDeviceClasses.h"
#include "sources/VideoSource.h"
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
    // The menus' record command starts or stops the selected source's recorders.
    ActionRouter::shared().registerAction(
        QStringLiteral("sourceToggleRecording:"),
        [](const ActionSender&) {
            VideoSource* source = WindowRegistry::shared().keyWindowSelectedSource();
            if (!source)
                return;
            if (source->isBeingRecorded())
                source->stopRecord();
            else
                source->startRecord();
        },
        [](ActionState& state) {
            VideoSource* source = WindowRegistry::shared().keyWindowSelectedSource();
            state.enabled = source && source->hasRecorder();
            state.checked = source && source->isBeingRecorded();
        });
    // The clip list shows a bar for every recorder above its table.
    ClipListViewController::setRecorderBarMaker(makeRecorderBar);
}

} // namespace StartupRegistrations
