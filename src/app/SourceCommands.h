#pragma once
// The Sources menu's recorder and still commands. They act on the source selected in the key
// window (its source bar's selected tile) or on every source, so they are registered with the
// action router once at start-up and work from whichever window is in front.
//
//   "toggleEnableRecording:"     gives the selected source a recorder or takes it away
//   "sourceToggleRecording:"     starts or stops the selected source's recording
//   "sourceToggleRecordingAll:"  starts every source that is not recording, or stops them all
//   "sourceCaptureStill:"        writes a still of the selected source
//   "sourceCaptureStillAll:"     writes a still of every source
//   "ShowDeviceDiagnostics:"     opens the device diagnosis dialog
//
// Titles follow the state they would change, so a menu never offers to start what is already
// running.

class KTVideoSourceController;
class VideoSource;

#include <functional>

namespace SourceCommands {

// The selected source is asked of `selected` (the key window's selection in the application).
void install(KTVideoSourceController& sources, std::function<VideoSource*()> selected);
void uninstall();

} // namespace SourceCommands
