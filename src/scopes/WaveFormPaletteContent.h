#pragma once
// The waveform scope: for every source column, how its samples spread over the levels, drawn as a
// trace texture (Weighted through the weighted trace shader, Mono tinted) with optional smoothed
// and peak envelopes, over a WaveFormPaletteGrats child. The engine side (kernels, outputs,
// envelopes) is WaveformKernelSet.
//
// Threads: newSourceFormat on the frame-delivery thread (binding and rebuilds); traceReady on the
// engine's worker (upload into the double-buffered texture under the texture's lock); drawContents
// on the view's display link; setters and state on the main thread. Setters only record what is
// wanted; the next frame applies it.

#include "foundation/YCbCrMatrix.h"
#include "palettes/OVPaletteTrace.h"
#include "scopes/ScopeOutputs.h"
#include "scopes/WaveformKernelSet.h"

#include <QVariantMap>

#include <atomic>
#include <memory>

class OpenGLTextureNSMutableData;
class WaveFormPaletteGrats;

class WaveFormPaletteContent : public OVPaletteTrace, public WaveformKernelSet::TraceSink, public ScopeOutputs {
    Q_OBJECT
    // Settings orvane-scope-shot renders one by one: property:value,value;...
    Q_CLASSINFO("ScopeShotSettings", "mode:0,1,2;filtermode:0,1,2;sampling:1,2,4,8;scaleMode:0,1;showEnvelope:1;showPeakEnvelope:1")
    Q_PROPERTY(int mode READ mode WRITE setMode)
    Q_PROPERTY(uint sampling READ sampling WRITE setSampling)
    Q_PROPERTY(float intensity READ intensity WRITE setIntensity)
    Q_PROPERTY(bool intensityEnabled READ intensityEnabled NOTIFY controlsEnabledChanged)
    Q_PROPERTY(int scaleMode READ scaleMode WRITE setScaleMode)
    Q_PROPERTY(int filtermode READ filtermode WRITE setFiltermode NOTIFY filtermodeChanged)
    Q_PROPERTY(bool enableFiltering READ enableFiltering NOTIFY controlsEnabledChanged)
    Q_PROPERTY(bool showEnvelope READ showEnvelope WRITE setShowEnvelope)
    Q_PROPERTY(bool showPeakEnvelope READ showPeakEnvelope WRITE setShowPeakEnvelope)
public:
    WaveFormPaletteContent();
    ~WaveFormPaletteContent() override;

    int32_t mode() const { return mode_.load(); }
    // 0 Weighted, 1 Color, 2 Mono; other values register no trace kernel and draw nothing.
    // Any mode but Weighted sets the filter to Luma.
    void setMode(int32_t mode);
    int32_t filtermode() const { return filter_.load(); }
    void setFiltermode(int32_t filter);
    float intensity() const { return intensity_.load(); }
    // Clamped to 0..1; not a number leaves it as it is.
    void setIntensity(float intensity);
    // 0 counts as 1.
    void setSampling(uint32_t sampling);
    int32_t scaleMode() const { return scaleMode_.load(); }
    void setScaleMode(int32_t range);
    bool showEnvelope() const { return showEnvelope_.load(); }
    void setShowEnvelope(bool show);
    bool showPeakEnvelope() const { return showPeakEnvelope_.load(); }
    void setShowPeakEnvelope(bool show);
    Q_INVOKABLE void resetPeaks();
    // Intensity and Filter apply to Weighted mode only.
    bool intensityEnabled() const { return mode_.load() == WaveformKernelSet::Weighted; }
    bool enableFiltering() const { return mode_.load() == WaveformKernelSet::Weighted; }

    QVariantMap getStateAsDict() const override;
    // Reads every setting whether present or not (a missing one reads as 0 or off, a missing
    // "sampling" as every row); values of the wrong type read as missing.
    void setStateFromDict(const QVariantMap& state) override;

    // VideoSourcePalette
    bool isDataPalette() const override { return true; }
    void newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>& sample,
                         const std::shared_ptr<KTMFVideoDescription>& description) override;

    // Drawing
    bool respondsToDrawContents() const override { return true; }
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;
    void closePalette() override;

    // Trace placement within the palette (y up): L(v) for a level in IRE.
    static double pixelForLuma(double ire, int32_t range, double height);

    void traceReady(const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes, uint32_t rows) override;
    void traceIntensitiesNeedUpdate() override;
    Named currentOutputs() const override;

    WaveformKernelSet& kernels() { return kernels_; }
    WaveFormPaletteGrats* graticule() const { return grats_.get(); }
    OpenGLTextureNSMutableData* texture() const { return texture_.get(); }
    bool hasDrawnTrace() const { return writtenDataToTexture_.load(); }

signals:
    void controlsEnabledChanged();
    void filtermodeChanged(int filter);

private:
    void registerSideBarRows();
    void pushSettings();
    // Texels per row shown: B (2B for the Flat filter) bytes, or B colour cells in Color mode.
    void configureTexture(uint32_t columns, uint32_t shownTexels, YCbCrMatrix matrix);

    WaveformKernelSet kernels_{this};
    std::shared_ptr<WaveFormPaletteGrats> grats_;
    std::shared_ptr<OpenGLTextureNSMutableData> texture_;
    std::atomic<int32_t> mode_{0}, filter_{0}, scaleMode_{0};
    std::atomic<float> intensity_{0.5f};
    std::atomic<bool> showEnvelope_{false}, showPeakEnvelope_{false};
    std::atomic<bool> writtenDataToTexture_{false};
    std::atomic<uint32_t> sourceHeight_{0};
    int builtRebuild_ = 0; // frame thread
    YCbCrMatrix builtMatrix_ = YCbCrMatrix::Rec601; // frame thread: the Color shader's matrix
    WaveformKernelSet::Envelopes drawn_; // drawing thread's copy
};
