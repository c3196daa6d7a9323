#pragma once
// The surround meter: a wedge per channel pointing from the centre of a circle towards its
// loudspeaker, growing with the channel's level, with a red arc at its peak; the LFE channel, when
// the chosen channel order has one, is a bar right of the circle that slides and fades in over
// 0.3 s. SurroundMeterPaletteGrats draws the rings and labels. The channel order and peak hold are
// not saved.

#include "scopes/AudioMeterPaletteBase.h"

#include <QPointer>

class KTAnimationManager;
class SurroundMeterPaletteGrats;

class SurroundMeterPaletteContent : public AudioMeterPaletteBase {
    Q_OBJECT
    Q_PROPERTY(int channelMapping READ channelMapping WRITE setChannelMapping)
    Q_PROPERTY(float lfeTransitionAnimation READ lfeTransitionAnimation WRITE setLfeTransitionAnimation)

public:
    explicit SurroundMeterPaletteContent(KTMFAudioGraph::OutputOpener opener = {});
    ~SurroundMeterPaletteContent() override;

    int channelMapping() const { return channelMapping_.load(); }
    // An order of 0 to 10 (others refused); a change slides the LFE bar in or out over 0.3 s.
    void setChannelMapping(int order);
    float lfeTransitionAnimation() const { return lfeTransition_.load(); }
    void setLfeTransitionAnimation(float value);
    // The LFE bar is (partly) shown.
    bool lfeEnabled() const { return lfeTransitionAnimation() > 0.0f; }
    // The index of `label` in the current order, or -1.
    int channelMappingForLabel(const QString& label) const;
    // The circle's square in `bounds` at the current LFE transition.
    QRectF surroundCircleInBounds(const QRectF& bounds) const;

    void setScaleSelection(int selection) override;
    void setShowGrats(bool show) override;
    SurroundMeterPaletteGrats* grats() const { return grats_.get(); }

    // Stops a running LFE slide, then closes.
    void closePalette() override;

    bool respondsToDrawContents() const override { return true; }
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;

private:
    std::shared_ptr<SurroundMeterPaletteGrats> grats_;
    std::atomic<int> channelMapping_{0};
    // Written by the animation on the main thread, read by drawing without a lock.
    std::atomic<float> lfeTransition_{0.0f};
    QPointer<KTAnimationManager> lfeAnimation_;
};
