#pragma once
// The YCbCr parade's graticule: code-value lines for luma across the Y panel (labels at the left
// edge) and for chroma across the Cb and Cr panels (labels at the right edge), in 8-bit or 10-bit
// codes. Both units span the full palette height whatever the source's depth.

#include "palettes/OVPaletteGrats.h"

#include <QRectF>

#include <atomic>
#include <vector>

class YCbCrParadePaletteGrats : public OVPaletteGrats {
    Q_OBJECT
    // Settings orvane-scope-shot renders one by one: property:value,value;...
    Q_CLASSINFO("ScopeShotSettings", "gratMode:0,1")
    Q_PROPERTY(int gratMode READ gratMode WRITE setGratMode)
public:
    enum Unit : int32_t { EightBit = 0, TenBit = 1 };

    // y-up palette coordinates: a line from (x0, y) to (x1, y) and its label's box.
    struct Line {
        QString label;
        double y = 0, x0 = 0, x1 = 0;
        QRectF labelBox;
        bool chroma = false;
    };

    YCbCrParadePaletteGrats();

    // A unit outside 0..1 reads as 8-bit.
    static std::vector<Line> lines(int32_t unit, double width, double height);

    int32_t gratMode() const { return gratMode_.load(); }
    // Stores a changed unit (any other value than 1 is 8-bit) and redraws.
    void setGratMode(int32_t unit);

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using OVPaletteGrats::drawContents;

private:
    std::atomic<int32_t> gratMode_{EightBit};
};
