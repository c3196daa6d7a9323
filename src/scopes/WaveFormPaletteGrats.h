#pragma once
// The waveform's graticule: level lines and labels in IRE, 8-bit, 10-bit or millivolt units over the
// 0..100 or the -40..120 IRE range, right of a 33-point label column. A bitmap palette, redrawn only
// when the unit, the range, the size or the colours change.

#include "palettes/OVPaletteGrats.h"

#include <QRectF>
#include <QStringList>

#include <atomic>
#include <vector>

class WaveFormPaletteGrats : public OVPaletteGrats {
    Q_OBJECT
    // Settings orvane-scope-shot renders one by one: property:value,value;...
    Q_CLASSINFO("ScopeShotSettings", "gratMode:0,1,2,3")
    Q_PROPERTY(int gratMode READ gratMode WRITE setGratMode)
public:
    enum Unit : int32_t { IRE = 0, EightBit = 1, TenBit = 2, MilliVolts = 3 };
    enum Range : int32_t { Range0To100 = 0, RangeMinus40To120 = 1 };

    struct Scale {
        double lo = 0, hi = 0;
        QStringList labels;
    };
    // y-up palette coordinates: the line from (33, y) to (width, y) and the label's box.
    struct Line {
        QString label;
        double y = 0;
        QRectF labelBox;
    };

    WaveFormPaletteGrats();

    // A unit or range outside its values reads as the first one.
    static Scale scaleFor(int32_t unit, int32_t range);
    static std::vector<Line> lines(int32_t unit, int32_t range, double width, double height);

    int32_t gratMode() const { return gratMode_.load(); }
    // Redraws only on a change.
    void setGratMode(int32_t unit);
    int32_t scaleMode() const { return scaleMode_.load(); }
    void setScaleMode(int32_t range);

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using OVPaletteGrats::drawContents;

    // Where the label column ends and the lines begin.
    static constexpr double kLabelColumn = 33.0;

private:
    std::atomic<int32_t> gratMode_{IRE};
    std::atomic<int32_t> scaleMode_{Range0To100};
};
