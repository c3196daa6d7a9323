#pragma once
// The bar meters' dB scale: between the two meters of each pair, a tick, the mark's label and a
// tick at every mark of the selected scale. The content sets what it shows.

#include "palettes/OVPaletteGrats.h"

#include <atomic>

class AudioMeterPaletteGrats : public OVPaletteGrats {
    Q_OBJECT
public:
    AudioMeterPaletteGrats();

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using OVPaletteGrats::drawContents;

    // Each stores a changed value and redraws.
    bool showGrats() const { return showGrats_.load(); }
    void setShowGrats(bool show);
    int scaleSelection() const { return scaleSelection_.load(); }
    void setScaleSelection(int selection);
    int channelCount() const { return channelCount_.load(); }
    void setChannelCount(int count);

private:
    std::atomic<bool> showGrats_{false};
    std::atomic<int> scaleSelection_{-12};
    std::atomic<int> channelCount_{2};
};
