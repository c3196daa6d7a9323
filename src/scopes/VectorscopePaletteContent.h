#pragma once
// The vectorscope: the chroma of every sampled pixel on a B x B plane (Cb right, Cr up), drawn as a
// trace texture (Weighted through the weighted trace shader, Mono, both tinted with the
// "TraceColor" default, or Color: each cell in the colour of its pixels), with the 36-sector
// instantaneous and peak envelopes, over a VectorscopePaletteGrats child. The engine side is a
// ChromaPlaneKernelSet of one band.
//
// Colour space: Auto (3) shows the targets of the frames' own matrix, decided by the foundation's
// colour rule (ycbcrMatrixOf), so the scope, its targets and the picture agree; NTSC (0) stretches
// the plane 0.895 x 1.21. Zoom 1, 1.875 or 2 enlarges trace and envelopes, not the graticule.
//
// Threads: newSourceFormat on the frame-delivery thread; traceReady on the engine's worker (upload
// under the texture's lock); drawContents on the display link; setters on the main thread. Setters
// record what is wanted; the next frame applies it.

#include "palettes/OVPaletteTrace.h"
#include "foundation/YCbCrMatrix.h"
#include "scopes/ChromaPlaneKernelSet.h"

#include <QVariantMap>

#include <atomic>
#include <memory>
#include <vector>

class OpenGLTextureNSMutableData;
class VectorscopePaletteGrats;

class VectorscopePaletteContent : public OVPaletteTrace, public ChromaPlaneKernelSet::TraceSink {
    Q_OBJECT
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(uint sampling READ sampling WRITE setSampling)
    Q_PROPERTY(int yuvyiq READ yuvyiq WRITE setYuvyiq)
    Q_PROPERTY(float intensity READ intensity WRITE setIntensity)
    Q_PROPERTY(bool intensityEnabled READ intensityEnabled NOTIFY modeChanged)
    Q_PROPERTY(int zoomVal READ zoomVal WRITE setZoomVal)
    Q_PROPERTY(bool showEnvelope READ showEnvelope WRITE setShowEnvelope)
    Q_PROPERTY(bool showPeakEnvelope READ showPeakEnvelope WRITE setShowPeakEnvelope)
public:
    VectorscopePaletteContent();
    ~VectorscopePaletteContent() override;

    int32_t mode() const { return mode_.load(); }
    // 0 Weighted, 1 Color, 2 Mono; other values draw nothing.
    void setMode(int32_t mode);
    // 0 counts as 1.
    void setSampling(uint32_t sampling);
    float intensity() const { return intensity_.load(); }
    // Clamped to 0..1; not a number is ignored.
    void setIntensity(float intensity);
    int32_t yuvyiq() const { return yuvyiq_.load(); }
    // 0 NTSC, 1 Rec. 601, 2 Rec. 709, 3 Auto.
    void setYuvyiq(int32_t colorSpace);
    int32_t incomingsignalcolorspace() const { return incoming_.load(); }
    void setIncomingsignalcolorspace(int32_t colorSpace);
    // The colour space whose targets and stretch are shown.
    int32_t effectiveColorSpace() const;
    int32_t zoomVal() const { return zoomVal_.load(); }
    void setZoomVal(int32_t zoom);
    float zoom() const { return zoom_.load(); }
    float xScaleVal() const { return xScaleVal_.load(); }
    float yScaleVal() const { return yScaleVal_.load(); }
    bool showEnvelope() const { return showEnvelope_.load(); }
    void setShowEnvelope(bool show);
    bool showPeakEnvelope() const { return showPeakEnvelope_.load(); }
    void setShowPeakEnvelope(bool show);
    bool intensityEnabled() const { return mode_.load() == 0; }
    Q_INVOKABLE void resetPeaks();
    // Without shader support the weighted trace cannot be drawn: Weighted becomes Mono.
    void setShadersEnabled(bool enabled);
    bool shadersEnabled() const { return shadersEnabled_.load(); }

    QVariantMap getStateAsDict() const override;
    // Applies each key that is present; values of the wrong type or out of range are ignored or
    // clamped.
    void setStateFromDict(const QVariantMap& state) override;

    bool isDataPalette() const override { return true; }
    void newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>& sample,
                         const std::shared_ptr<KTMFVideoDescription>& description) override;

    bool respondsToDrawContents() const override { return true; }
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;
    void closePalette() override;
    void setBaseView(VideoView* view) override;

    // The hue-line end of the graticule takes a drag.
    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF& point) override;
    using OVPaletteTrace::trapMouseDown;
    void mouseDrag(const QPointF& delta) override;

    void traceReady(size_t band, const uint8_t* plane, uint32_t levels, uint32_t cellBytes) override;
    void traceIntensitiesNeedUpdate() override;

    ChromaPlaneKernelSet& kernels() { return kernels_; }
    VectorscopePaletteGrats* graticule() const { return grats_.get(); }
    bool writtenDataToTexture() const { return writtenDataToTexture_.load(); }

signals:
    void modeChanged();

private:
    void registerSideBarRows();
    void pushSettings();
    void updateGratsAndScaling();

    ChromaPlaneKernelSet kernels_{ChromaPlaneKernelSet::vectorscopeBands(), this};
    std::shared_ptr<VectorscopePaletteGrats> grats_;
    std::shared_ptr<OpenGLTextureNSMutableData> texture_;
    std::atomic<int32_t> mode_{0}, yuvyiq_{3}, incoming_{2}, zoomVal_{0};
    std::atomic<float> intensity_{0.5f}, zoom_{1.0f}, xScaleVal_{1.0f}, yScaleVal_{1.0f};
    std::atomic<bool> showEnvelope_{false}, showPeakEnvelope_{false}, shadersEnabled_{true};
    std::atomic<bool> writtenDataToTexture_{false};
    int builtRebuild_ = 0;                       // frame thread
    YCbCrMatrix builtMatrix_ = YCbCrMatrix::Rec709; // frame thread: the Color shader's matrix
    QMetaObject::Connection defaultsConnection_;
    ChromaPlaneKernelSet::Envelopes drawn_; // drawing thread
    std::vector<QPointF> outline_;          // drawing thread
};
