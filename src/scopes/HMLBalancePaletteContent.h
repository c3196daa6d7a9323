#pragma once
// HML balance: the vectorscope split into three luma bands (Lows below the low threshold, Mids
// between, Highs above), each band's chroma plane drawn in its own circle of a zig-zag, with its
// envelopes, over an HMLBalancePaletteGrats child. The engine side is a ChromaPlaneKernelSet of
// three bands; thresholds are IRE values turned into codes of the source's depth.
//
// Threads as VectorscopePaletteContent: setters record, the frame thread applies; uploads go to the
// band's texture between beginLoading and endLoading on the worker.

#include "palettes/OVPaletteTrace.h"
#include "scopes/ChromaPlaneKernelSet.h"

#include <QVariantMap>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class OpenGLTextureNSMutableData;
class HMLBalancePaletteGrats;

class HMLBalancePaletteContent : public OVPaletteTrace, public ChromaPlaneKernelSet::TraceSink {
    Q_OBJECT
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(uint sampling READ sampling WRITE setSampling)
    Q_PROPERTY(float intensity READ intensity WRITE setIntensity)
    Q_PROPERTY(bool intensityEnabled READ intensityEnabled NOTIFY modeChanged)
    Q_PROPERTY(float zoom READ zoom WRITE setZoom)
    Q_PROPERTY(int lowIREThreshold READ lowIREThreshold WRITE setLowIREThreshold)
    Q_PROPERTY(int highIREThreshold READ highIREThreshold WRITE setHighIREThreshold)
    Q_PROPERTY(bool showEnvelope READ showEnvelope WRITE setShowEnvelope)
    Q_PROPERTY(bool showPeakEnvelope READ showPeakEnvelope WRITE setShowPeakEnvelope)
public:
    HMLBalancePaletteContent();
    ~HMLBalancePaletteContent() override;

    int32_t mode() const { return mode_.load(); }
    // 0 Weighted, 1 Mono; other values register no trace kernel.
    void setMode(int32_t mode);
    void setSampling(uint32_t sampling); // 0 counts as 1
    float intensity() const { return intensity_.load(); }
    void setIntensity(float intensity); // clamped to 0..1, NaN ignored
    float zoom() const { return zoom_.load(); }
    void setZoom(float zoom); // clamped to 0.01..10, NaN ignored
    int32_t lowIREThreshold() const { return lowIRE_.load(); }
    void setLowIREThreshold(int32_t ire);
    int32_t highIREThreshold() const { return highIRE_.load(); }
    void setHighIREThreshold(int32_t ire);
    // trunc(ire x 2.19 + 16), or trunc(ire x 8.76 + 64) at 10 bits, clamped to the codes 0..B-1 (a
    // negative threshold would otherwise wrap to a huge code).
    static uint32_t codePointForIRE(int32_t ire, uint32_t levels);
    bool showEnvelope() const { return showEnvelope_.load(); }
    void setShowEnvelope(bool show);
    bool showPeakEnvelope() const { return showPeakEnvelope_.load(); }
    void setShowPeakEnvelope(bool show);
    Q_INVOKABLE void resetPeaks();
    // The Intensity row applies to Weighted mode only.
    bool intensityEnabled() const { return mode_.load() == 0; }
    void setShadersEnabled(bool enabled); // without shaders Weighted becomes Mono
    void setBaseView(VideoView* view) override;

    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    bool isDataPalette() const override { return true; }
    void newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>& sample,
                         const std::shared_ptr<KTMFVideoDescription>& description) override;
    bool respondsToDrawContents() const override { return true; }
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;
    void closePalette() override;

    void traceReady(size_t band, const uint8_t* plane, uint32_t levels, uint32_t cellBytes) override;
    void traceIntensitiesNeedUpdate() override;

    ChromaPlaneKernelSet& kernels() { return kernels_; }
    HMLBalancePaletteGrats* graticule() const { return grats_.get(); }

signals:
    void modeChanged();

private:
    void registerSideBarRows();
    void pushSettings(uint32_t levels);

    ChromaPlaneKernelSet kernels_{ChromaPlaneKernelSet::hmlBands(), this};
    std::shared_ptr<HMLBalancePaletteGrats> grats_;
    std::array<std::shared_ptr<OpenGLTextureNSMutableData>, 3> textures_;
    std::atomic<int32_t> mode_{0}, lowIRE_{10}, highIRE_{90};
    std::atomic<float> intensity_{0.5f}, zoom_{1.0f};
    std::atomic<bool> showEnvelope_{false}, showPeakEnvelope_{false}, shadersEnabled_{true};
    std::atomic<bool> writtenDataToTexture_{false};
    int builtRebuild_ = 0;
    QMetaObject::Connection defaultsConnection_;
    ChromaPlaneKernelSet::Envelopes drawn_;
    std::vector<QPointF> outline_;
};
