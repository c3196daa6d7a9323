#pragma once
// The RGB parade's graticule: level lines across all panels in IRE, 8-bit or 10-bit units (labels
// at the left edge, placed on their value without offset). The transform is kept but does not
// change the drawing.

#include "palettes/OVPaletteGrats.h"

#include <QRectF>

#include <atomic>
#include <vector>

class RGBParadePaletteGrats : public OVPaletteGrats {
    Q_OBJECT
    // Settings orvane-scope-shot renders one by one: property:value,value;...
    Q_CLASSINFO("ScopeShotSettings", "gratMode:0,1,2")
    Q_PROPERTY(int gratMode READ gratMode WRITE setGratMode)
public:
    enum Unit : int32_t { IRE = 0, EightBit = 1, TenBit = 2 };

    struct Line {
        QString label;
        double y = 0;
        QRectF labelBox;
    };

    RGBParadePaletteGrats();

    // A unit outside 0..2 reads as 8-bit.
    static std::vector<Line> lines(int32_t unit, double width, double height);

    int32_t gratMode() const { return gratMode_.load(); }
    void setGratMode(int32_t unit);
    uint32_t transform() const { return transform_.load(); }
    void setTransform(uint32_t transform);

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using OVPaletteGrats::drawContents;

private:
    std::atomic<int32_t> gratMode_{EightBit};
    std::atomic<uint32_t> transform_{0};
};
