#pragma once
// Where a device plays its monitoring audio: the preview audio graph of the media foundation. A
// device asks the installed factory for one when it first has audio; with no factory installed
// (no audio output on this build or machine) the device still delivers its audio to the source
// for metering, it just plays nothing.

#include "foundation/AudioTypes.h"

#include <cstdint>
#include <functional>
#include <memory>

class PreviewAudioSink {
public:
    virtual ~PreviewAudioSink() = default;
    virtual void newAudioSamples(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                 uint64_t syncTime) = 0;
    virtual void setPreviewVolume(float volume) = 0;
};

using PreviewAudioSinkFactory = std::function<std::unique_ptr<PreviewAudioSink>(const AudioStreamBasicDescription&)>;

// The process-wide factory; empty until the audio output is set up at start-up.
void setPreviewAudioSinkFactory(PreviewAudioSinkFactory factory);
std::unique_ptr<PreviewAudioSink> makePreviewAudioSink(const AudioStreamBasicDescription& format);
