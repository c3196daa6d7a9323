#pragma once
// The channel plot: a 2B x 2B scatter of one channel (Y, Cb, Cr, R, G or B) against another, drawn
// through the weighted trace shader into the largest centred square, over a ChannelPlotPaletteGrats
// child, its frame titled "Channel Plot: <X> x <Y>". A channel change is folded in by a recompile;
// the engine or the bit depth changing rebuilds.
//
// Threads: as ParadePaletteContent (setters record, the frame thread applies).

#include "palettes/OVPaletteTrace.h"
#include "scopes/ScopeKernelSet.h"
#include "scopes/ScopeOutputs.h"

#include <QVariantMap>

#include <atomic>
#include <memory>

class ChannelPlotPaletteGrats;
class OpenGLTextureNSMutableData;

class ChannelPlotContent : public OVPaletteTrace, public ScopeKernelSet::Sink, public ScopeOutputs {
    Q_OBJECT
    // Settings orvane-scope-shot renders one by one: property:value,value;...
    Q_CLASSINFO("ScopeShotSettings", "xAxisSelection:1,2,3,4,5,6;yAxisSelection:1,2,3,4,5,6;sampling:1,2,4,8")
    Q_PROPERTY(uint xAxisSelection READ xAxisSelection WRITE setXAxisSelection)
    Q_PROPERTY(uint yAxisSelection READ yAxisSelection WRITE setYAxisSelection)
    Q_PROPERTY(uint sampling READ sampling WRITE setSampling)
    Q_PROPERTY(float intensity READ intensity WRITE setIntensity)
public:
    ChannelPlotContent();
    ~ChannelPlotContent() override;

    // 1 "Y", 2 "Cb", 3 "Cr", 4 "R", 5 "G", 6 "B"; empty for any other number.
    static QString channelName(uint32_t channel);

    uint32_t xAxisSelection() const { return xAxis_.load(); }
    uint32_t yAxisSelection() const { return yAxis_.load(); }
    // A channel outside 1..6 is refused (the kernel would have nothing to plot).
    void setXAxisSelection(uint32_t channel);
    void setYAxisSelection(uint32_t channel);
    void setSampling(uint32_t sampling);
    float intensity() const { return intensity_.load(); }
    void setIntensity(float intensity);

    // "Channel Plot: <X> x <Y>"; sent to the frame palette holding this content.
    QString paletteTitle() const;
    void updatePaletteTitle();

    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    bool isDataPalette() const override { return true; }
    void newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>& sample,
                         const std::shared_ptr<KTMFVideoDescription>& description) override;
    bool respondsToDrawContents() const override { return true; }
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;
    void closePalette() override;

    void traceReady(int32_t component, const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes,
                    uint32_t rows) override;
    void traceIntensitiesNeedUpdate() override;
    Named currentOutputs() const override { return kernels_.namedOutputs(); }

    ScopeKernelSet::Plan plan(uint32_t levels) const;
    // The largest square centred in the palette (y up).
    static QRectF plotRect(const QRectF& bounds, const QPointF& origin);
    ScopeKernelSet& kernels() { return kernels_; }
    ChannelPlotPaletteGrats* graticule() const { return grats_.get(); }
    OpenGLTextureNSMutableData* texture() const { return texture_.get(); }

private:
    void configureTexture(uint32_t levels);

    ScopeKernelSet kernels_{this, 1};
    std::shared_ptr<ChannelPlotPaletteGrats> grats_;
    std::shared_ptr<OpenGLTextureNSMutableData> texture_;
    std::atomic<uint32_t> xAxis_{2}, yAxis_{3};
    std::atomic<float> intensity_{0.5f};
    std::atomic<bool> writtenDataToTexture_{false};
};
