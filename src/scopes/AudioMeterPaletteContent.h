#pragma once
// Bar audio meters: one vertical bar per channel, side by side in pairs, the dB scale
// (AudioMeterPaletteGrats) in the gap of each pair. A bar shows the channel's average power with a
// red line at its peak (the held peak with peak hold on).

#include "scopes/AudioMeterPaletteBase.h"

class AudioMeterPaletteGrats;

class AudioMeterPaletteContent : public AudioMeterPaletteBase {
    Q_OBJECT
    Q_PROPERTY(int channelCount READ channelCount WRITE setChannelCount)

public:
    explicit AudioMeterPaletteContent(KTMFAudioGraph::OutputOpener opener = {});
    ~AudioMeterPaletteContent() override;

    int channelCount() const { return channelCount_.load(); }
    // -1 (automatic), 2, 4, 6 or 8; any other count is refused (an odd or zero count would leave
    // no pair to divide the width by).
    void setChannelCount(int count);
    void setScaleSelection(int selection) override;
    void setShowGrats(bool show) override;

    AudioMeterPaletteGrats* grats() const { return grats_.get(); }

    // Adds "channelCount".
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    bool respondsToDrawContents() const override { return true; }
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;

protected:
    void levelsPolled() override;

private:
    std::shared_ptr<AudioMeterPaletteGrats> grats_;
    std::atomic<int> channelCount_{-1};
};
