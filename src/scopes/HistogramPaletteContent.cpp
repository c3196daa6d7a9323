/*
 * Shows the histograms as filled OpenGL strips and ties the sidebar settings to the kernels and
 * the graticule. Setters store a value, pass it to the graticule where that depends on it, and
 * record it through pushSettings where the kernel set needs it; newSourceFormat then lets the
 * kernel set act on it. Each drawContents copies the latest sums into drawn_, picks a full scale
 * and builds strip_ from both. The subclasses supply the graticule and, for the three-channel
 * scope, the transform, which the base fetches through virtual calls.
 */
#include "scopes/HistogramPaletteContent.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/gl/GLHeaders.h"
#include "scopes/HistogramPaletteGrats.h"
#include "scopes/HistogramScale.h"
#include "scopes/ScopeSideBar.h"
#include "scopes/ScopeStateReading.h"

#include <algorithm>

namespace SSR = ScopeStateReading;

HistogramPaletteBase::HistogramPaletteBase(std::vector<QString> kernels, bool doubleBins)
    : kernels_(std::move(kernels), doubleBins)
{
}

HistogramPaletteBase::~HistogramPaletteBase()
{
    kernels_.close();
}

// transform() is virtual, so the subclasses call this from their own constructors; from the base
// constructor it would reach the base version and record 0.
void HistogramPaletteBase::pushSettings()
{
    kernels_.setSettings({sampling(), transform(), scaling_.load()});
}

void HistogramPaletteBase::setSampling(uint32_t sampling)
{
    setSamplingFactor(std::max<uint32_t>(sampling, 1));
    pushSettings();
}

void HistogramPaletteBase::setScaling(int32_t scaling)
{
    // Stored before the push, because pushSettings reads scaling_ back.
    scaling_ = scaling == 1 ? 1 : 0;
    if (HistogramPaletteGrats* g = histogramGrats())
        g->setScaleType(scaling_.load());
    pushSettings();
}

void HistogramPaletteBase::newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>&,
                                           const std::shared_ptr<KTMFVideoDescription>& description)
{
    if (!description)
        return;
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(description->source());
    // A changed count shows that the buffers were remade. A recompile or a new scale leaves it
    // alone, and then the palette depth and the graticule's pixel count stay as they are.
    const int before = kernels_.rebuildCount();
    kernels_.newSourceFormat(engine, *description);
    if (kernels_.rebuildCount() == before)
        return;
    setPaletteBitDepth(optimumPaletteBitDepthForMetaData(*description));
    // The product is formed in 64 bits and capped below, because the graticule is handed an
    // int32_t; 1920 x 1080 gives 2073600.
    const int64_t n = int64_t(std::max(description->width(), 0)) * std::max(description->height(), 0);
    if (HistogramPaletteGrats* g = histogramGrats()) {
        g->setNumberOfPixels(int32_t(std::min<int64_t>(n, INT32_MAX)));
        g->forceRedraw();
    }
}

void HistogramPaletteBase::closePalette()
{
    kernels_.close();
    OVPaletteTrace::closePalette();
}

// The logarithmic full scale depends on the pixel count alone, so bar heights can be compared
// between frames; the linear one follows the highest bin. Linear channels {5, 9} and {12, 3} both
// get 12, which keeps their relative heights. Without counts the linear result is 0, at which the
// callers draw nothing and avoid scaling by zero.
uint32_t HistogramPaletteBase::fullScale(const HistogramKernelSet::Snapshot& s)
{
    if (s.scaling == HistogramKernelSet::Logarithmic)
        return HistogramScale::logFullScale(s.numberOfPixels);
    uint32_t m = 0;
    for (const auto& c : s.channels)
        for (uint32_t v : c)
            m = std::max(m, v);
    return m;
}

void HistogramPaletteBase::registerSamplingScalingRows()
{
    ScopeSideBar::registerSamplingRow(*this, this);
    registerParameterOfType(QStringLiteral("PopupItem"),
                            ScopeSideBar::tagPopup(this, "scaling", tr("Scaling"),
                                                   ScopeSideBar::menu({{tr("Linear"), 0}, {tr("Logarithmic"), 1}})));
}

LumaHistogramContent::LumaHistogramContent() : HistogramPaletteBase({"LumaHistogram"}, false)
{
    // Both state methods dereference grats_, so it is made here and kept for the object's life.
    grats_ = std::make_shared<LumaHistogramGrats>();
    grats_->setBoundsRect(boundsRect());
    addObjectToSubPalettes(grats_);
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Histogram")}});
    registerSamplingScalingRows();
    pushSettings();
}

HistogramPaletteGrats* LumaHistogramContent::histogramGrats() const
{
    return grats_.get();
}

QVariantMap LumaHistogramContent::getStateAsDict() const
{
    QVariantMap state{{"sampling", sampling()}, {"scaling", scaling_.load()}};
    // Written once the user has set it; otherwise the key is absent and restoring the state does
    // not turn a default into a user's choice.
    if (grats_->hasUserSetGratIntensity())
        state.insert("gratIntensity", grats_->gratIntensity());
    return state;
}

// Values go through the setters, so the graticule and the recorded kernel settings follow just as
// for a change in the sidebar. A key whose reader returns false keeps its current setting.
void LumaHistogramContent::setStateFromDict(const QVariantMap& state)
{
    int64_t i = 0;
    float f = 0;
    if (SSR::readInt(state, "sampling", 1, 8, i))
        setSampling(uint32_t(i));
    if (SSR::readInt(state, "scaling", 0, 1, i))
        setScaling(int32_t(i));
    if (SSR::readFloat(state, "gratIntensity", 0, 1, f))
        grats_->setGratIntensity(f);
}

void LumaHistogramContent::drawContents(KTOpenGLDrawableProtocol&, const QPointF& origin)
{
    if (!hasValidSource())
        return;
    kernels_.copySnapshot(drawn_);
    const uint32_t m = fullScale(drawn_);
    if (m == 0 || drawn_.channels.empty())
        return;
    const QRectF b = boundsRect();
    // The margin follows the scale stored with the snapshot, not scaling_, so it suits the values
    // being drawn even if the setting has changed since the last sum.
    const double l = HistogramPaletteGrats::margin(drawn_.scaling);
    // The lowest 15 units stay free for the graticule's wedge. The remaining width is shared
    // evenly: 256 bins over 512 units are 2 wide each.
    HistogramScale::barStrip(drawn_.channels[0], drawn_.bins, origin.x() + b.x() + l, origin.y() + b.y() + 15,
                             (b.width() - l) / drawn_.bins, b.height() - 15, m, strip_);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    HistogramScale::drawStrip(strip_, 1, 1, 1, opacity());
    glDisable(GL_BLEND);
}

// Asking for 2B bins whatever the mode means that a new transform needs a recompile but no larger
// buffers.
RGBHistogramContent::RGBHistogramContent() : HistogramPaletteBase(HistogramKernelSet::rgbKernels(), true)
{
    grats_ = std::make_shared<RGBHistogramGrats>();
    grats_->setBoundsRect(boundsRect());
    addObjectToSubPalettes(grats_);
    using namespace ScopeSideBar;
    registerParameterOfType(QStringLiteral("GroupItem"),
                            {{QString::fromLatin1(SideBarItemNameKey), tr("RGB Histogram")}});
    registerParameterOfType(QStringLiteral("PopupItem"),
                            tagPopup(this, "mode", tr("RGB Transform"),
                                     menu({{QStringLiteral("RGB"), 0}, {tr("Studio RGB"), 1}, {tr("Unclamped RGB"), 2}})));
    registerParameterOfType(QStringLiteral("PopupItem"),
                            tagPopup(this, "layout", tr("Layout"), menu({{QStringLiteral("R, G, B"), 0}, {tr("Overlay"), 1}})));
    registerSamplingScalingRows();
    pushSettings();
}

HistogramPaletteGrats* RGBHistogramContent::histogramGrats() const
{
    return grats_.get();
}

void RGBHistogramContent::setMode(uint32_t transform)
{
    if (transform > 2)
        return;
    mode_ = transform;
    grats_->setMode(transform);
    pushSettings();
}

// There is no pushSettings here: the layout changes where strips are drawn, not what is counted.
void RGBHistogramContent::setLayout(int32_t layout)
{
    layout_ = layout == 0 ? 0 : 1;
    grats_->setLayout(layout_.load());
}

QVariantMap RGBHistogramContent::getStateAsDict() const
{
    QVariantMap state{{"sampling", sampling()}, {"mode", mode_.load()}, {"layout", layout_.load()},
                      {"scaling", scaling_.load()}};
    if (grats_->hasUserSetGratIntensity())
        state.insert("gratIntensity", grats_->gratIntensity());
    return state;
}

void RGBHistogramContent::setStateFromDict(const QVariantMap& state)
{
    int64_t i = 0;
    float f = 0;
    bool b = false;
    if (SSR::readInt(state, "sampling", 1, 8, i))
        setSampling(uint32_t(i));
    if (SSR::readInt(state, "mode", 0, 2, i))
        setMode(uint32_t(i));
    if (SSR::readBool(state, "layout", b))
        setLayout(b ? 1 : 0);
    if (SSR::readInt(state, "scaling", 0, 1, i))
        setScaling(int32_t(i));
    if (SSR::readFloat(state, "gratIntensity", 0, 1, f))
        grats_->setGratIntensity(f);
}

void RGBHistogramContent::drawContents(KTOpenGLDrawableProtocol&, const QPointF& origin)
{
    if (!hasValidSource())
        return;
    kernels_.copySnapshot(drawn_);
    const uint32_t m = fullScale(drawn_);
    // The bar width below is divided by a multiple of levels, hence the zero test.
    if (m == 0 || drawn_.channels.size() < 3 || drawn_.levels == 0)
        return;
    const QRectF b = boundsRect();
    const bool overlay = layout_.load() != 0;
    // With a height of 315, stacked panels are 100 high and start at 15, 115 and 215; overlaid
    // strips all start at 15 and are 300 high.
    const double panel = overlay ? b.height() - 15 : (b.height() - 15) / 3;
    const double l = HistogramPaletteGrats::margin(drawn_.scaling);
    // Transform 2 spreads all 2B bins over the width. The other two draw the first B, so each bar
    // is twice as wide.
    const uint32_t bins = mode_.load() == 2 ? 2 * drawn_.levels : drawn_.levels;
    const double u = (b.width() - l) / bins;
    double y0 = origin.y() + b.y() + 15;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // The target is weighted by its own alpha, not by one minus the source's, so on an opaque
    // target overlapping colours add up: full red over full green gives yellow.
    glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (size_t c = 0; c < 3; ++c) {
        HistogramScale::barStrip(drawn_.channels[c], bins, origin.x() + b.x() + l, y0, u, panel, m, strip_);
        HistogramScale::drawStrip(strip_, colours[c][0], colours[c][1], colours[c][2], opacity());
        if (!overlay)
            y0 += panel;
    }
    glDisable(GL_BLEND);
}
