/*
 * Draws three banded chroma planes with their envelope outlines and turns the user's settings into
 * kernel settings. Setters store a value and, where the kernels depend on it, call pushSettings;
 * newSourceFormat applies the result on the next frame and sets the textures up again after a
 * rebuild. Finished planes come back through traceReady, which fills the band's texture and raises
 * writtenDataToTexture_, the flag drawContents waits for. Envelopes take another path:
 * drawContents copies them from kernels_ and scales them to the drawn squares.
 */
#include "scopes/HMLBalancePaletteContent.h"

#include "engine/KTProcessingEngine.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTextureNSMutableData.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/UserDefaults.h"
#include "scopes/ChromaPlaneDrawing.h"
#include "scopes/HMLBalancePaletteGrats.h"
#include "scopes/ScopeSideBar.h"
#include "scopes/ScopeStateReading.h"

#include <QColor>

#include <cmath>

namespace SSR = ScopeStateReading;

HMLBalancePaletteContent::HMLBalancePaletteContent()
{
    grats_ = std::make_shared<HMLBalancePaletteGrats>();
    grats_->setBoundsRect(boundsRect());
    addObjectToSubPalettes(grats_);
    // Without a base context the textures stay null, which is why later code tests them before
    // use.
    if (GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext())
        for (auto& t : textures_)
            t = std::make_shared<OpenGLTextureNSMutableData>(base);
    registerSideBarRows();
    pushSettings(paletteBitDepth());
    // The trace colour follows the default as it changes.
    defaultsConnection_ = QObject::connect(&orvane::UserDefaults::standardUserDefaults(),
                                           &orvane::UserDefaults::valueChanged, this,
                                           [this](const QString& key) {
                                               if (key != QLatin1String("TraceColor"))
                                                   return;
                                               for (const auto& t : textures_)
                                                   if (t)
                                                       ChromaPlaneDrawing::applyTraceColor(*t);
                                           }, Qt::DirectConnection);
}

HMLBalancePaletteContent::~HMLBalancePaletteContent()
{
    QObject::disconnect(defaultsConnection_);
    // kernels_ is declared before textures_ and so would be destroyed after them; closing it here
    // takes the kernels out of the engine while the textures that traceReady fills still exist.
    kernels_.close();
}

void HMLBalancePaletteContent::registerSideBarRows()
{
    using namespace ScopeSideBar;
    const QString group = QStringLiteral("GroupItem"), name = QString::fromLatin1(SideBarItemNameKey);
    registerParameterOfType(group, {{name, tr("HML Balance")}});
    QVariantMap mode = boundRow(this, SideBarItemIndexBinding, "mode", tr("Mode"));
    // The menu values are the numbers setMode takes, not those of ChromaPlaneKernelSet::Mode,
    // where 1 means Color.
    mode.insert(QString::fromLatin1(SideBarItemMenuItems), menu({{tr("Weighted"), 0}, {tr("Mono"), 1}}));
    registerParameterOfType(QStringLiteral("PopupItem"), mode);
    registerSamplingRow(*this, this);
    registerIntensityRow(*this, this);
    QVariantMap zoom = boundRow(this, SideBarItemValueBinding, "zoom", tr("Zoom"));
    zoom.insert(QString::fromLatin1(SideBarItemMinValue), 0.01);
    zoom.insert(QString::fromLatin1(SideBarItemMaxValue), 10.0);
    registerParameterOfType(QStringLiteral("SliderItem"), zoom);
    registerParameterOfType(group, {{name, tr("Luma Thresholds")}});
    for (auto [key, label] : {std::pair{"lowIREThreshold", tr("Low")}, std::pair{"highIREThreshold", tr("High")}}) {
        QVariantMap row = boundRow(this, SideBarItemValueBinding, key, label);
        row.insert(QString::fromLatin1(SideBarItemRightLabel), QStringLiteral("IRE"));
        registerParameterOfType(QStringLiteral("TextFieldItem"), row);
    }
    registerEnvelopeRows(*this, this);
}

uint32_t HMLBalancePaletteContent::codePointForIRE(int32_t ire, uint32_t levels)
{
    // With 256 levels 10 IRE gives 37.9 and so code 37, with 1024 levels 151.6 and so 151; -10 IRE
    // at 256 levels gives -5.9 and ends at 0. Any level count other than 1024 takes the second
    // formula.
    const float code = levels == 1024 ? float(ire) * 8.76f + 64.0f : float(ire) * 2.19f + 16.0f;
    return uint32_t(std::clamp(std::trunc(code), 0.0f, float(std::max<uint32_t>(levels, 1) - 1)));
}

void HMLBalancePaletteContent::pushSettings(uint32_t levels)
{
    const int32_t m = mode_.load();
    // Mono is 1 here but 2 in the kernel set, so the mode is translated, and -1 registers no
    // trace. One envelope switch is enough to request the envelope kernels, so turning on the
    // second one causes no rebuild.
    kernels_.setSettings({m == 0 ? ChromaPlaneKernelSet::Weighted : m == 1 ? ChromaPlaneKernelSet::Mono : -1,
                          sampling(), showEnvelope_.load() || showPeakEnvelope_.load(),
                          codePointForIRE(lowIRE_.load(), levels), codePointForIRE(highIRE_.load(), levels)});
}

void HMLBalancePaletteContent::setMode(int32_t mode)
{
    if (mode == 0 && !shadersEnabled_.load())
        mode = 1;
    // exchange returns the former mode; a real change lowers the flag, which stops drawing until
    // the next plane arrives, and emits the signal, which also announces intensityEnabled.
    const bool changed = mode_.exchange(mode) != mode;
    if (changed)
        writtenDataToTexture_ = false;
    pushSettings(paletteBitDepth());
    if (changed)
        emit modeChanged();
}

void HMLBalancePaletteContent::setSampling(uint32_t sampling)
{
    setSamplingFactor(std::max<uint32_t>(sampling, 1));
    pushSettings(paletteBitDepth());
    traceIntensitiesNeedUpdate();
}

void HMLBalancePaletteContent::setIntensity(float intensity)
{
    // std::clamp would let NaN through, since each comparison with it is false.
    if (std::isnan(intensity))
        return;
    intensity_ = std::clamp(intensity, 0.0f, 1.0f);
    traceIntensitiesNeedUpdate();
}

void HMLBalancePaletteContent::setZoom(float zoom)
{
    if (!std::isnan(zoom))
        zoom_ = std::clamp(zoom, 0.01f, 10.0f);
}

void HMLBalancePaletteContent::setLowIREThreshold(int32_t ire)
{
    lowIRE_ = ire;
    pushSettings(paletteBitDepth());
}

void HMLBalancePaletteContent::setHighIREThreshold(int32_t ire)
{
    highIRE_ = ire;
    pushSettings(paletteBitDepth());
}

void HMLBalancePaletteContent::setShowEnvelope(bool show)
{
    showEnvelope_ = show;
    pushSettings(paletteBitDepth());
}

void HMLBalancePaletteContent::setShowPeakEnvelope(bool show)
{
    showPeakEnvelope_ = show;
    pushSettings(paletteBitDepth());
}

void HMLBalancePaletteContent::resetPeaks()
{
    kernels_.resetPeaks();
}

void HMLBalancePaletteContent::setShadersEnabled(bool enabled)
{
    shadersEnabled_ = enabled;
    // Turning shaders back on does not restore Weighted; the mode stays at Mono until it is set
    // again.
    if (!enabled && mode_.load() == 0)
        setMode(1);
}

void HMLBalancePaletteContent::setBaseView(VideoView* view)
{
    if (!view)
        return;
    OVPaletteTrace::setBaseView(view);
    setShadersEnabled(view->supportsShaders());
}

QVariantMap HMLBalancePaletteContent::getStateAsDict() const
{
    QVariantMap state{{"sampling", sampling()},          {"mode", mode_.load()},
                      {"intensity", intensity_.load()},  {"zoom", zoom_.load()},
                      {"lowIREThreshold", lowIRE_.load()}, {"highIREThreshold", highIRE_.load()}};
    if (grats_->hasUserSetGratIntensity())
        state.insert("gratIntensity", grats_->gratIntensity());
    return state;
}

void HMLBalancePaletteContent::setStateFromDict(const QVariantMap& state)
{
    // i and f are scratch for all the reads. A setter runs just when its read succeeds, so a
    // failed read leaves that setting as it is and does not stop the others.
    int64_t i = 0;
    float f = 0;
    if (SSR::readInt(state, "sampling", 1, 8, i))
        setSampling(uint32_t(i));
    if (SSR::readInt(state, "mode", 0, 1, i))
        setMode(int32_t(i));
    if (SSR::readFloat(state, "intensity", 0, 1, f))
        setIntensity(f);
    if (SSR::readFloat(state, "zoom", 0.01f, 10, f))
        setZoom(f);
    if (SSR::readInt(state, "lowIREThreshold", -1000, 1000, i))
        setLowIREThreshold(int32_t(i));
    if (SSR::readInt(state, "highIREThreshold", -1000, 1000, i))
        setHighIREThreshold(int32_t(i));
    if (SSR::readFloat(state, "gratIntensity", 0, 1, f))
        grats_->setGratIntensity(f);
}

void HMLBalancePaletteContent::newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>&,
                                               const std::shared_ptr<KTMFVideoDescription>& description)
{
    if (!description)
        return;
    // Threshold codes depend on the depth of the frame about to run.
    pushSettings(optimumPaletteBitDepthForMetaData(*description));
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(description->source());
    // pushSettings has to come before this call, which reads the recorded settings to choose
    // between recompiling and rebuilding.
    kernels_.newSourceFormat(engine, *description);
    // An unchanged count means the outputs were not replaced, so the textures and their uploaded
    // planes stay as they are.
    if (kernels_.rebuildCount() == builtRebuild_)
        return;
    builtRebuild_ = kernels_.rebuildCount();
    setSrcSize(QSizeF(description->width(), description->height()));
    setPaletteBitDepth(kernels_.levels());
    for (auto& t : textures_)
        if (t)
            ChromaPlaneDrawing::configurePlaneTexture(*t, kernels_.levels(), mode_.load() == 0);
    // Comes after the textures got their shaders, because the intensity is a uniform on each
    // texture's current shader.
    traceIntensitiesNeedUpdate();
}

void HMLBalancePaletteContent::traceReady(size_t band, const uint8_t* plane, uint32_t levels, uint32_t cellBytes)
{
    if (band >= textures_.size() || !textures_[band])
        return;
    ChromaPlaneDrawing::uploadPlane(*textures_[band], plane, levels, cellBytes); // the loading bracket, not drawing's
    // Set after the upload, so drawing does not start on a texture that holds no plane yet.
    writtenDataToTexture_ = true;
}

void HMLBalancePaletteContent::traceIntensitiesNeedUpdate()
{
    if (mode_.load() != 0)
        return;
    const QSizeF src = srcSize();
    const float b = float(paletteBitDepth());
    // Takes the source's pixel count and the plane's cell count: 1920 x 1080 at 256 levels passes
    // 2073600 and 65536.
    const float value =
        computeNormalizedIntensityForIntensity(intensity_.load(), float(src.width() * src.height()), b * b);
    for (const auto& t : textures_)
        if (t)
            if (const auto shader = t->shader())
                shader->setUniform1f("intensity", value);
}

void HMLBalancePaletteContent::drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin)
{
    // Testing the first texture covers the other two, as the constructor creates all three or
    // none.
    if (!writtenDataToTexture_.load() || !hasValidSource() || !textures_[0])
        return;
    const QRectF bounds = boundsRect();
    const auto layout = HMLBalancePaletteGrats::layout(bounds.width(), bounds.height(),
                                                       HMLBalancePaletteGrats::labelHeight());
    const QPointF corner = origin + bounds.topLeft();
    const float zoom = zoom_.load();
    std::array<QRectF, 3> rects;
    for (size_t b = 0; b < 3; ++b) {
        const QPointF c = corner + layout.squares[b].center();
        const double side = layout.diameter * zoom;
        // The square grows about its own centre: at zoom 2 a diameter of 200 gives a side of 400
        // while the centre stays put. The rectangle is kept so the envelopes below follow the same
        // zoom.
        rects[b] = QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
        target.drawOpenGLTexture(textures_[b].get(), opacity(), rects[b]);
    }
    // drawn_ and outline_ are members so their storage is reused from frame to frame.
    kernels_.copyEnvelopes(drawn_);
    if (!drawn_.valid || drawn_.levels == 0 || drawn_.instant.size() < 3)
        return;
    const QColor envelope = QColor::fromRgbF(envelopeRedComponent(), envelopeGreenComponent(), envelopeBlueComponent(),
                                             envelopeAlphaComponent());
    const QColor peak = QColor::fromRgbF(peakRedComponent(), peakGreenComponent(), peakBlueComponent(), peakAlphaComponent());
    for (size_t b = 0; b < 3; ++b) {
        // One cell in drawing units: a side of 512 at 256 levels gives 2, so a sector value of 99
        // is drawn at radius 200, and 127 at 256, which reaches the edge of the square.
        const float cell = float(rects[b].width() / drawn_.levels);
        if (showEnvelope_.load()) {
            ChromaPlaneDrawing::envelopeOutline(drawn_.instant[b], rects[b].center(), cell, 1, 1, outline_);
            ChromaPlaneDrawing::drawOutline(target, outline_, envelope);
        }
        if (showPeakEnvelope_.load()) {
            ChromaPlaneDrawing::envelopeOutline(drawn_.peak[b], rects[b].center(), cell, 1, 1, outline_);
            ChromaPlaneDrawing::drawOutline(target, outline_, peak);
        }
    }
}

void HMLBalancePaletteContent::closePalette()
{
    // Takes the kernels out of the engine before the base class closes the palette.
    kernels_.close();
    OVPaletteTrace::closePalette();
}
