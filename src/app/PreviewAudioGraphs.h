#pragma once
// Devices play their monitoring audio through preview audio graphs: start-up installs the factory
// the devices ask (sources/PreviewAudioSink.h). The sound device is opened only when a device first
// has audio; where none opens, the graph runs on a null output.

#include "foundation/KTMFAudioGraph.h"

namespace PreviewAudioGraphs {
// An empty opener plays on the default device (or a null output); tests pass an offline one.
void install(KTMFAudioGraph::OutputOpener opener = {});
} // namespace PreviewAudioGraphs
