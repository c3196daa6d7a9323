#pragma once
// The histogram graticules: three vertical guide lines, a ramp wedge under them, and in the
// logarithmic scale one line per power of ten. LumaHistogramGrats labels every power; the R'G'B'
// one draws the guides at the transform's black and white and, stacked in three panels, repeats
// the powers in each panel without the top one, the lowest drawn thicker and unlabelled.

#include "palettes/OVPaletteGrats.h"

#include <QString>

#include <array>
#include <atomic>
#include <vector>

class HistogramPaletteGrats : public OVPaletteGrats {
    Q_OBJECT
public:
    HistogramPaletteGrats(); // registers "Graticules" and "Grat Intensity"
    struct PowerLine {
        double y = 0;    // y-up
        double width = 1.5;
        QString label;   // empty: unlabelled
    };

    // Left margin: 35 points in the logarithmic scale, else 0.
    static double margin(int32_t scaleType) { return scaleType == 1 ? 35.0 : 0.0; }

    int32_t numberOfPixels() const { return numberOfPixels_.load(); }
    void setNumberOfPixels(int32_t n) { numberOfPixels_ = n; } // no redraw
    int32_t scaleType() const { return scaleType_.load(); }
    void setScaleType(int32_t scale);

    // x of the three guide lines (left, middle, right) in a palette of width w.
    virtual std::array<double, 3> guides(double w) const;
    // The power-of-ten lines of a palette of height h (none in the linear scale).
    virtual std::vector<PowerLine> powerLines(double h) const;

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using OVPaletteGrats::drawContents;

private:
    std::atomic<int32_t> numberOfPixels_{0}, scaleType_{0};
};

class LumaHistogramGrats : public HistogramPaletteGrats {
    Q_OBJECT
};

class RGBHistogramGrats : public HistogramPaletteGrats {
    Q_OBJECT
public:
    uint32_t mode() const { return mode_.load(); }
    void setMode(uint32_t transform);
    int32_t layout() const { return layout_.load(); }
    void setLayout(int32_t layout);

    std::array<double, 3> guides(double w) const override;
    std::vector<PowerLine> powerLines(double h) const override;

private:
    std::atomic<uint32_t> mode_{0};
    std::atomic<int32_t> layout_{0};
};
