/*
 * Feeds rendered audio to a level meter and then blanks the buffers, so the graph measures without
 * being heard. setupGraph prepares the meter and attaches an output, processRendered updates the
 * meter, and getLevels reads it under the graph lock.
 */
#include "foundation/KTVUMeterAudioGraph.h"

#include "foundation/KTLogging.h"

#include <algorithm>

KTVUMeterAudioGraph::KTVUMeterAudioGraph(const AudioStreamBasicDescription& format, OutputOpener opener)
    : KTMFAudioGraph(format, std::move(opener))
{
    createDefaultAU();
}

KTVUMeterAudioGraph::~KTVUMeterAudioGraph()
{
    // Stopped here because m_meter and this class's processRendered are no longer available once
    // the base destructor runs.
    stopOutput();
}

bool KTVUMeterAudioGraph::setupGraph()
{
    const uint32_t channels = outputASBD().mChannelsPerFrame;
    // The meter takes its channel count before an output exists that could ask for audio.
    m_meter.reset(channels, kOutputSampleRate);
    auto output = opener() ? opener()(renderer(), channels, kOutputSampleRate)
                           : makeNullOutput(renderer(), channels, kOutputSampleRate);
    if (!attachOutput(std::move(output))) {
        KTLOG(1, "err attaching renderproc to AUgraph");
        return false;
    }
    // Set last, so getLevels keeps returning false after a failed attach.
    m_isSetup = true;
    return true;
}

void KTVUMeterAudioGraph::processRendered(float* const* channels, uint32_t channelCount, uint32_t frames)
{
    // Metered after the unit input and crosspoint volumes (1), then silenced by the master volume 0.
    m_meter.process(channels, channelCount, frames);
    for (uint32_t c = 0; c < channelCount; ++c)
        std::fill_n(channels[c], frames, 0.f);
}

bool KTVUMeterAudioGraph::getLevels(std::vector<float>& levels, std::vector<float>& peaks) const
{
    std::lock_guard lock(graphLock());
    if (!m_isSetup)
        return false;
    levels.clear();
    peaks.clear();
    for (uint32_t c = 0; c < m_meter.channelCount(); ++c) {
        peaks.push_back(m_meter.peakDb(c));
        levels.push_back(m_meter.averagePowerDb(c));
    }
    return true;
}
