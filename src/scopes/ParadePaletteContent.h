#pragma once
// The base of the two parades (YCbCr and RGB): three component traces side by side (or laid over
// one another), Weighted through the weighted trace shader or Mono tinted, with optional smoothed
// and peak envelopes per component. The engine side is a ScopeKernelSet of three traces and six
// envelopes; the subclasses name the kernels, tint the traces and place the panels.
//
// Threads: setters and state on the main thread only record what is wanted; newSourceFormat on the
// frame thread rebuilds (the kernel set's rebuild mutex); traceReady uploads on the engine's worker
// under the texture's lock; drawContents on the view's drawing thread reads envelope copies.

#include "palettes/OVPaletteTrace.h"
#include "scopes/ScopeKernelSet.h"
#include "scopes/ScopeOutputs.h"

#include <QColor>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <memory>

class OpenGLTextureNSMutableData;

class ParadePaletteContent : public OVPaletteTrace, public ScopeKernelSet::Sink, public ScopeOutputs {
    Q_OBJECT
    Q_PROPERTY(int mode READ mode WRITE setMode)
    Q_PROPERTY(uint sampling READ sampling WRITE setSampling)
    Q_PROPERTY(float intensity READ intensity WRITE setIntensity)
    Q_PROPERTY(bool intensityEnabled READ intensityEnabled NOTIFY intensityEnabledChanged)
    Q_PROPERTY(bool showEnvelope READ showEnvelope WRITE setShowEnvelope)
    Q_PROPERTY(bool showPeakEnvelope READ showPeakEnvelope WRITE setShowPeakEnvelope)
public:
    enum Mode : int32_t { Weighted = 0, Mono = 2 };

    struct KernelNames {
        const char* weighted[3];
        const char* mono[3];
        const char* minimum[3];
        const char* maximum[3];
    };

    ~ParadePaletteContent() override;

    int32_t mode() const { return mode_.load(); }
    // 0 Weighted; any other value is Mono. The next frame rebuilds.
    void setMode(int32_t mode);
    // 0 counts as 1; above 8 is 8.
    void setSampling(uint32_t sampling);
    float intensity() const { return intensity_.load(); }
    // Clamped to 0..1; not a number leaves it as it is.
    void setIntensity(float intensity);
    bool intensityEnabled() const { return mode_.load() == Weighted; }
    bool showEnvelope() const { return showEnvelope_.load(); }
    void setShowEnvelope(bool show);
    bool showPeakEnvelope() const { return showPeakEnvelope_.load(); }
    void setShowPeakEnvelope(bool show);
    Q_INVOKABLE void resetPeaks();

    // VideoSourcePalette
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

    // What the next frame builds, from the settings and a frame's width and bit depth.
    ScopeKernelSet::Plan plan(uint32_t columns, uint32_t levels) const;
    ScopeKernelSet& kernels() { return kernels_; }
    OpenGLTextureNSMutableData* texture(int component) const { return textures_[size_t(component)].get(); }
    bool hasDrawnTrace() const { return writtenDataToTexture_.load(); }

    // The rectangle of a component's panel (y up), given the palette's rectangle and the origin.
    virtual QRectF panelRect(int component, const QRectF& bounds, const QPointF& origin) const = 0;

signals:
    void intensityEnabledChanged(bool enabled);

protected:
    explicit ParadePaletteContent(const KernelNames& names);
    // The contents' own sidebar rows, then the shared ones ("Sampling" .. "Peak") in order.
    void registerModeRow(const QString& group, const QVariantList& modes);
    void registerSamplingIntensityRows();
    void registerEnvelopeRows();
    // Loads the shared keys present in a saved state ("sampling", "mode", "intensity",
    // "instantaneous", "peak") in that order; values of the wrong kind are ignored.
    void applySharedState(const QVariantMap& state);
    void insertSharedState(QVariantMap& state) const;

    // Extra properties of every output (the RGB transform).
    virtual void addOutputProperties(ScopeKernelSet::Output& output) const { (void)output; }
    virtual QColor traceTint(int component) const = 0;
    // Draws the envelopes; the default draws each component's over its own panel.
    virtual void drawEnvelopes(KTOpenGLDrawableProtocol& target, const QRectF& bounds, const QPointF& origin);
    void drawEnvelopeSet(KTOpenGLDrawableProtocol& target, const ScopeKernelSet::Envelopes& e, const QRectF& panel);
    // The envelopes of a component as last copied by drawEnvelopes.
    ScopeKernelSet::Envelopes& drawnEnvelopes(int component) { return drawn_[size_t(component)]; }
    void applyTints();

private:
    void configureTextures(uint32_t columns, uint32_t levels);

    const KernelNames names_;
    ScopeKernelSet kernels_{this, 3};
    std::array<std::shared_ptr<OpenGLTextureNSMutableData>, 3> textures_;
    std::atomic<int32_t> mode_{Weighted};
    std::atomic<float> intensity_{0.5f};
    std::atomic<bool> showEnvelope_{false}, showPeakEnvelope_{false};
    std::atomic<bool> writtenDataToTexture_{false};
    std::atomic<uint32_t> sourceHeight_{0};
    std::array<ScopeKernelSet::Envelopes, 3> drawn_; // drawing thread
};
