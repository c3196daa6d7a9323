/*
 * Plots one channel of the source against another as a trace that kernels compute and OpenGL
 * draws. A new source format sizes the kernels and the texture, traceReady loads a finished trace
 * into the texture, and drawContents shows it once one has arrived. The channel setters record the
 * choice for plan() and update the graticule's labels and the frame's title themselves. Intensity
 * is a shader uniform, so changing it needs no new trace.
 */
#include "scopes/ChannelPlotContent.h"

#include "engine/KTProcessingEngine.h"
#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTextureNSMutableData.h"
#include "foundation/KTMFVideoDescription.h"
#include "palettes/PaletteNoOutline.h"
#include "platform/gl/GLHeaders.h"
#include "platform/UserDefaults.h"
#include "scopes/ChannelPlotPaletteGrats.h"
#include "scopes/ScopeSideBar.h"

#include <cmath>

namespace {

// The tags are the numbers validChannel accepts and channelName uses as an index, so a new channel
// has to be added in all three places.
QVariantList channelMenu()
{
    return ScopeSideBar::menu({{QStringLiteral("Y (luma)"), 1}, {QStringLiteral("Cb"), 2}, {QStringLiteral("Cr"), 3},
                               {QStringLiteral("R"), 4}, {QStringLiteral("G"), 5}, {QStringLiteral("B"), 6}});
}

bool validChannel(uint32_t channel)
{
    return channel >= 1 && channel <= 6;
}

} // namespace

ChannelPlotContent::ChannelPlotContent()
{
    grats_ = std::make_shared<ChannelPlotPaletteGrats>();
    grats_->setBoundsRect(boundsRect());
    addObjectToSubPalettes(grats_);
    // Without a shared context texture_ stays null. The methods that configure, load or draw it
    // check for that, so the settings still work but no trace appears.
    if (GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext())
        texture_ = std::make_shared<OpenGLTextureNSMutableData>(base);
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Channel Plot")}});
    for (auto [key, name] : {std::pair{"xAxisSelection", tr("X Axis")}, {"yAxisSelection", tr("Y Axis")}}) {
        QVariantMap row = ScopeSideBar::boundRow(this, SideBarItemTagBinding, key, name);
        row.insert(QString::fromLatin1(SideBarItemMenuItems), channelMenu());
        registerParameterOfType(QStringLiteral("PopupItem"), row);
    }
    QVariantMap sampling = ScopeSideBar::boundRow(this, SideBarItemTagBinding, "sampling", tr("Sampling"));
    sampling.insert(QString::fromLatin1(SideBarItemMenuItems), ScopeSideBar::samplingMenu());
    registerParameterOfType(QStringLiteral("PopupItem"), sampling);
    registerParameterOfType(QStringLiteral("SliderItem"), ScopeSideBar::unitSlider(this, "intensity", tr("Intensity")));
    setSampling(1);
    setIntensity(0.5f);
    // The labels are set directly because the axis setters act only on a change: selecting the
    // initial Cb again would leave the label unset.
    grats_->setXAxisLabel(channelName(xAxis_));
    grats_->setYAxisLabel(channelName(yAxis_));
}

ChannelPlotContent::~ChannelPlotContent()
{
    // kernels_ is declared before the graticule and the texture and so is destroyed after them.
    // Closing it here happens while the members traceReady uses still exist. closePalette closes
    // it too, so a second close has to be harmless.
    kernels_.close();
}

QString ChannelPlotContent::channelName(uint32_t channel)
{
    static const char* const names[] = {"Y", "Cb", "Cr", "R", "G", "B"};
    return validChannel(channel) ? QString::fromLatin1(names[channel - 1]) : QString();
}

void ChannelPlotContent::setXAxisSelection(uint32_t channel)
{
    if (!validChannel(channel))
        return;
    // Only records the channel for plan() to read; nothing is compiled here. The number was
    // checked first because an unknown one would give an empty label.
    if (xAxis_.exchange(channel) != channel) {
        grats_->setXAxisLabel(channelName(channel));
        updatePaletteTitle();
    }
}

void ChannelPlotContent::setYAxisSelection(uint32_t channel)
{
    if (!validChannel(channel))
        return;
    if (yAxis_.exchange(channel) != channel) {
        grats_->setYAxisLabel(channelName(channel));
        updatePaletteTitle();
    }
}

void ChannelPlotContent::setSampling(uint32_t sampling)
{
    // 0 becomes 1 and 12 becomes 8, while 3 stays 3.
    setSamplingFactor(std::clamp<uint32_t>(sampling, 1, 8));
    traceIntensitiesNeedUpdate();
}

void ChannelPlotContent::setIntensity(float intensity)
{
    // Every comparison with NaN is false, so std::clamp would let it through to the shader.
    if (std::isnan(intensity))
        return;
    intensity_ = std::clamp(intensity, 0.0f, 1.0f);
    traceIntensitiesNeedUpdate();
}

QString ChannelPlotContent::paletteTitle() const
{
    return QStringLiteral("Channel Plot: %1 x %2").arg(channelName(xAxisSelection()), channelName(yAxisSelection()));
}

void ChannelPlotContent::updatePaletteTitle()
{
    // Does nothing while the parent is not such a frame, which is why the title is sent again
    // after a restore and after a new format.
    if (auto* frame = dynamic_cast<PaletteNoOutline*>(parentPalette()))
        frame->setPaletteName(paletteTitle());
}

QVariantMap ChannelPlotContent::getStateAsDict() const
{
    QVariantMap state{{"xaxis", xAxisSelection()},
                      {"yaxis", yAxisSelection()},
                      {"sampling", sampling()},
                      {"intensity", intensity()}};
    // Left out unless the user chose it, so that restoring the state does not override the
    // graticule's own value.
    if (grats_->hasUserSetGratIntensity())
        state.insert("gratIntensity", grats_->gratIntensity());
    return state;
}

void ChannelPlotContent::setStateFromDict(const QVariantMap& state)
{
    using namespace ScopeSideBar;
    // A negative number would wrap to a huge one in the cast. 0 or 7 passes here and is refused by
    // the setter.
    if (const auto x = savedInteger(state.value("xaxis")); x && *x >= 0)
        setXAxisSelection(uint32_t(*x));
    if (const auto y = savedInteger(state.value("yaxis")); y && *y >= 0)
        setYAxisSelection(uint32_t(*y));
    // Clamped before the cast: -5 becomes 0 and then 1 in setSampling, where a wrapped value would
    // have ended as 8.
    if (const auto s = savedInteger(state.value("sampling")))
        setSampling(uint32_t(std::clamp(*s, 0, 8)));
    if (const auto i = savedUnitFloat(state.value("intensity")))
        setIntensity(*i);
    if (const auto g = savedUnitFloat(state.value("gratIntensity")))
        grats_->setGratIntensity(*g);
    updatePaletteTitle();
}

ScopeKernelSet::Plan ChannelPlotContent::plan(uint32_t levels) const
{
    ScopeKernelSet::Plan p;
    p.levels = levels;
    p.sampling = sampling();
    ScopeKernelSet::Output o;
    o.kernel = "ChannelPlotWeighted";
    // With levels at 256 the output is 512 by 512. configureTexture must size its buffer to match.
    o.width = o.height = 2 * levels;
    o.propertyId[0] = OVXSelectProp;
    o.propertyValue[0] = xAxisSelection();
    // The output's size does not depend on the channel, so a changed selection needs a recompile
    // but no new buffers.
    o.recompileOnly[0] = true;
    o.propertyId[1] = OVYSelectProp;
    o.propertyValue[1] = yAxisSelection();
    o.recompileOnly[1] = true;
    p.add(o);
    return p;
}

void ChannelPlotContent::newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>&,
                                         const std::shared_ptr<KTMFVideoDescription>& description)
{
    if (!description)
        return;
    const uint32_t levels = optimumPaletteBitDepthForMetaData(*description);
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(description->source());
    // Size, bit depth and texture are set up only on true; otherwise the current ones stay in use.
    if (!kernels_.newSourceFormat(engine, plan(levels)))
        return;
    setSrcSize(QSizeF(description->width(), description->height()));
    setPaletteBitDepth(levels);
    configureTexture(levels);
    // Comes last because it needs the bit depth stored above and the shader configureTexture has
    // just set. An intensity set before there was a shader reaches it here.
    traceIntensitiesNeedUpdate();
    // The frame holding this content is the main thread's: name it there.
    QMetaObject::invokeMethod(this, [this] { updatePaletteTitle(); }, Qt::QueuedConnection);
}

void ChannelPlotContent::configureTexture(uint32_t levels)
{
    if (!texture_)
        return;
    texture_->beginLoading();
    texture_->setShader(createWeightedShaderSmall());
    texture_->setBlend(true);
    // The trace is weighted by its alpha and added to what is already there, so it brightens the
    // background and does not cover it.
    texture_->setBlendModeSrc(GL_SRC_ALPHA);
    texture_->setBlendModeDest(GL_ONE);
    texture_->setTextureFormat(GL_LUMINANCE, GL_UNSIGNED_BYTE, 1);
    texture_->setImageFormat(GL_LUMINANCE);
    if (const std::optional<QColor> colour = orvane::UserDefaults::standardUserDefaults().colorForKey("TraceColor"))
        texture_->setModColor(*colour);
    // One byte for each cell, 262144 for levels of 256. The cast makes the last multiplications
    // run in size_t.
    texture_->generateInternalBuffersOfSize(size_t(2 * levels) * 2 * levels);
    texture_->endLoading();
}

void ChannelPlotContent::traceReady(int32_t, const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes, uint32_t rows)
{
    if (!texture_)
        return;
    texture_->beginLoading();
    // The total counts whole rows with any padding, while usedBytes is the part of a row that
    // holds the trace.
    texture_->cacheAndLoadData(data, size_t(rowBytes) * rows, usedBytes, rows, rowBytes);
    texture_->endLoading();
    // Set after loading, so that drawContents does not show a texture before it holds a trace.
    writtenDataToTexture_ = true;
}

void ChannelPlotContent::traceIntensitiesNeedUpdate()
{
    if (!texture_)
        return;
    if (const auto shader = texture_->shader())
        shader->setUniform1f("intensity", computeNormalizedIntensityForIntensity(intensity(), float(paletteBitDepth()),
                                                                                 float(paletteBitDepth())));
}

QRectF ChannelPlotContent::plotRect(const QRectF& b, const QPointF& origin)
{
    // A palette 300 by 200 gives a square of side 200, moved 50 to the right and not at all
    // upwards.
    const double g = std::min(b.width(), b.height());
    return {origin.x() + b.x() + (b.width() - g) / 2, origin.y() + b.y() + (b.height() - g) / 2, g, g};
}

void ChannelPlotContent::drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin)
{
    if (!writtenDataToTexture_.load() || !hasValidSource() || !texture_)
        return;
    target.drawOpenGLTexture(texture_.get(), opacity(), plotRect(boundsRect(), origin));
}

void ChannelPlotContent::closePalette()
{
    // The kernels close first, while the palette they deliver traces to is still open.
    kernels_.close();
    OVPaletteTrace::closePalette();
}
