/*
 * Turns finished waveform counts into an on-screen trace and carries the user's settings to the
 * kernels that produce them. Setters store a value in an atomic and, where the kernels depend on
 * it, pass the settings on through pushSettings. On the next frame newSourceFormat lets the kernel
 * set rebuild, then reshapes the texture to match. traceReady uploads the worker's result and
 * raises writtenDataToTexture_, which drawContents waits for before it places the texture and
 * envelopes on the IRE scale. The texture's loading lock keeps reshaping and uploading apart.
 */
#include "scopes/WaveFormPaletteContent.h"

#include "engine/KTProcessingEngine.h"
#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTextureNSMutableData.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/gl/GLHeaders.h"
#include "platform/UserDefaults.h"
#include "scopes/ScopeColorCells.h"
#include "scopes/ScopeEnvelopeDrawing.h"
#include "scopes/ScopeKernelOutput.h"
#include "scopes/ScopeSideBar.h"
#include "scopes/WaveFormPaletteGrats.h"

#include <QColor>

#include <cmath>

namespace {

// The part of the palette left of the trace that holds the graticule's labels.
constexpr double kTraceInset = WaveFormPaletteGrats::kLabelColumn;

// Accepts a real bool or whatever converts to a non-zero integer, so a stored 1 or "1" reads as
// true. A missing key gives an invalid variant, which does not convert and reads as false; so does
// the text "true", whose toInt is 0.
bool readBool(const QVariantMap& state, const char* key)
{
    const QVariant v = state.value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : (v.canConvert<int>() && v.toInt() != 0);
}

int64_t readInt(const QVariantMap& state, const char* key)
{
    bool ok = false;
    const double d = state.value(key).toDouble(&ok);
    // Converting a NaN or an out-of-range double to an integer is undefined, hence the finite
    // check here and the clamp below. The 1e9 bound also lets callers cast on to int32_t without
    // overflow. Fractions are cut off: 2.9 gives 2.
    if (!ok || !std::isfinite(d))
        return 0;
    return int64_t(std::clamp(d, -1e9, 1e9));
}

} // namespace

WaveFormPaletteContent::WaveFormPaletteContent()
{
    grats_ = std::make_shared<WaveFormPaletteGrats>();
    grats_->setBoundsRect(boundsRect());
    addObjectToSubPalettes(grats_);
    // Without a shared base context texture_ stays null. The methods that use it test for that, so
    // the palette then keeps its settings but draws no trace.
    if (GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext())
        texture_ = std::make_shared<OpenGLTextureNSMutableData>(base);
    registerSideBarRows();
    pushSettings();
}

// The quoted property names are those of the header's Q_PROPERTY lines, so renaming one means
// changing it here as well. Mode is bound by menu index rather than by tag, so its entries have to
// stay in the order of the mode values 0, 1, 2.
void WaveFormPaletteContent::registerSideBarRows()
{
    using namespace ScopeSideBar;
    const QString popup = QStringLiteral("PopupItem"), group = QStringLiteral("GroupItem");
    const QString name = QString::fromLatin1(SideBarItemNameKey), items = QString::fromLatin1(SideBarItemMenuItems),
                  enabled = QString::fromLatin1(SideBarItemEnabledBinding);
    registerParameterOfType(group, {{name, tr("Waveform")}});
    QVariantMap mode = boundRow(this, SideBarItemIndexBinding, "mode", tr("Mode"));
    mode.insert(items, menu({{tr("Weighted"), 0}, {tr("Color"), 1}, {tr("Mono"), 2}}));
    registerParameterOfType(popup, mode);
    registerSamplingRow(*this, this);
    registerIntensityRow(*this, this);
    QVariantMap scale = boundRow(this, SideBarItemTagBinding, "scaleMode", tr("Scale"));
    scale.insert(items, menu({{QStringLiteral("0-100IRE"), 0}, {QStringLiteral("-40-120IRE"), 1}}));
    registerParameterOfType(popup, scale);
    registerParameterOfType(group, {{name, tr("Filtering")}});
    QVariantMap filter = boundRow(this, SideBarItemTagBinding, "filtermode", tr("Filter"));
    filter.insert(items, menu({{tr("Luma"), 0}, {tr("Chroma"), 1}, {tr("Flat"), 2}}));
    filter.insert(enabled, QStringLiteral("enableFiltering"));
    registerParameterOfType(popup, filter);
    registerEnvelopeRows(*this, this);
}

WaveFormPaletteContent::~WaveFormPaletteContent()
{
    // Members are destroyed in reverse order, so texture_ and the atomics would go before
    // kernels_. Closing first takes the kernels out of the engine while everything traceReady
    // touches still exists.
    kernels_.close();
}

void WaveFormPaletteContent::pushSettings()
{
    // One flag covers both kinds of envelope, so the envelope kernels run if either is shown;
    // drawContents passes on which curves to draw.
    kernels_.setSettings({mode_.load(), filter_.load(), sampling(), showEnvelope_.load() || showPeakEnvelope_.load()});
}

void WaveFormPaletteContent::setMode(int32_t mode)
{
    const bool changed = mode_.exchange(mode) != mode;
    if (changed)
        writtenDataToTexture_ = false; // nothing drawn until the new trace arrives
    // The exchange runs only when leaving or staying out of Weighted, and the signal fires only if
    // the filter really moved. Going from Weighted with Flat to Mono emits filtermodeChanged(0)
    // once; a further switch to Color emits nothing for the filter.
    if (mode != WaveformKernelSet::Weighted && filter_.exchange(WaveformKernelSet::Luma) != WaveformKernelSet::Luma)
        emit filtermodeChanged(WaveformKernelSet::Luma);
    pushSettings();
    if (changed)
        emit controlsEnabledChanged();
}

void WaveFormPaletteContent::setFiltermode(int32_t filter)
{
    // Depends on the current mode: filter 2 is kept in Weighted but becomes 0 in Mono, and 5
    // becomes 0 in any mode.
    filter_ = mode_.load() == WaveformKernelSet::Weighted && filter >= 0 && filter <= 2 ? filter : 0;
    pushSettings();
    traceIntensitiesNeedUpdate();
}

void WaveFormPaletteContent::setIntensity(float intensity)
{
    // std::clamp would pass a NaN straight through, since its comparisons are all false, and the
    // NaN would end up in the shader.
    if (std::isnan(intensity))
        return;
    intensity_ = std::clamp(intensity, 0.0f, 1.0f);
    traceIntensitiesNeedUpdate();
}

void WaveFormPaletteContent::setSampling(uint32_t sampling)
{
    setSamplingFactor(std::max<uint32_t>(sampling, 1));
    pushSettings();
    traceIntensitiesNeedUpdate();
}

void WaveFormPaletteContent::setScaleMode(int32_t range)
{
    // Scale affects drawing alone, so no settings are pushed and no kernel is rebuilt. The
    // graticule gets the same value to keep its lines aligned with the trace.
    scaleMode_ = range == 1 ? 1 : 0;
    grats_->setScaleMode(scaleMode_);
}

void WaveFormPaletteContent::setShowEnvelope(bool show)
{
    showEnvelope_ = show;
    pushSettings();
}

void WaveFormPaletteContent::setShowPeakEnvelope(bool show)
{
    showPeakEnvelope_ = show;
    pushSettings();
}

void WaveFormPaletteContent::resetPeaks()
{
    kernels_.resetPeaks();
}

QVariantMap WaveFormPaletteContent::getStateAsDict() const
{
    QVariantMap state{{"sampling", sampling()},        {"mode", mode_.load()},
                      {"intensity", intensity_.load()}, {"scale", scaleMode_.load()},
                      {"filter", filter_.load()},       {"instantaneous", showEnvelope_.load()},
                      {"peak", showPeakEnvelope_.load()}};
    // Written only if the user chose it. setStateFromDict leaves the graticule alone when the key
    // is absent, so a default is not turned into a choice by saving and loading.
    if (grats_->hasUserSetGratIntensity())
        state.insert("gratIntensity", grats_->gratIntensity());
    return state;
}

void WaveFormPaletteContent::setStateFromDict(const QVariantMap& state)
{
    // A missing key reads as 0, which setSampling raises to 1.
    setSampling(uint32_t(std::clamp<int64_t>(readInt(state, "sampling"), 0, 8)));
    // Mode has to be restored before the filter, because setFiltermode keeps a non-zero filter
    // only while the mode is Weighted.
    setMode(int32_t(readInt(state, "mode")));
    bool ok = false;
    const float intensity = state.value("intensity").toFloat(&ok);
    setIntensity(ok ? intensity : 0.0f);
    setScaleMode(int32_t(readInt(state, "scale")));
    setFiltermode(int32_t(readInt(state, "filter")));
    setShowEnvelope(readBool(state, "instantaneous"));
    setShowPeakEnvelope(readBool(state, "peak"));
    if (state.contains("gratIntensity")) {
        const float g = state.value("gratIntensity").toFloat(&ok);
        if (ok && std::isfinite(g))
            grats_->setGratIntensity(std::clamp(g, 0.0f, 1.0f));
    }
}

void WaveFormPaletteContent::newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>&,
                                             const std::shared_ptr<KTMFVideoDescription>& description)
{
    if (!description)
        return;
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(description->source());
    // Has to come before the comparison below: a rebuild made here is what moves rebuildCount(),
    // and builtRebuild_ holds the count the texture was last shaped for.
    kernels_.newSourceFormat(engine, *description);
    sourceHeight_ = uint32_t(std::max(description->height(), 0));
    const YCbCrMatrix matrix = ycbcrMatrixOf(*description);
    const auto s = kernels_.settings();
    const bool colour = s.mode == WaveformKernelSet::Color;
    // The Color shader carries the source's matrix: a retag alone reconfigures it.
    if (kernels_.rebuildCount() == builtRebuild_ && (!colour || matrix == builtMatrix_))
        return;
    builtRebuild_ = kernels_.rebuildCount();
    builtMatrix_ = matrix;
    const uint32_t columns = uint32_t(std::max(description->width(), 0));
    setSrcSize(QSizeF(columns, description->height()));
    setPaletteBitDepth(optimumPaletteBitDepthForMetaData(*description));
    // Color rows hold 2B cells of which the first B are shown.
    const uint32_t rowLength = WaveformKernelSet::traceRowLength(s, paletteBitDepth());
    configureTexture(columns, colour ? rowLength / 2 : rowLength, matrix);
    // configureTexture may just have installed a new weighted shader, which needs its intensity
    // uniform set.
    traceIntensitiesNeedUpdate();
}

void WaveFormPaletteContent::configureTexture(uint32_t columns, uint32_t shownTexels, YCbCrMatrix matrix)
{
    if (!texture_ || !columns || !shownTexels)
        return;
    texture_->beginLoading();
    const int32_t mode = mode_.load();
    texture_->setBlend(true);
    // Source alpha with a destination factor of one adds the trace's light to what is already
    // drawn instead of covering it.
    texture_->setBlendModeSrc(GL_SRC_ALPHA);
    texture_->setBlendModeDest(GL_ONE);
    // The kernels write one row per source column, so the texture is turned to put source columns
    // across the palette and levels up it.
    texture_->setRotation(90);
    texture_->setIsFlipped(true);
    size_t rowBytes = ScopeKernelOutput::traceRowBytes(shownTexels);
    if (mode == WaveformKernelSet::Color) {
        ScopeColorCells::configureTexture(*texture_, matrix);
        // Sized for the whole row, not just the shown half. With 256 shown texels that is 2048
        // bytes a row, or 3932160 bytes for 1920 columns.
        rowBytes = size_t(shownTexels) * 8; // 2B cells of 4 bytes
    } else {
        texture_->setShader(mode == WaveformKernelSet::Weighted ? createWeightedShaderSmall() : nullptr);
        texture_->setTextureFormat(GL_LUMINANCE, GL_UNSIGNED_BYTE, 1);
        texture_->setImageFormat(GL_LUMINANCE);
        // Weighted and Mono take the "TraceColor" default; without it the trace stays white.
        const std::optional<QColor> colour = orvane::UserDefaults::standardUserDefaults().colorForKey("TraceColor");
        texture_->setModColor(colour ? *colour : QColor(Qt::white));
    }
    // The two factors are reciprocal: 1920 columns of 256 texels give 7.5 and about 0.133.
    texture_->setXScale(double(columns) / double(shownTexels));
    texture_->setYScale(double(shownTexels) / double(columns));
    texture_->generateInternalBuffersOfSize(size_t(columns) * rowBytes);
    texture_->endLoading();
}

void WaveFormPaletteContent::traceReady(const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes, uint32_t rows)
{
    if (!texture_)
        return;
    // Byte traces show every element; Color rows of 2B cells (8B bytes) show the first B.
    // The texture was configured for this output at its rebuild, before its first frame ran; a
    // retag reconfigures it under the same loading lock.
    texture_->beginLoading();
    // The texture's own pixel size decides here rather than mode_, which the main thread may have
    // changed since this frame was started. With 256 levels a Color row has 2048 used bytes,
    // giving 256 shown cells.
    const uint32_t shown = texture_->pixelSize() == 4 ? usedBytes / 8 : usedBytes;
    texture_->cacheAndLoadData(data, size_t(rowBytes) * rows, shown, rows, rowBytes);
    texture_->endLoading();
    // Raised after the upload has ended, so drawContents does not draw a texture that has had no
    // data since the last mode change.
    writtenDataToTexture_ = true;
}

void WaveFormPaletteContent::traceIntensitiesNeedUpdate()
{
    if (!texture_ || mode_.load() != WaveformKernelSet::Weighted)
        return;
    const auto shader = texture_->shader();
    if (!shader)
        return;
    // Sets the pixel count the intensity is normalised against. For 1080 source rows it is 1080
    // for Luma, 21600 for Chroma and 10800 for Flat. The minimum of 1 covers the time before the
    // first frame, when the height is still 0.
    const float rows = float(std::max<uint32_t>(sourceHeight_.load(), 1));
    const float pixels = filter_.load() == WaveformKernelSet::Chroma ? 20 * rows
                         : filter_.load() == WaveformKernelSet::Flat ? 10 * rows
                                                                     : rows;
    shader->setUniform1f("intensity",
                         computeNormalizedIntensityForIntensity(intensity_.load(), pixels, float(paletteBitDepth())));
}

// Linear map from IRE to a height above the palette's bottom edge. At height 360 on the wide scale
// one IRE is 2 units, so -7.5 lands at 85 and 110 at 320; on the narrow scale those two levels are
// the bottom and top edges.
double WaveFormPaletteContent::pixelForLuma(double ire, int32_t range, double height)
{
    const double lo = range == 1 ? -50.0 : -7.5, hi = range == 1 ? 130.0 : 110.0;
    return (ire - lo) * height / (hi - lo);
}

void WaveFormPaletteContent::drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin)
{
    if (!writtenDataToTexture_.load() || !hasValidSource() || !texture_)
        return;
    const QRectF b = boundsRect();
    const int32_t range = scaleMode_.load();
    // A Luma trace covers -7.5 to 110 IRE on both scales. At height 360 it fills the palette on
    // the narrow scale and takes 235 units on the wide one.
    const double span = pixelForLuma(110, range, b.height()) - pixelForLuma(-7.5, range, b.height());
    const int32_t filter = mode_.load() == WaveformKernelSet::Weighted ? filter_.load() : WaveformKernelSet::Luma;
    double y = origin.y() + b.y() + pixelForLuma(-7.5, range, b.height()), h = span;
    // Chroma is centred on 0 IRE. At height 235 on the narrow scale 0 IRE is at 15, so the trace
    // runs from -102.5 to 132.5.
    if (filter == WaveformKernelSet::Chroma)
        y = origin.y() + b.y() + pixelForLuma(0, range, b.height()) - span / 2;
    else if (filter == WaveformKernelSet::Flat)
        y -= span / 2, h = 2 * span;
    // The inset equals the graticule's label column, so the trace starts where the level lines do.
    // The envelopes below use this same rectangle and stay in register with it.
    const QRectF trace(origin.x() + b.x() + kTraceInset, y, b.width() - kTraceInset, h);
    target.drawOpenGLTexture(texture_.get(), opacity(), trace);

    kernels_.copyEnvelopes(drawn_);
    ScopeEnvelopeDrawing::draw(target, *this, drawn_, trace, showEnvelope_.load(), showPeakEnvelope_.load());
}

void WaveFormPaletteContent::closePalette()
{
    // The kernels leave the engine before the base class closes, so no trace arrives for a palette
    // that is already closed.
    kernels_.close();
    OVPaletteTrace::closePalette();
}

ScopeOutputs::Named WaveFormPaletteContent::currentOutputs() const
{
    Named named;
    if (auto trace = kernels_.traceOutput())
        named.emplace_back(WaveformKernelSet::traceKernelName(kernels_.settings()), trace);
    return named;
}
