/*
 * Supplies the shared parade base with its red, green and blue particulars: kernel names, tints,
 * panel rectangles and the transform value carried by the outputs. Layout and transform are
 * atomics that take effect at different stages. The layout is read while drawing, through
 * panelRect and drawEnvelopes, whereas the transform goes into the planned outputs and so makes
 * the next frame rebuild. Saved states pass through the public setters, which means the checks in
 * those setters cover loading too.
 */
#include "scopes/RGBParadePaletteContent.h"

#include "scopes/RGBParadePaletteGrats.h"
#include "scopes/ScopeSideBar.h"

#include <algorithm>
#include <cmath>

RGBParadePaletteContent::RGBParadePaletteContent() : ParadePaletteContent(kernelNames())
{
    // Made before any setting is applied, because setTransform and the state functions go through
    // grats_ without testing it for null.
    grats_ = std::make_shared<RGBParadePaletteGrats>();
    grats_->setBoundsRect(boundsRect());
    addObjectToSubPalettes(grats_);
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("RGB Parade")}});
    QVariantMap layoutRow = ScopeSideBar::boundRow(this, SideBarItemTagBinding, "layout", tr("Layout"));
    layoutRow.insert(QString::fromLatin1(SideBarItemMenuItems),
                     ScopeSideBar::menu({{QStringLiteral("R, G, B"), RGB}, {QStringLiteral("B, G, R"), BGR},
                                         {tr("Overlay"), Overlay}}));
    registerParameterOfType(QStringLiteral("PopupItem"), layoutRow);
    QVariantMap mode = ScopeSideBar::boundRow(this, SideBarItemTagBinding, "mode", tr("Mode"));
    mode.insert(QString::fromLatin1(SideBarItemMenuItems), ScopeSideBar::menu({{tr("Weighted"), Weighted}, {tr("Mono"), Mono}}));
    registerParameterOfType(QStringLiteral("PopupItem"), mode);
    QVariantMap tran = ScopeSideBar::boundRow(this, SideBarItemTagBinding, "transform", tr("RGB Transform"));
    tran.insert(QString::fromLatin1(SideBarItemMenuItems),
                ScopeSideBar::menu({{QStringLiteral("RGB"), 0}, {QStringLiteral("Studio RGB"), 1}}));
    registerParameterOfType(QStringLiteral("PopupItem"), tran);
    registerSamplingIntensityRows();
    registerEnvelopeRows();
    // The layout is not set here and keeps its initial value RGB. The transform already starts at
    // 0, so the last call finds no change and does not notify the graticule, which also starts at
    // 0.
    setMode(Weighted);
    setIntensity(0.5f);
    setSampling(1);
    setTransform(0);
}

RGBParadePaletteContent::~RGBParadePaletteContent() = default;

const ParadePaletteContent::KernelNames& RGBParadePaletteContent::kernelNames()
{
    static const KernelNames names{
        {"RGBParadeWeightedRpass", "RGBParadeWeightedGpass", "RGBParadeWeightedBpass"},
        {"RGBParadeMonoRpass", "RGBParadeMonoGpass", "RGBParadeMonoBpass"},
        {"RGBParadeMinEnvelopeRpass", "RGBParadeMinEnvelopeGpass", "RGBParadeMinEnvelopeBpass"},
        {"RGBParadeMaxEnvelopeRpass", "RGBParadeMaxEnvelopeGpass", "RGBParadeMaxEnvelopeBpass"}};
    return names;
}

void RGBParadePaletteContent::setLayout(int32_t layout)
{
    layout_ = layout;
}

void RGBParadePaletteContent::setTransform(uint32_t transform)
{
    // The value is normalised before the exchange, so the comparison is between stored values:
    // setting 7 while 0 is stored changes nothing and leaves the graticule alone.
    const uint32_t t = transform == 1 ? 1 : 0;
    if (transform_.exchange(t) != t)
        grats_->setTransform(t); // the plan now differs: the next frame rebuilds
}

void RGBParadePaletteContent::addOutputProperties(ScopeKernelSet::Output& output) const
{
    output.propertyId[0] = OVTransformProp;
    output.propertyValue[0] = transform();
}

QColor RGBParadePaletteContent::traceTint(int component) const
{
    // The clamp keeps the index inside the table: -1 gives red and 5 gives blue.
    static const QColor tints[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    return tints[std::clamp(component, 0, 2)];
}

QVariantMap RGBParadePaletteContent::getStateAsDict() const
{
    QVariantMap state;
    insertSharedState(state);
    state.insert("transform", transform());
    state.insert("layout", layout());
    state.insert("gratMode", grats_->gratMode());
    // Written only once the user has chosen an intensity, so a saved state may lack this key.
    if (grats_->hasUserSetGratIntensity())
        state.insert("gratIntensity", grats_->gratIntensity());
    return state;
}

void RGBParadePaletteContent::setStateFromDict(const QVariantMap& state)
{
    using namespace ScopeSideBar;
    // Order of application: sampling, mode, transform, intensity, envelopes, layout, graticule.
    QVariantMap first;
    // applySharedState applies its keys in one fixed order, so the shared keys are handed over in
    // two parts to let the transform go in between. Keys missing from the state are not inserted,
    // which leaves those settings as they are.
    for (const char* key : {"sampling", "mode"})
        if (state.contains(key))
            first.insert(key, state.value(key));
    applySharedState(first);
    // Negative numbers are dropped before the cast. Otherwise -1 would become 4294967295, which
    // setTransform reads as 0, and the current choice would be overwritten.
    if (const auto t = savedInteger(state.value("transform")); t && *t >= 0)
        setTransform(uint32_t(*t));
    QVariantMap rest;
    for (const char* key : {"intensity", "instantaneous", "peak"})
        if (state.contains(key))
            rest.insert(key, state.value(key));
    applySharedState(rest);
    // Any integer is stored, with no range check; panelRect has a defined result for layouts
    // outside 0..2.
    if (const auto l = savedInteger(state.value("layout")))
        setLayout(*l);
    if (const auto g = savedUnitFloat(state.value("gratIntensity")))
        grats_->setGratIntensity(*g);
    if (const auto unit = savedInteger(state.value("gratMode")))
        grats_->setGratMode(*unit);
}

QRectF RGBParadePaletteContent::panelRect(int component, const QRectF& b, const QPointF& origin) const
{
    const double x0 = origin.x() + b.x() + 33, y0 = origin.y() + b.y();
    // A palette narrower than the label column gets a field of 0 instead of a negative width. For
    // a width of 633.8 the field is 633 - 33 = 600 and each third is 200: in RGB green starts at
    // x0 + 200, in BGR blue starts at x0 and red at x0 + 400.
    const int64_t field = std::max<int64_t>(int64_t(std::trunc(b.width())) - 33, 0);
    const int32_t l = layout();
    // The division by three is done on integers, so panels have whole widths and up to two units
    // stay free at the right: a field of 602 still gives panels of 200.
    const double c = double(l == Overlay ? field : field / 3);
    double x = x0;
    if (l == RGB)
        x = x0 + component * c;
    else if (l == BGR)
        x = x0 + (2 - component) * c;
    return {x, y0, c, b.height() - 1};
}

// Starts from a copy of the first channel and widens it with the other two, so minima of 40, 25
// and 60 in a column give 25, and maxima of 200, 180 and 220 give 220. The pointer must lead to
// three sets, and the four arrays within a set must be equally long, since only the length of
// instantMin is measured. Columns beyond the end of a shorter channel keep what the earlier
// channels gave.
void RGBParadePaletteContent::combineEnvelopes(const ScopeKernelSet::Envelopes* channels, ScopeKernelSet::Envelopes& out)
{
    out.levels = channels[0].levels;
    out.valid = channels[0].valid || channels[1].valid || channels[2].valid;
    out.instantMin = channels[0].instantMin;
    out.instantMax = channels[0].instantMax;
    out.peakMin = channels[0].peakMin;
    out.peakMax = channels[0].peakMax;
    for (int k = 1; k < 3; ++k) {
        const auto& c = channels[k];
        const size_t n = std::min(out.instantMin.size(), c.instantMin.size());
        for (size_t i = 0; i < n; ++i) {
            out.instantMin[i] = std::min(out.instantMin[i], c.instantMin[i]);
            out.instantMax[i] = std::max(out.instantMax[i], c.instantMax[i]);
            out.peakMin[i] = std::min(out.peakMin[i], c.peakMin[i]);
            out.peakMax[i] = std::max(out.peakMax[i], c.peakMax[i]);
        }
    }
}

void RGBParadePaletteContent::drawEnvelopes(KTOpenGLDrawableProtocol& target, const QRectF& bounds, const QPointF& origin)
{
    if (layout() != Overlay) {
        ParadePaletteContent::drawEnvelopes(target, bounds, origin);
        return;
    }
    // The copies belong to the drawing thread, so combining and drawing work on values the engine
    // does not change meanwhile. Component 0 can stand for all three below because in Overlay they
    // share one rectangle.
    for (int c = 0; c < 3; ++c)
        kernels().copyEnvelopes(c, drawnEnvelopes(c));
    combineEnvelopes(&drawnEnvelopes(0), combined_);
    drawEnvelopeSet(target, combined_, panelRect(0, bounds, origin));
}
