#pragma once
// The metering graph of the audio meters: it is never heard (master volume 0, a null output, no
// sound device) and reports each source channel's average power and peak-hold level in dB
// (KTMFAudioLevelMeter's ballistics).

#include "foundation/KTMFAudioGraph.h"
#include "foundation/KTMFAudioLevelMeter.h"

#include <vector>

class KTVUMeterAudioGraph : public KTMFAudioGraph {
public:
    // An empty opener uses a paced null output.
    explicit KTVUMeterAudioGraph(const AudioStreamBasicDescription& format, OutputOpener opener = {});
    ~KTVUMeterAudioGraph() override;

    // False, touching neither, before set-up has completed. Otherwise empties both and appends one
    // peak and one average level per source channel, channel 0 first.
    bool getLevels(std::vector<float>& levels, std::vector<float>& peaks) const;
    bool isSetup() const { return m_isSetup; }

protected:
    bool setupGraph() override;
    void processRendered(float* const* channels, uint32_t channelCount, uint32_t frames) override;

private:
    KTMFAudioLevelMeter m_meter;
    bool m_isSetup = false;
};
