#pragma once
// The histogram scopes: LumaHistogramContent (one luma histogram of B bins) and RGBHistogramContent
// (R'G'B' histograms of 2B bins, stacked red-green-blue from the bottom or overlaid, under one of
// three transforms), linear or logarithmic, drawn as filled strips over a histogram graticule. The
// engine side is a HistogramKernelSet; drawing reads a copy of its last sums.
//
// Threads: setters record (any thread); newSourceFormat applies on the frame thread; sums on the
// engine's worker; drawContents on the display link.

#include "palettes/OVPaletteTrace.h"
#include "scopes/HistogramKernelSet.h"

#include <QVariantMap>

#include <atomic>
#include <memory>
#include <vector>

class HistogramPaletteGrats;
class LumaHistogramGrats;
class RGBHistogramGrats;

class HistogramPaletteBase : public OVPaletteTrace {
    Q_OBJECT
    Q_PROPERTY(uint sampling READ sampling WRITE setSampling)
    Q_PROPERTY(int scaling READ scaling WRITE setScaling)
public:
    HistogramPaletteBase(std::vector<QString> kernels, bool doubleBins);
    ~HistogramPaletteBase() override;

    void setSampling(uint32_t sampling); // 0 counts as 1
    int32_t scaling() const { return scaling_.load(); }
    void setScaling(int32_t scaling);    // 0 Linear, 1 Logarithmic; other values read as Linear

    bool isDataPalette() const override { return true; }
    void newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>& sample,
                         const std::shared_ptr<KTMFVideoDescription>& description) override;
    bool respondsToDrawContents() const override { return true; }
    void closePalette() override;

    HistogramKernelSet& kernels() { return kernels_; }
    // The full scale the bars are drawn against: trunc(log10(N) x 100) in the logarithmic scale,
    // else the largest value of all bins of all channels (hidden ones too).
    static uint32_t fullScale(const HistogramKernelSet::Snapshot& s);

protected:
    virtual HistogramPaletteGrats* histogramGrats() const = 0;
    virtual uint32_t transform() const { return 0; }
    void pushSettings();
    // "Sampling" and "Scaling" (each scope's group comes first).
    void registerSamplingScalingRows();

    HistogramKernelSet kernels_;
    std::atomic<int32_t> scaling_{0};
    HistogramKernelSet::Snapshot drawn_; // drawing thread
    std::vector<QPointF> strip_;         // drawing thread
};

class LumaHistogramContent : public HistogramPaletteBase {
    Q_OBJECT
public:
    LumaHistogramContent();
    LumaHistogramGrats* graticule() const { return grats_.get(); }
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;

protected:
    HistogramPaletteGrats* histogramGrats() const override;

private:
    std::shared_ptr<LumaHistogramGrats> grats_;
};

class RGBHistogramContent : public HistogramPaletteBase {
    Q_OBJECT
    Q_PROPERTY(uint mode READ mode WRITE setMode)
    Q_PROPERTY(int layout READ layout WRITE setLayout)
public:
    RGBHistogramContent();
    RGBHistogramGrats* graticule() const { return grats_.get(); }
    uint32_t mode() const { return mode_.load(); }
    void setMode(uint32_t transform); // 0 RGB, 1 Studio RGB, 2 Unclamped RGB; others ignored
    int32_t layout() const { return layout_.load(); }
    void setLayout(int32_t layout); // 0 panels; any other value overlays
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;

protected:
    HistogramPaletteGrats* histogramGrats() const override;
    uint32_t transform() const override { return mode_.load(); }

private:
    std::shared_ptr<RGBHistogramGrats> grats_;
    std::atomic<uint32_t> mode_{0};
    std::atomic<int32_t> layout_{0};
};
