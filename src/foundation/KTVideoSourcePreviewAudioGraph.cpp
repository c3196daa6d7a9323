/*
 * Scales rendered audio by a preview volume and plays it through the output that setupGraph
 * attaches. setPreviewVolume publishes the gain through an atomic, which processRendered reads
 * without taking a lock.
 */
#include "foundation/KTVideoSourcePreviewAudioGraph.h"

#include "foundation/KTLogging.h"

#include <algorithm>
#include <cmath>

KTVideoSourcePreviewAudioGraph::KTVideoSourcePreviewAudioGraph(const AudioStreamBasicDescription& format,
                                                               OutputOpener opener)
    : KTMFAudioGraph(format, std::move(opener))
{
    createDefaultAU();
}

KTVideoSourcePreviewAudioGraph::~KTVideoSourcePreviewAudioGraph()
{
    // Output ends while this class's members and its processRendered override still exist.
    stopOutput();
}

bool KTVideoSourcePreviewAudioGraph::setupGraph()
{
    const uint32_t channels = outputASBD().mChannelsPerFrame;
    auto output = opener() ? opener()(renderer(), channels, kOutputSampleRate)
                           : openDeviceOrNullOutput(renderer(), channels, kOutputSampleRate);
    if (!attachOutput(std::move(output))) {
        KTLOG(1, "err attaching renderproc to AUgraph");
        return false;
    }
    // The gain starts at 0, so without an earlier volume call the graph is silent up to here.
    setPreviewVolume(kVolumeAfterSetup);
    return true;
}

void KTVideoSourcePreviewAudioGraph::setPreviewVolume(float volume)
{
    // Clamping would let NaN through, and NaN never equals the stored volume.
    if (std::isnan(volume))
        return;
    volume = std::clamp(volume, 0.f, 1.f);
    // Compared after clamping: at volume 1, a request for 1.5 becomes 1 and is not counted.
    if (volume == m_previewVolume.load())
        return;
    m_previewVolume.store(volume);
    m_masterVolume.store(volume, std::memory_order_relaxed);
    ++m_volumeApplications;
}

void KTVideoSourcePreviewAudioGraph::processRendered(float* const* channels, uint32_t channelCount, uint32_t frames)
{
    // Identity crosspoints and unit input and output volumes leave the master volume.
    const float gain = m_masterVolume.load(std::memory_order_relaxed);
    for (uint32_t c = 0; c < channelCount; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            channels[c][i] *= gain;
}
