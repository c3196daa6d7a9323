#pragma once
// The graph with which a live device monitors its audio: identity channel routing scaled by the
// preview volume (0.1 once set up), played on the sound device, or on a null output where none opens.
// A device with fewer channels than the source plays the first ones.

#include "foundation/KTMFAudioGraph.h"

#include <atomic>

class KTVideoSourcePreviewAudioGraph : public KTMFAudioGraph {
public:
    // An empty opener plays on the default device, falling back to a null output.
    explicit KTVideoSourcePreviewAudioGraph(const AudioStreamBasicDescription& format, OutputOpener opener = {});
    ~KTVideoSourcePreviewAudioGraph() override;

    static constexpr float kVolumeAfterSetup = 0.1f;

    float previewVolume() const { return m_previewVolume.load(); }
    // A volume that differs from the current one is applied; NaN is ignored and values are held to
    // 0..1, since a saved level is outside input.
    void setPreviewVolume(float volume);
    // How many times a volume was applied to the mix.
    int volumeApplications() const { return m_volumeApplications; }

protected:
    bool setupGraph() override;
    void processRendered(float* const* channels, uint32_t channelCount, uint32_t frames) override;

private:
    std::atomic<float> m_previewVolume{0.f};
    std::atomic<float> m_masterVolume{0.f}; // what the render thread applies
    std::atomic<int> m_volumeApplications{0};
};
