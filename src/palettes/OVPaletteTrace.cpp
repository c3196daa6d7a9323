/*
 * Supplies the arithmetic and shared settings of trace scopes. The envelope functions keep no
 * state of their own: the caller passes the same arrays in again each frame, and those arrays
 * carry the history. The two colours are loaded at construction and after each change of the
 * defaults, one atomic per component, while the source size has a mutex because its two numbers
 * must stay together.
 */
#include "palettes/OVPaletteTrace.h"

#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/ShaderResource.h"
#include "foundation/KTMFVideoDescription.h"
#include "palettes/OVPaletteGrats.h"
#include "platform/UserDefaults.h"

OVPaletteTrace::OVPaletteTrace()
{
    // Connecting before the first load means a change made in between is not missed; loading twice
    // does no harm.
    defaultsConnection_ = QObject::connect(&orvane::UserDefaults::standardUserDefaults(),
                                           &orvane::UserDefaults::valueChanged, this, [this](const QString&) {
                                               reloadPeakColor();
                                               reloadEnvelopeColor();
                                           }, Qt::DirectConnection);
    reloadPeakColor();
    reloadEnvelopeColor();
}

OVPaletteTrace::~OVPaletteTrace()
{
    // Ends the direct calls while the colour members still exist.
    QObject::disconnect(defaultsConnection_);
}

std::shared_ptr<OpenGLShader> OVPaletteTrace::createWeightedShaderSmall()
{
    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext();
    if (!base)
        return nullptr;
    auto shader = std::make_shared<OpenGLShader>(base);
    shader->addShaderDefine(QStringLiteral("#define TARGET_RT_LITTLE_ENDIAN"));
    shader->setFragmentShader(ShaderResource::fragmentSource(QStringLiteral("weightedshaderI8")));
    return shader;
}

float OVPaletteTrace::normalizedIntensity(float intensity, float srcPixelCount, float binCount, uint32_t sampling)
{
    // The offset of 0.1 keeps the trace faintly visible at intensity 0, where the fourth power is
    // 0.11^4, about 0.00015; intensity 1 gives 1.21^4, about 2.14. With 256 bins, 1024 pixels and
    // sampling 4 the other factors cancel to 1. The pixel count must not be zero.
    const float gain = (intensity + 0.1f) * 1.1f;
    const float fourth = gain * gain * gain * gain;
    return (binCount / srcPixelCount) * (float(sampling) * fourth);
}

float OVPaletteTrace::computeNormalizedIntensityForIntensity(float intensity, float srcPixelCount,
                                                             float binCount) const
{
    return normalizedIntensity(intensity, srcPixelCount, binCount, sampling());
}

uint32_t OVPaletteTrace::optimumPaletteBitDepthForMetaData(const KTMFVideoDescription& metaData)
{
    // One level per code value: 8 bits give 256, 10 bits 1024. The depth must stay below 32 for
    // the shift to be defined.
    return 1u << metaData.getBitDepthOfSinglePixelChannel();
}

// The returned pointer holds no reference, so it is valid only while something else keeps the
// child alive.
OVPaletteGrats* OVPaletteTrace::findGratsPalette() const
{
    for (const Ref& child : subPalettesList()) {
        if (auto* grats = dynamic_cast<OVPaletteGrats*>(child.get()))
            return grats;
    }
    return nullptr;
}

// All three arrays must hold at least n elements. With an envelope of 100, a kernel value of 60
// gives (300 + 60) / 4 = 90, which is kept as a slow fall; a value of 200 gives 125 and is
// overtaken by the 200 itself. Starting from 0, the first kernel value is taken at once.
void OVPaletteTrace::processMaxEnvelopesFromKernelOutput(const uint32_t* kernel, std::size_t n, uint32_t* dest,
                                                         uint32_t* peakDest)
{
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t k = kernel[i];
        const uint32_t t = (3u * dest[i] + k) >> 2; // wraps in uint32, as the envelope maths expects
        dest[i] = t > k ? t : k;
        peakDest[i] = peakDest[i] > k ? peakDest[i] : k;
    }
}

void OVPaletteTrace::processMinEnvelopesFromKernelOutput(const uint32_t* kernel, std::size_t n, uint32_t* dest,
                                                         uint32_t* peakDest)
{
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t k = kernel[i];
        // From 100, a kernel value of 200 lets the envelope rise only to 125, while 60 is taken at
        // once. After a reset to kMinEnvelopeReset the tripled value wraps, yet a kernel value of
        // 200 still gives 536870961 here, so the 200 wins.
        const uint32_t t = (3u * dest[i] + k) >> 2;
        dest[i] = t < k ? t : k;
        peakDest[i] = peakDest[i] < k ? peakDest[i] : k;
    }
}

void OVPaletteTrace::reloadPeakColor()
{
    // A missing default leaves the stored colour alone, which at first is all zeros and so fully
    // transparent. The four stores are separate, so a reader may briefly mix old and new
    // components.
    if (const std::optional<QColor> color = orvane::UserDefaults::standardUserDefaults().colorForKey("PeakColor")) {
        peak_[0].store(color->redF());
        peak_[1].store(color->greenF());
        peak_[2].store(color->blueF());
        peak_[3].store(color->alphaF());
    }
}

void OVPaletteTrace::reloadEnvelopeColor()
{
    if (const std::optional<QColor> color =
            orvane::UserDefaults::standardUserDefaults().colorForKey("EnvelopeColor")) {
        envelope_[0].store(color->redF());
        envelope_[1].store(color->greenF());
        envelope_[2].store(color->blueF());
        envelope_[3].store(color->alphaF());
    }
}

QSizeF OVPaletteTrace::srcSize() const
{
    // The lock keeps a reader from getting the width of one size with the height of another.
    std::lock_guard guard(sizeLock_);
    return srcSize_;
}

void OVPaletteTrace::setSrcSize(const QSizeF& size)
{
    std::lock_guard guard(sizeLock_);
    srcSize_ = size;
}
