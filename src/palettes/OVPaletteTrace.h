#pragma once
// The base of every trace scope content: the bit depth, sampling and source size that shape the
// kernel outputs, the weighted trace shader, the brightness factor of the user's trace intensity,
// the frame-to-frame smoothing of the minimum and maximum envelopes, and the envelope and peak
// colours (from the "EnvelopeColor" and "PeakColor" defaults, re-read whenever a default changes).
//
// Threads: the colours change on the thread that changed the defaults and are read by the drawing
// thread without a lock (single atomic floats); the envelope smoothing runs on the source's
// processing worker and the drawing thread reads the arrays while they change (a torn frame of
// envelope values is acceptable).

#include "palettes/OrvanePalette.h"

#include <QMetaObject>
#include <QSizeF>

#include <atomic>
#include <cstdint>
#include <memory>

class KTMFVideoDescription;
class OVPaletteGrats;
class OpenGLShader;

class OVPaletteTrace : public OrvanePalette {
    Q_OBJECT
public:
    OVPaletteTrace();
    ~OVPaletteTrace() override;

    // A new shader in the base context running "weightedshaderI8": each fragment is the drawing
    // colour at a brightness of min(count x "intensity", 1), count being the texel's first channel
    // in code values. Null without a base context.
    static std::shared_ptr<OpenGLShader> createWeightedShaderSmall();
    // Hook for subclasses when intensity, sampling, filter or bit depth change.
    virtual void traceIntensitiesNeedUpdate() {}
    // (B / N) x S x ((I + 0.1) x 1.1)^4 in single precision, S being this palette's sampling.
    float computeNormalizedIntensityForIntensity(float intensity, float srcPixelCount, float binCount) const;
    static float normalizedIntensity(float intensity, float srcPixelCount, float binCount, uint32_t sampling);
    // 1024 for 10-bit source formats, 256 for every other.
    static uint32_t optimumPaletteBitDepthForMetaData(const KTMFVideoDescription& metaData);
    // The first child (insertion order) that is a graticule.
    OVPaletteGrats* findGratsPalette() const;

    // Envelope smoothing over n elements in unsigned 32-bit arithmetic: the instantaneous envelope
    // jumps to a new extreme at once and otherwise moves a quarter of the way each frame; the peak
    // holds the extreme.
    static void processMaxEnvelopesFromKernelOutput(const uint32_t* kernel, std::size_t n, uint32_t* dest,
                                                    uint32_t* peakDest);
    static void processMinEnvelopesFromKernelOutput(const uint32_t* kernel, std::size_t n, uint32_t* dest,
                                                    uint32_t* peakDest);
    // What a minimum envelope is reset to (the largest signed 32-bit value).
    static constexpr uint32_t kMinEnvelopeReset = 2147483647u;

    void reloadPeakColor();
    void reloadEnvelopeColor();

    uint32_t paletteBitDepth() const { return paletteBitDepth_.load(); }
    void setPaletteBitDepth(uint32_t depth) { paletteBitDepth_.store(depth); }
    uint32_t sampling() const { return sampling_.load(); }
    void setSamplingFactor(uint32_t sampling) { sampling_.store(sampling); }
    QSizeF srcSize() const;
    void setSrcSize(const QSizeF& size);

    float envelopeRedComponent() const { return envelope_[0].load(); }
    float envelopeGreenComponent() const { return envelope_[1].load(); }
    float envelopeBlueComponent() const { return envelope_[2].load(); }
    float envelopeAlphaComponent() const { return envelope_[3].load(); }
    float peakRedComponent() const { return peak_[0].load(); }
    float peakGreenComponent() const { return peak_[1].load(); }
    float peakBlueComponent() const { return peak_[2].load(); }
    float peakAlphaComponent() const { return peak_[3].load(); }
    void setEnvelopeRedComponent(float v) { envelope_[0].store(v); }
    void setEnvelopeGreenComponent(float v) { envelope_[1].store(v); }
    void setEnvelopeBlueComponent(float v) { envelope_[2].store(v); }
    void setEnvelopeAlphaComponent(float v) { envelope_[3].store(v); }
    void setPeakRedComponent(float v) { peak_[0].store(v); }
    void setPeakGreenComponent(float v) { peak_[1].store(v); }
    void setPeakBlueComponent(float v) { peak_[2].store(v); }
    void setPeakAlphaComponent(float v) { peak_[3].store(v); }

private:
    std::atomic<uint32_t> paletteBitDepth_{256};
    std::atomic<uint32_t> sampling_{1};
    mutable std::mutex sizeLock_;
    QSizeF srcSize_;
    std::atomic<float> envelope_[4] = {0.f, 0.f, 0.f, 0.f};
    std::atomic<float> peak_[4] = {0.f, 0.f, 0.f, 0.f};
    QMetaObject::Connection defaultsConnection_;
};
