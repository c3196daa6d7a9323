/*
 * Turns the chroma of incoming frames into a vectorscope picture and holds the settings, side-bar
 * rows and saved state behind it. Setters store their value, and those the kernels depend on also
 * call pushSettings. newSourceFormat passes each format to the kernels and reconfigures the
 * texture after a rebuild; the finished plane returns through traceReady, which uploads it and
 * raises writtenDataToTexture_, the flag drawContents waits for. Colour space and zoom are
 * forwarded to the graticule child, so grats_ must exist before those setters run.
 */
#include "scopes/VectorscopePaletteContent.h"

#include "engine/KTProcessingEngine.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTextureNSMutableData.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/YCbCrMatrix.h"
#include "platform/UserDefaults.h"
#include "scopes/ChromaPlaneDrawing.h"
#include "scopes/ScopeSideBar.h"
#include "scopes/ScopeStateReading.h"
#include "scopes/VectorscopePaletteGrats.h"

#include <QColor>

#include <cmath>

namespace SSR = ScopeStateReading;

VectorscopePaletteContent::VectorscopePaletteContent()
{
    grats_ = std::make_shared<VectorscopePaletteGrats>();
    grats_->setBoundsRect(boundsRect());
    addObjectToSubPalettes(grats_);
    // Without a base context texture_ stays null. The uploads, the intensity uniform and the
    // drawing each test for that, while settings and graticule go on working.
    if (GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext())
        texture_ = std::make_shared<OpenGLTextureNSMutableData>(base);
    registerSideBarRows();
    updateGratsAndScaling(); // Auto on Rec. 709 until a frame says otherwise
    pushSettings();
    // The trace colour follows the default as it changes.
    defaultsConnection_ = QObject::connect(&orvane::UserDefaults::standardUserDefaults(),
                                           &orvane::UserDefaults::valueChanged, this,
                                           [this](const QString& key) {
                                               if (key == QLatin1String("TraceColor") && texture_)
                                                   ChromaPlaneDrawing::applyTraceColor(*texture_);
                                           }, Qt::DirectConnection);
}

VectorscopePaletteContent::~VectorscopePaletteContent()
{
    // The lambda uses texture_, and QObject's own disconnect would come only after the members are
    // destroyed, so the connection is cut first.
    QObject::disconnect(defaultsConnection_);
    // Closed in the body, while texture_ still exists: kernels_ is declared before it and would
    // otherwise be destroyed after it, and traceReady uses both this object and the texture from
    // the worker.
    kernels_.close();
}

void VectorscopePaletteContent::registerSideBarRows()
{
    using namespace ScopeSideBar;
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Vectorscope")}});
    QVariantMap mode = boundRow(this, SideBarItemIndexBinding, "mode", tr("Mode"));
    // The numbers are the codes setMode takes, not menu positions. The same holds for the menus
    // below: Auto is listed first in Colorspace but carries 3.
    mode.insert(QString::fromLatin1(SideBarItemMenuItems), menu({{tr("Weighted"), 0}, {tr("Color"), 1}, {tr("Mono"), 2}}));
    registerParameterOfType(QStringLiteral("PopupItem"), mode);
    registerSamplingRow(*this, this);
    registerParameterOfType(QStringLiteral("PopupItem"),
                            tagPopup(this, "yuvyiq", tr("Colorspace"),
                                     menu({{tr("Auto"), 3}, {QStringLiteral("NTSC"), 0},
                                           {QStringLiteral("Rec. 601"), 1}, {QStringLiteral("Rec. 709"), 2}})));
    registerIntensityRow(*this, this);
    registerParameterOfType(QStringLiteral("PopupItem"),
                            tagPopup(this, "zoomVal", tr("Zoom"),
                                     menu({{QStringLiteral("1x"), 0}, {QStringLiteral("1.875x"), 1},
                                           {QStringLiteral("2x"), 2}})));
    registerEnvelopeRows(*this, this);
}

void VectorscopePaletteContent::pushSettings()
{
    // Both envelope switches share one kernel flag, so turning one off keeps the envelopes
    // computed while the other is on; drawContents picks which to show.
    kernels_.setSettings({mode_.load() == 2 ? ChromaPlaneKernelSet::Mono
                          : mode_.load() == 0 ? ChromaPlaneKernelSet::Weighted
                                              : ChromaPlaneKernelSet::Color,
                          sampling(), showEnvelope_.load() || showPeakEnvelope_.load(), 0, 0});
}

void VectorscopePaletteContent::setMode(int32_t mode)
{
    // The fallback comes before the comparison, so asking for Weighted without shaders while
    // already in Mono becomes 2 against 2: no change, no signal and no blanked trace.
    if (mode == 0 && !shadersEnabled_.load())
        mode = 2;
    const bool changed = mode_.exchange(mode) != mode;
    if (changed)
        writtenDataToTexture_ = false; // nothing drawn until the new trace arrives
    pushSettings();
    if (changed)
        emit modeChanged();
}

void VectorscopePaletteContent::setSampling(uint32_t sampling)
{
    setSamplingFactor(std::max<uint32_t>(sampling, 1));
    pushSettings();
    traceIntensitiesNeedUpdate();
}

void VectorscopePaletteContent::setIntensity(float intensity)
{
    // std::clamp would let NaN through, since its comparisons are both false, and it would then
    // reach the shader and the saved state.
    if (std::isnan(intensity))
        return;
    intensity_ = std::clamp(intensity, 0.0f, 1.0f);
    traceIntensitiesNeedUpdate();
}

void VectorscopePaletteContent::setYuvyiq(int32_t colorSpace)
{
    if (colorSpace < 0 || colorSpace > 3)
        return;
    // exchange returns the earlier value, so the graticule and the stretch are touched only when
    // the choice really changes.
    if (yuvyiq_.exchange(colorSpace) != colorSpace)
        updateGratsAndScaling();
}

void VectorscopePaletteContent::setIncomingsignalcolorspace(int32_t colorSpace)
{
    // The code is stored even while a fixed colour space is chosen, so switching back to Auto
    // shows the latest frame's targets at once.
    if (incoming_.exchange(colorSpace) != colorSpace)
        updateGratsAndScaling();
}

int32_t VectorscopePaletteContent::effectiveColorSpace() const
{
    return yuvyiq_.load() == 3 ? incoming_.load() : yuvyiq_.load();
}

void VectorscopePaletteContent::updateGratsAndScaling()
{
    const int32_t e = effectiveColorSpace();
    // These factors equal those in VectorscopePaletteGrats::targetsFor. They must stay equal, or
    // the NTSC trace would no longer land on its target boxes.
    xScaleVal_ = e == 0 ? 0.895f : 1.0f;
    yScaleVal_ = e == 0 ? 1.21f : 1.0f;
    grats_->setYuvyiq(e);
}

void VectorscopePaletteContent::setZoomVal(int32_t zoom)
{
    zoomVal_ = zoom;
    // An unknown code leaves the factor as it was, though zoomVal_ and the graticule still take
    // the code.
    if (zoom == 0 || zoom == 1 || zoom == 2)
        zoom_ = zoom == 2 ? 2.0f : zoom == 1 ? 1.875f : 1.0f;
    grats_->setZoomVal(zoom);
}

void VectorscopePaletteContent::setShowEnvelope(bool show)
{
    showEnvelope_ = show;
    pushSettings();
}

void VectorscopePaletteContent::setShowPeakEnvelope(bool show)
{
    showPeakEnvelope_ = show;
    pushSettings();
}

void VectorscopePaletteContent::resetPeaks()
{
    kernels_.resetPeaks();
}

void VectorscopePaletteContent::setShadersEnabled(bool enabled)
{
    shadersEnabled_ = enabled;
    // Goes through setMode so that the kernels, the blanked trace and modeChanged all follow.
    // Enabling shaders again doesn't bring Weighted back; it has to be chosen anew.
    if (!enabled && mode_.load() == 0)
        setMode(2);
}

void VectorscopePaletteContent::setBaseView(VideoView* view)
{
    if (!view)
        return;
    OVPaletteTrace::setBaseView(view);
    setShadersEnabled(view->supportsShaders());
}

QVariantMap VectorscopePaletteContent::getStateAsDict() const
{
    // The keys are the saved format and must match setStateFromDict. Two differ from their
    // property names: "instantaneous" is showEnvelope and "peak" is showPeakEnvelope.
    QVariantMap state{{"sampling", sampling()},
                      {"mode", mode_.load()},
                      {"intensity", intensity_.load()},
                      {"yuvyiq", yuvyiq_.load()},
                      {"zoomVal", zoomVal_.load()},
                      {"instantaneous", showEnvelope_.load()},
                      {"peak", showPeakEnvelope_.load()},
                      {"gratStyle", grats_->gratStyle()},
                      {"showHueLine", grats_->showHueLine()},
                      {"hueLineDegree", grats_->hueLineDegree()},
                      {"hueLinePower", grats_->hueLinePower()},
                      {"showFleshLine", grats_->showFleshLine()},
                      {"showColorBarTargets", grats_->showColorBarTargets()}};
    // Saved only when the user chose it; a state without the key leaves the graticule's own
    // intensity alone when restored.
    if (grats_->hasUserSetGratIntensity())
        state.insert("gratIntensity", grats_->gratIntensity());
    return state;
}

void VectorscopePaletteContent::setStateFromDict(const QVariantMap& state)
{
    // Scratch values shared by all the reads below; each is used only after its reader has
    // returned true, so a missing key can't apply the previous key's value.
    int64_t i = 0;
    float f = 0;
    bool b = false;
    if (SSR::readInt(state, "sampling", 1, 8, i))
        setSampling(uint32_t(i));
    if (SSR::readInt(state, "mode", 0, 2, i))
        setMode(int32_t(i));
    if (SSR::readFloat(state, "intensity", 0, 1, f))
        setIntensity(f);
    if (SSR::readInt(state, "yuvyiq", 0, 3, i))
        setYuvyiq(int32_t(i));
    if (SSR::readInt(state, "zoomVal", 0, 2, i))
        setZoomVal(int32_t(i));
    if (SSR::readBool(state, "instantaneous", b))
        setShowEnvelope(b);
    if (SSR::readBool(state, "peak", b))
        setShowPeakEnvelope(b);
    if (SSR::readFloat(state, "gratIntensity", 0, 1, f))
        grats_->setGratIntensity(f);
    if (SSR::readInt(state, "gratStyle", 0, 1, i))
        grats_->setGratStyle(int32_t(i));
    if (SSR::readBool(state, "showHueLine", b))
        grats_->setShowHueLine(b);
    // The setter wraps any finite angle; ±inf and NaN are not numbers a layout can mean.
    if (SSR::readFloat(state, "hueLineDegree", -3.0e38f, 3.0e38f, f))
        grats_->setHueLineDegree(f);
    if (SSR::readFloat(state, "hueLinePower", 0, 1, f))
        grats_->setHueLinePower(f);
    if (SSR::readBool(state, "showFleshLine", b))
        grats_->setShowFleshLine(b);
    if (SSR::readBool(state, "showColorBarTargets", b))
        grats_->setShowColorBarTargets(b);
}

void VectorscopePaletteContent::newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>&,
                                                const std::shared_ptr<KTMFVideoDescription>& description)
{
    if (!description)
        return;
    // Done before the early return below, so a change of matrix moves the targets even in Weighted
    // or Mono, where the texture needs no new configuration.
    setIncomingsignalcolorspace(colorSpaceCodeOf(ycbcrMatrixOf(*description)));
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(description->source());
    kernels_.newSourceFormat(engine, *description);
    const YCbCrMatrix matrix = ycbcrMatrixOf(*description);
    // Read from the kernels after they have taken the format, so that the texture setup follows
    // the mode they hold.
    const bool colour = kernels_.settings().mode == ChromaPlaneKernelSet::Color;
    // The Color shader carries the source's matrix: a retag alone reconfigures it.
    if (kernels_.rebuildCount() == builtRebuild_ && (!colour || matrix == builtMatrix_))
        return;
    // Remembering both values lets the following frames of the same format return above instead of
    // reconfiguring the texture each time.
    builtRebuild_ = kernels_.rebuildCount();
    builtMatrix_ = matrix;
    setSrcSize(QSizeF(description->width(), description->height()));
    // The base class's "bit depth" holds the number of levels along one side of the plane here,
    // not a count of bits; traceIntensitiesNeedUpdate squares it.
    setPaletteBitDepth(kernels_.levels());
    if (texture_) {
        if (colour)
            ChromaPlaneDrawing::configureCellTexture(*texture_, kernels_.levels(), matrix);
        else
            ChromaPlaneDrawing::configurePlaneTexture(*texture_, kernels_.levels(), mode_.load() == 0);
    }
    // Must come last: it reads the source size and level count stored above, and sets the uniform
    // on the shader of the texture just configured.
    traceIntensitiesNeedUpdate();
}

void VectorscopePaletteContent::traceReady(size_t, const uint8_t* plane, uint32_t levels, uint32_t cellBytes)
{
    if (!texture_)
        return;
    ChromaPlaneDrawing::uploadPlane(*texture_, plane, levels, cellBytes);
    // Raised only after the upload, so the display link can't draw a texture that has no trace in
    // it since the last mode change.
    writtenDataToTexture_ = true;
}

void VectorscopePaletteContent::traceIntensitiesNeedUpdate()
{
    // Only the weighted trace has an intensity uniform; in Color and Mono the value is merely kept
    // for later.
    if (!texture_ || mode_.load() != 0)
        return;
    const auto shader = texture_->shader();
    if (!shader)
        return;
    const QSizeF src = srcSize();
    const float b = float(paletteBitDepth());
    // Brightness is worked out from source pixels against plane cells. A 1920 x 1080 source has
    // 2,073,600 pixels; with 256 levels they would share 65,536 cells.
    shader->setUniform1f("intensity", computeNormalizedIntensityForIntensity(
                                          intensity_.load(), float(src.width() * src.height()), b * b));
}

void VectorscopePaletteContent::drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin)
{
    if (!writtenDataToTexture_.load() || !hasValidSource() || !texture_)
        return;
    const QRectF bounds = boundsRect();
    // The plane is a square on the shorter side, centred in the bounds, then stretched and zoomed.
    // In a 400 x 300 palette, NTSC at 2x gives 1.79 x 300 = 537 by 2.42 x 300 = 726, larger than
    // the palette itself.
    const double m = std::min(bounds.width(), bounds.height());
    const QPointF centre(origin.x() + bounds.x() + bounds.width() / 2, origin.y() + bounds.y() + bounds.height() / 2);
    const float zoom = zoom_.load(), xs = xScaleVal_.load() * zoom, ys = yScaleVal_.load() * zoom;
    const QSizeF size(xs * m, ys * m);
    target.drawOpenGLTexture(texture_.get(), opacity(),
                             QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size));
    // Takes a copy for the drawing thread, so the outlines below are built from one consistent set
    // while the worker goes on. drawn_ is a member so that its storage can be reused.
    kernels_.copyEnvelopes(drawn_);
    if (!drawn_.valid || drawn_.levels == 0 || drawn_.instant.empty())
        return;
    // The size of one cell before stretch and zoom; those go in separately as xs and ys, the same
    // factors as the texture's, which keeps outline and trace aligned.
    const float cell = float(m / drawn_.levels);
    if (showEnvelope_.load()) {
        ChromaPlaneDrawing::envelopeOutline(drawn_.instant[0], centre, cell, xs, ys, outline_);
        ChromaPlaneDrawing::drawOutline(target, outline_,
                                        QColor::fromRgbF(envelopeRedComponent(), envelopeGreenComponent(),
                                                         envelopeBlueComponent(), envelopeAlphaComponent()));
    }
    if (showPeakEnvelope_.load()) {
        // Refills the buffer the instantaneous outline used, so that one has to be drawn before
        // this call. The peak outline ends up on top.
        ChromaPlaneDrawing::envelopeOutline(drawn_.peak[0], centre, cell, xs, ys, outline_);
        ChromaPlaneDrawing::drawOutline(
            target, outline_,
            QColor::fromRgbF(peakRedComponent(), peakGreenComponent(), peakBlueComponent(), peakAlphaComponent()));
    }
}

std::shared_ptr<OrvanePaletteInterface> VectorscopePaletteContent::trapMouseDown(const QPointF& point)
{
    // Only a press inside the small square at the hue line's end is claimed, and returning this
    // palette makes it the target of the drag; elsewhere nullptr declines the press.
    if (grats_->computeHueLineGrabPosition().contains(point))
        return shared_from_this();
    return nullptr;
}

void VectorscopePaletteContent::mouseDrag(const QPointF& delta)
{
    const QPointF c = grats_->computeHueLineGrabPosition().center();
    // The grab position is y-up, hence the minus: from (200, 150) a delta of (4, 10) leads to
    // (204, 140). Each step starts from the stored end, which the power clamp keeps from passing
    // the ring.
    grats_->setHueLineGrabPosition(QPointF(c.x() + delta.x(), c.y() - delta.y()));
}

void VectorscopePaletteContent::closePalette()
{
    // The kernels are closed before the base class closes the palette, as they deliver traces into
    // this object.
    kernels_.close();
    OVPaletteTrace::closePalette();
}
