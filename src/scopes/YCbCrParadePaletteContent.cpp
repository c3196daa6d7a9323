/*
 * Fills the parade palette with its graticule, sidebar rows and trace colour, and saves and
 * restores its state. The constructor creates the graticule and the rows first, then subscribes to
 * changes of the defaults, and last sets the starting mode, intensity and sampling. A state
 * dictionary holds the shared values of the base class together with the graticule's own unit and
 * intensity.
 */
#include "scopes/YCbCrParadePaletteContent.h"

#include "platform/UserDefaults.h"
#include "scopes/ScopeSideBar.h"
#include "scopes/YCbCrParadePaletteGrats.h"

#include <cmath>

YCbCrParadePaletteContent::YCbCrParadePaletteContent() : ParadePaletteContent(kernelNames())
{
    grats_ = std::make_shared<YCbCrParadePaletteGrats>();
    grats_->setBoundsRect(boundsRect());
    addObjectToSubPalettes(grats_);
    registerModeRow(tr("YCbCr Parade"), ScopeSideBar::menu({{tr("Weighted"), Weighted}, {tr("Mono"), Mono}}));
    registerSamplingIntensityRows();
    registerEnvelopeRows();
    // The trace colour follows the default as it changes.
    defaultsConnection_ = QObject::connect(&orvane::UserDefaults::standardUserDefaults(),
                                           &orvane::UserDefaults::valueChanged, this,
                                           [this](const QString& key) {
                                               if (key == QLatin1String("TraceColor"))
                                                   applyTints();
                                           }, Qt::DirectConnection);
    setMode(Weighted);
    setIntensity(0.5f);
    setSampling(1);
}

YCbCrParadePaletteContent::~YCbCrParadePaletteContent()
{
    // QObject would cut this connection only after this class's members are destroyed, so it is
    // cut here, before grats_ goes.
    QObject::disconnect(defaultsConnection_);
}

// Static because the constructor hands the names to the base class before this object's own
// members exist.
const ParadePaletteContent::KernelNames& YCbCrParadePaletteContent::kernelNames()
{
    static const KernelNames names{
        {"YCbCrParadeWeightedYpass", "YCbCrParadeWeightedUpass", "YCbCrParadeWeightedVpass"},
        {"YCbCrParadeMonoYpass", "YCbCrParadeMonoUpass", "YCbCrParadeMonoVpass"},
        {"YCbCrParadeMinEnvelopeYpass", "YCbCrParadeMinEnvelopeUpass", "YCbCrParadeMinEnvelopeVpass"},
        {"YCbCrParadeMaxEnvelopeYpass", "YCbCrParadeMaxEnvelopeUpass", "YCbCrParadeMaxEnvelopeVpass"}};
    return names;
}

// The three panels share one colour, so the component is ignored; without a stored colour the
// trace is white.
QColor YCbCrParadePaletteContent::traceTint(int) const
{
    const std::optional<QColor> colour = orvane::UserDefaults::standardUserDefaults().colorForKey("TraceColor");
    return colour ? *colour : QColor(Qt::white);
}

QVariantMap YCbCrParadePaletteContent::getStateAsDict() const
{
    QVariantMap state;
    insertSharedState(state);
    state.insert("gratMode", grats_->gratMode());
    // An intensity the user never set is left out, and setStateFromDict then leaves the
    // graticule's value alone.
    if (grats_->hasUserSetGratIntensity())
        state.insert("gratIntensity", grats_->gratIntensity());
    return state;
}

void YCbCrParadePaletteContent::setStateFromDict(const QVariantMap& state)
{
    applySharedState(state);
    if (const auto g = ScopeSideBar::savedUnitFloat(state.value("gratIntensity")))
        grats_->setGratIntensity(*g);
    if (const auto unit = ScopeSideBar::savedInteger(state.value("gratMode")))
        grats_->setGratMode(*unit);
}

QRectF YCbCrParadePaletteContent::panelRect(int component, const QRectF& b, const QPointF& origin) const
{
    // The division is between integers: a width of 1000 gives 934 / 3 = 311, so with bounds and
    // origin at 0 the panels start at 33, 344 and 655. Widths under 66 give panels of width 0, not
    // negative ones.
    const double c = double(std::max<int64_t>(int64_t(std::trunc(b.width() - 66)), 0) / 3);
    return {origin.x() + b.x() + 33 + component * c, origin.y() + b.y(), c, b.height() - 1};
}
