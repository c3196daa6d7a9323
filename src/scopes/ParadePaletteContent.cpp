/*
 * Shows three component traces of a video source, with optional minimum and maximum envelopes
 * drawn over them. newSourceFormat hands the outputs described by plan to kernels_ and sizes the
 * textures to match. traceReady loads finished traces into those textures, and drawContents draws
 * them once writtenDataToTexture_ is set. The mode ties these together: it selects the kernels in
 * plan and the shader in configureTextures, so a change hides the old trace.
 */
#include "scopes/ParadePaletteContent.h"

#include "engine/KTProcessingEngine.h"
#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTextureNSMutableData.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/gl/GLHeaders.h"
#include "scopes/ScopeEnvelopeDrawing.h"
#include "scopes/ScopeKernelOutput.h"
#include "scopes/ScopeSideBar.h"

#include <cmath>

using Output = ScopeKernelSet::Output;
using Role = ScopeKernelSet::Role;

ParadePaletteContent::ParadePaletteContent(const KernelNames& names) : names_(names)
{
    // Without a base context the textures stay null, which is why later uses test them.
    if (GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext())
        for (auto& t : textures_)
            t = std::make_shared<OpenGLTextureNSMutableData>(base);
}

ParadePaletteContent::~ParadePaletteContent()
{
    // Covers a palette destroyed without closePalette. After closePalette this is a second close,
    // which kernels_ has to accept.
    kernels_.close();
}

void ParadePaletteContent::registerModeRow(const QString& group, const QVariantList& modes)
{
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), group}});
    QVariantMap row = ScopeSideBar::boundRow(this, SideBarItemTagBinding, "mode", tr("Mode"));
    row.insert(QString::fromLatin1(SideBarItemMenuItems), modes);
    registerParameterOfType(QStringLiteral("PopupItem"), row);
}

void ParadePaletteContent::registerSamplingIntensityRows()
{
    ScopeSideBar::registerSamplingRow(*this, this);
    ScopeSideBar::registerIntensityRow(*this, this);
}

void ParadePaletteContent::registerEnvelopeRows()
{
    ScopeSideBar::registerEnvelopeRows(*this, this);
}

void ParadePaletteContent::setMode(int32_t mode)
{
    // Values other than Weighted become Mono, so an unknown number from a saved state cannot
    // create a third mode.
    const int32_t m = mode == Weighted ? Weighted : Mono;
    // The exchange stores and compares in one atomic step, so setting the current mode again
    // neither blanks the trace nor emits the signal.
    if (mode_.exchange(m) != m) {
        writtenDataToTexture_ = false; // nothing drawn until the new trace arrives
        emit intensityEnabledChanged(m == Weighted);
    }
}

void ParadePaletteContent::setSampling(uint32_t sampling)
{
    // A factor of 0 becomes 1.
    setSamplingFactor(std::clamp<uint32_t>(sampling, 1, 8));
    traceIntensitiesNeedUpdate();
}

void ParadePaletteContent::setIntensity(float intensity)
{
    // std::clamp lets NaN through, as its comparisons are false, and it would end up in the
    // shader.
    if (std::isnan(intensity))
        return;
    intensity_ = std::clamp(intensity, 0.0f, 1.0f);
    traceIntensitiesNeedUpdate();
}

// The flag is read in two places: plan requests the envelope outputs when either envelope is on,
// and drawContents decides whether to draw them.
void ParadePaletteContent::setShowEnvelope(bool show)
{
    showEnvelope_ = show;
}

void ParadePaletteContent::setShowPeakEnvelope(bool show)
{
    showPeakEnvelope_ = show;
}

void ParadePaletteContent::resetPeaks()
{
    kernels_.resetPeaks();
}

// Values go through the setters, so their limits apply to saved states too. A key that yields no
// value leaves its setting unchanged, which allows partial maps.
void ParadePaletteContent::applySharedState(const QVariantMap& state)
{
    using namespace ScopeSideBar;
    // Clamping comes before the unsigned cast: -3 would otherwise turn into a huge number and end
    // as 8, whereas now it becomes 0 and then 1.
    if (const auto s = savedInteger(state.value("sampling")))
        setSampling(uint32_t(std::clamp(*s, 0, 8)));
    if (const auto m = savedInteger(state.value("mode")))
        setMode(*m);
    if (const auto i = savedUnitFloat(state.value("intensity")))
        setIntensity(*i);
    if (const auto b = savedBool(state.value("instantaneous")))
        setShowEnvelope(*b);
    if (const auto b = savedBool(state.value("peak")))
        setShowPeakEnvelope(*b);
}

// The keys must match those applySharedState reads, or a saved setting would be lost on loading.
void ParadePaletteContent::insertSharedState(QVariantMap& state) const
{
    state.insert("sampling", sampling());
    state.insert("mode", mode());
    state.insert("intensity", intensity());
    state.insert("instantaneous", showEnvelope());
    state.insert("peak", showPeakEnvelope());
}

ScopeKernelSet::Plan ParadePaletteContent::plan(uint32_t columns, uint32_t levels) const
{
    ScopeKernelSet::Plan p;
    p.levels = levels;
    p.sampling = sampling();
    p.columns = columns;
    const bool weighted = mode() == Weighted;
    for (int c = 0; c < 3; ++c) {
        Output trace;
        trace.kernel = weighted ? names_.weighted[c] : names_.mono[c];
        trace.component = c;
        // The trace is computed lying on its side, one row per source column: 1920 columns and
        // 1024 levels make 1920 rows of 1024. configureTextures turns it upright.
        trace.width = levels;
        trace.height = columns;
        trace.transposed = true;
        trace.perColumn = true;
        addOutputProperties(trace);
        p.add(trace);
    }
    // Both kinds of envelope draw on the same minimum and maximum outputs, so either flag adds all
    // six: nine outputs instead of three. These are a single row with one 32-bit value per column.
    if (showEnvelope() || showPeakEnvelope())
        for (int c = 0; c < 3; ++c)
            for (Role role : {Role::MinEnvelope, Role::MaxEnvelope}) {
                Output e;
                e.kernel = role == Role::MinEnvelope ? names_.minimum[c] : names_.maximum[c];
                e.role = role;
                e.component = c;
                e.width = columns;
                e.height = 1;
                e.format = KTProcessingEngineOutput::FormatUnsigned32;
                e.perColumn = true;
                addOutputProperties(e);
                p.add(e);
            }
    return p;
}

void ParadePaletteContent::newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>&,
                                           const std::shared_ptr<KTMFVideoDescription>& description)
{
    if (!description)
        return;
    // Negative sizes are raised to 0 before the cast, which would turn them into huge unsigned
    // values.
    const uint32_t columns = uint32_t(std::max(description->width(), 0));
    const uint32_t levels = optimumPaletteBitDepthForMetaData(*description);
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(description->source());
    sourceHeight_ = uint32_t(std::max(description->height(), 0));
    // When kernels_ answers false, the source size, bit depth and textures stay as they were.
    if (!kernels_.newSourceFormat(engine, plan(columns, levels)))
        return;
    setSrcSize(QSizeF(columns, description->height()));
    setPaletteBitDepth(levels);
    configureTextures(columns, levels);
    // Comes last because it needs the new height, the new bit depth and the shaders just set.
    traceIntensitiesNeedUpdate();
}

void ParadePaletteContent::configureTextures(uint32_t columns, uint32_t levels)
{
    // Zero columns would make the Y scale below divide by zero.
    if (!columns)
        return;
    const bool weighted = mode() == Weighted;
    for (int c = 0; c < 3; ++c) {
        auto& t = textures_[size_t(c)];
        if (!t)
            continue;
        t->beginLoading();
        // Only the weighted mode uses a shader; in mono it is cleared, so no intensity is applied
        // there.
        t->setShader(weighted ? createWeightedShaderSmall() : nullptr);
        t->setBlend(true);
        // The blend is additive: a trace's colour, weighted by its alpha, is added to what lies
        // behind it, so overlapping traces brighten each other.
        t->setBlendModeSrc(GL_SRC_ALPHA);
        t->setBlendModeDest(GL_ONE);
        t->setRotation(90);
        t->setIsFlipped(true);
        t->setTextureFormat(GL_LUMINANCE, GL_UNSIGNED_BYTE, 1);
        t->setImageFormat(GL_LUMINANCE);
        // The quarter turn swaps the sides, and these reciprocal factors go with it: 1920 columns
        // and 1024 levels give 1.875 and about 0.533.
        t->setXScale(double(columns) / double(levels));
        t->setYScale(double(levels) / double(columns));
        t->setModColor(traceTint(c));
        // Sized as one padded row per source column, the layout in which the traces arrive.
        t->generateInternalBuffersOfSize(size_t(columns) * ScopeKernelOutput::traceRowBytes(levels));
        t->endLoading();
    }
}

// Changes only the colour; the loaded trace data stays.
void ParadePaletteContent::applyTints()
{
    for (int c = 0; c < 3; ++c)
        if (textures_[size_t(c)])
            textures_[size_t(c)]->setModColor(traceTint(c));
}

void ParadePaletteContent::traceReady(int32_t component, const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes,
                                      uint32_t rows)
{
    // A trace for an unknown component, or one without a texture, is dropped.
    if (component < 0 || component > 2 || !textures_[size_t(component)])
        return;
    auto& t = textures_[size_t(component)];
    t->beginLoading();
    // usedBytes is the visible width of a row and rowBytes the distance between rows, so padding
    // is not shown.
    t->cacheAndLoadData(data, size_t(rowBytes) * rows, usedBytes, rows, rowBytes);
    t->endLoading();
    // Set only after loading. One flag serves all three textures, so the first trace to arrive
    // enables drawing for all of them.
    writtenDataToTexture_ = true;
}

void ParadePaletteContent::traceIntensitiesNeedUpdate()
{
    // The height counts as at least 1, so the intensity calculation never receives 0 rows before a
    // source is known.
    const float rows = float(std::max<uint32_t>(sourceHeight_.load(), 1));
    for (auto& t : textures_)
        if (t && mode() == Weighted)
            if (const auto shader = t->shader())
                shader->setUniform1f("intensity",
                                     computeNormalizedIntensityForIntensity(intensity(), rows, float(paletteBitDepth())));
}

void ParadePaletteContent::drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin)
{
    if (!writtenDataToTexture_.load() || !hasValidSource())
        return;
    const QRectF b = boundsRect();
    for (int c = 0; c < 3; ++c)
        if (textures_[size_t(c)])
            target.drawOpenGLTexture(textures_[size_t(c)].get(), opacity(), panelRect(c, b, origin));
    // Envelopes come after all three traces, so they lie on top.
    if (showEnvelope() || showPeakEnvelope())
        drawEnvelopes(target, b, origin);
}

void ParadePaletteContent::drawEnvelopes(KTOpenGLDrawableProtocol& target, const QRectF& bounds, const QPointF& origin)
{
    for (int c = 0; c < 3; ++c) {
        // Drawing works from a copy in drawn_, whose three entries are reused from one draw to the
        // next.
        kernels_.copyEnvelopes(c, drawn_[size_t(c)]);
        drawEnvelopeSet(target, drawn_[size_t(c)], panelRect(c, bounds, origin));
    }
}

void ParadePaletteContent::drawEnvelopeSet(KTOpenGLDrawableProtocol& target, const ScopeKernelSet::Envelopes& e,
                                           const QRectF& panel)
{
    // Both flags are passed on, so one envelope can be shown without the other although plan
    // requested the data for both.
    ScopeEnvelopeDrawing::draw(target, *this, e, panel, showEnvelope(), showPeakEnvelope());
}

void ParadePaletteContent::closePalette()
{
    // The kernels are closed before the base class closes its part.
    kernels_.close();
    OVPaletteTrace::closePalette();
}
