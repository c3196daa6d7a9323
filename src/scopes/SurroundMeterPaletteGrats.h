#pragma once
// The surround meter's scale: dB rings, dB labels along a few spokes (the rings cut away under
// them), the channel labels around the circle and, while the order has an LFE channel, the LFE
// bar's scale. It reads the circle from its parent SurroundMeterPaletteContent, and is drawn
// whether or not the scale is switched on.

#include "palettes/OVPaletteGrats.h"

#include <atomic>

class SurroundMeterPaletteGrats : public OVPaletteGrats {
    Q_OBJECT
public:
    SurroundMeterPaletteGrats() = default;

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using OVPaletteGrats::drawContents;

    // Each stores a changed value and redraws.
    bool showGrats() const { return showGrats_.load(); }
    void setShowGrats(bool show);
    int scaleSelection() const { return scaleSelection_.load(); }
    void setScaleSelection(int selection);
    int channelMapping() const { return channelMapping_.load(); }
    void setChannelMapping(int order);
    // The current order has an LFE channel (unlike the content's, which follows the slide).
    bool lfeEnabled() const;

private:
    std::atomic<bool> showGrats_{false};
    std::atomic<int> scaleSelection_{-12};
    std::atomic<int> channelMapping_{0};
};
