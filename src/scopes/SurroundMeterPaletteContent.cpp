/*
 * Draws the polled levels as wedges and an LFE bar, using the channel order and the LFE
 * transition, two atomics that the setters write. Choosing an order starts an animation that
 * writes the transition through its Qt property, and each write redraws the scale so that both
 * layers place the circle alike. Scale and order changes are passed on to the grats, which keep
 * their own copies.
 */
#include "scopes/SurroundMeterPaletteContent.h"

#include "controls/KTAnimationManager.h"
#include "controls/SideBarKeys.h"
#include "scopes/AudioMeterBarDrawing.h"
#include "scopes/SurroundMeterGeometry.h"
#include "scopes/SurroundMeterPaletteGrats.h"

#include <array>

namespace {
constexpr double kLfeSlideSeconds = 0.3;
constexpr double kLfeBarOffset = 56; // from the circle's right edge to the bar
constexpr double kLfeBarWidth = 17;

// Every order's wedges with all its channels present, made once so drawing only filters them.
const std::vector<SurroundMeterGeometry::Wedge>& wedgesOfOrder(int order)
{
    static const auto table = [] {
        // The size must equal the number of entries in channelOrders(), since setChannelMapping
        // accepts every index of that list and the lookup below has no range check.
        std::array<std::vector<SurroundMeterGeometry::Wedge>, 11> all;
        // 1 << 20 exceeds any channel index, so no wedge is left out for want of a level.
        for (int i = 0; i < int(all.size()); ++i)
            all[size_t(i)] = SurroundMeterGeometry::wedges(i, 1 << 20);
        return all;
    }();
    return table[size_t(order)];
}

int lfeIndexOfOrder(int order)
{
    // Orders 0 to 3 have no LFE and hold -1; order 4, "L R C LFE Ls Rs", holds 3.
    static const auto table = [] {
        std::array<int, 11> all{};
        for (int i = 0; i < int(all.size()); ++i)
            all[size_t(i)] = SurroundMeterGeometry::channelMappingForLabel(i, QStringLiteral("LFE"));
        return all;
    }();
    return table[size_t(order)];
}
} // namespace

SurroundMeterPaletteContent::SurroundMeterPaletteContent(KTMFAudioGraph::OutputOpener opener)
    : AudioMeterPaletteBase(std::move(opener)), grats_(std::make_shared<SurroundMeterPaletteGrats>())
{
    grats_->setOpacity(1.0f);
    addObjectToSubPalettes(grats_);
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Audio Meters")}});
    QVariantList orders;
    const QStringList& names = SurroundMeterGeometry::channelOrders();
    // Each item carries its order's index, the number setChannelMapping takes, so rearranging
    // channelOrders() changes what a number means.
    for (int i = 0; i < names.size(); ++i)
        orders << menuItem(names[i], i);
    QVariantMap mapping = boundTo(SideBarItemTagBinding, "channelMapping");
    mapping.insert(QString::fromLatin1(SideBarItemNameKey), tr("Channel Mapping"));
    mapping.insert(QString::fromLatin1(SideBarItemMenuItems), orders);
    registerParameterOfType(QStringLiteral("PopupItem"), mapping);
    registerScaleAndPeakHoldControls();
    // A virtual call in a constructor runs this class's override, which uses grats_, so the grats
    // must exist by now.
    setScaleSelection(-12);
    wedgesOfOrder(0); // build the table before the first drawing pass
}

SurroundMeterPaletteContent::~SurroundMeterPaletteContent()
{
    // The animation writes to this object, so it must not outlive it; the QPointer is null if the
    // animation is already gone.
    if (lfeAnimation_)
        lfeAnimation_->stopAnimation();
}

void SurroundMeterPaletteContent::setChannelMapping(int order)
{
    if (order < 0 || order >= int(SurroundMeterGeometry::channelOrders().size()))
        return;
    // Choosing the current order again leaves a running slide alone.
    if (channelMapping_.exchange(order) != order) {
        // The old slide is stopped first, or two animations would write the same property.
        if (lfeAnimation_)
            lfeAnimation_->stopAnimation();
        const double target = SurroundMeterGeometry::orderHasLFE(order) ? 1.0 : 0.0;
        lfeAnimation_ = KTAnimationManager::animateObject(
            this, {{QStringLiteral("lfeTransitionAnimation"), target}}, kLfeSlideSeconds);
    }
    grats_->setChannelMapping(order);
}

void SurroundMeterPaletteContent::setLfeTransitionAnimation(float value)
{
    // Stored before the redraw is asked for, because the grats read the transition back from this
    // object.
    lfeTransition_.store(value);
    grats_->forceRedraw();
}

int SurroundMeterPaletteContent::channelMappingForLabel(const QString& label) const
{
    return SurroundMeterGeometry::channelMappingForLabel(channelMapping(), label);
}

QRectF SurroundMeterPaletteContent::surroundCircleInBounds(const QRectF& bounds) const
{
    return SurroundMeterGeometry::surroundCircleInBounds(bounds, lfeTransitionAnimation());
}

void SurroundMeterPaletteContent::setScaleSelection(int selection)
{
    AudioMeterPaletteBase::setScaleSelection(selection);
    // Reads the value back from the base, so the grats follow what the base holds, not the raw
    // argument.
    grats_->setScaleSelection(scaleSelection());
}

void SurroundMeterPaletteContent::setShowGrats(bool show)
{
    AudioMeterPaletteBase::setShowGrats(show);
    grats_->setShowGrats(show);
}

void SurroundMeterPaletteContent::closePalette()
{
    if (lfeAnimation_)
        lfeAnimation_->stopAnimation();
    AudioMeterPaletteBase::closePalette();
}

void SurroundMeterPaletteContent::drawContents(KTOpenGLDrawableProtocol&, const QPointF& origin)
{
    AudioMeterLevels::Snapshot& snapshot = drawSnapshot();
    levels().snapshotInto(snapshot);
    const auto levelAt = [&](size_t i) { return snapshot.levels[i]; };
    // A channel without a peak uses its level, so callers need only check the index against
    // levels.
    const auto peakAt = [&](size_t i) { return i < snapshot.peaks.size() ? snapshot.peaks[i] : snapshot.levels[i]; };
    const QRectF bounds = boundsRect();
    // Read once, so the circle and the bar's place and fade agree even if the animation writes
    // meanwhile.
    const float lfe = lfeTransitionAnimation();
    const QRectF circle = SurroundMeterGeometry::surroundCircleInBounds(bounds, lfe);
    const int order = channelMapping();

    const int lfeIndex = lfeIndexOfOrder(order);
    if (lfe > 0.0f && lfeIndex >= 0 && size_t(lfeIndex) < snapshot.levels.size()) {
        // For 200 by 200 bounds at full transition the circle ends at 121, so the bar covers 177
        // to 194 across and 10 to 190 in height.
        const QRectF bar(circle.x() + circle.width() + kLfeBarOffset + origin.x(), bounds.y() + origin.y() + 10,
                         kLfeBarWidth, bounds.height() - 20);
        AudioMeterBarDrawing::drawBar(bar, levelAt(size_t(lfeIndex)), peakAt(size_t(lfeIndex)), lfe);
    }
    const int radius = int(circle.width()) / 2;
    const QPointF centre(circle.x() + circle.width() / 2 + origin.x(), circle.y() + circle.height() / 2 + origin.y());
    for (const SurroundMeterGeometry::Wedge& wedge : wedgesOfOrder(order)) {
        // The cast is sound because wedges() keeps no negative index; channels beyond the polled
        // levels are skipped here.
        const size_t k = size_t(wedge.levelIndex);
        if (k < snapshot.levels.size())
            AudioMeterBarDrawing::drawWedge(centre, radius, wedge.angle, levelAt(k), peakAt(k));
    }
}
