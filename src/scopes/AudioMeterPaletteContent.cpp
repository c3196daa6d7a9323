/*
 * Draws a level bar for each channel and keeps a child graticule in step with the channel count,
 * the scale and whether it shows. The setters store the settings in atomics and pass them on to
 * the child. After a poll, an automatic channel count follows the levels; a drawing pass takes its
 * own snapshot and works out the layout from it. Bars and child take the bar width from the same
 * function and step by the same gaps, which is what puts the scale between the bars.
 */
#include "scopes/AudioMeterPaletteContent.h"

#include "controls/SideBarKeys.h"
#include "scopes/AudioMeterBarDrawing.h"
#include "scopes/AudioMeterGeometry.h"
#include "scopes/AudioMeterPaletteGrats.h"

namespace {
// Both values must equal those in AudioMeterPaletteGrats.cpp, or the ticks no longer line up with
// the bars.
constexpr double kScaleGap = 34;
constexpr double kLabelRoom = 10;
const QString kChannelCount = QStringLiteral("channelCount");
} // namespace

AudioMeterPaletteContent::AudioMeterPaletteContent(KTMFAudioGraph::OutputOpener opener)
    : AudioMeterPaletteBase(std::move(opener)), grats_(std::make_shared<AudioMeterPaletteGrats>())
{
    grats_->setOpacity(1.0f);
    addObjectToSubPalettes(grats_);
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Audio Meters")}});
    QVariantMap count = boundTo(SideBarItemTagBinding, "channelCount");
    count.insert(QString::fromLatin1(SideBarItemNameKey), tr("Channel Count"));
    count.insert(QString::fromLatin1(SideBarItemMenuItems),
                 QVariantList{menuItem(tr("Auto"), -1), menuItem(QStringLiteral("2"), 2), menuItem(QStringLiteral("4"), 4),
                              menuItem(QStringLiteral("6"), 6), menuItem(QStringLiteral("8"), 8)});
    registerParameterOfType(QStringLiteral("PopupItem"), count);
    registerScaleAndPeakHoldControls();
    // Brings the child to this palette's values. It gets -1 here and so draws no scale until a
    // poll gives it a count of at least 1.
    setChannelCount(-1);
    setScaleSelection(-12);
}

AudioMeterPaletteContent::~AudioMeterPaletteContent() = default;

void AudioMeterPaletteContent::setChannelCount(int count)
{
    if (!AudioMeterGeometry::isValidChannelCount(count))
        return;
    channelCount_.store(count);
    grats_->setChannelCount(count);
}

void AudioMeterPaletteContent::setScaleSelection(int selection)
{
    AudioMeterPaletteBase::setScaleSelection(selection);
    // Reads the stored value back, since the base refuses some selections and the child must not
    // show a refused one.
    grats_->setScaleSelection(scaleSelection());
}

void AudioMeterPaletteContent::setShowGrats(bool show)
{
    AudioMeterPaletteBase::setShowGrats(show);
    grats_->setShowGrats(show);
}

void AudioMeterPaletteContent::levelsPolled()
{
    // A fixed count already reached the child through setChannelCount.
    if (channelCount() == -1)
        grats_->setChannelCount(AudioMeterGeometry::meterCount(-1, int(levels().lastLevels().size())));
}

QVariantMap AudioMeterPaletteContent::getStateAsDict() const
{
    QVariantMap state = AudioMeterPaletteBase::getStateAsDict();
    state.insert(kChannelCount, channelCount());
    state.insert(QStringLiteral("peakHold"), peakHold());
    return state;
}

void AudioMeterPaletteContent::setStateFromDict(const QVariantMap& state)
{
    AudioMeterPaletteBase::setStateFromDict(state);
    if (const std::optional<int> count = savedInteger(state.value(kChannelCount)))
        setChannelCount(*count);
    if (const QVariant hold = state.value(QStringLiteral("peakHold")); hold.typeId() == QMetaType::Bool)
        setPeakHold(hold.toBool());
}

void AudioMeterPaletteContent::drawContents(KTOpenGLDrawableProtocol&, const QPointF& origin)
{
    AudioMeterLevels::Snapshot& snapshot = drawSnapshot();
    levels().snapshotInto(snapshot);
    const QRectF bounds = boundsRect();
    const bool scale = showGrats();
    const int count = AudioMeterGeometry::meterCount(channelCount(), int(snapshot.levels.size()));
    const double meterWidth = AudioMeterGeometry::meterWidth(bounds.width(), count, scale);
    const double meterHeight = scale ? bounds.height() - kLabelRoom : bounds.height();
    double x = origin.x() + bounds.x();
    const double y = origin.y() + bounds.y();
    for (int i = 0; i < count; ++i) {
        // A place without a level stays empty, but x still moves on below.
        if (size_t(i) < snapshot.levels.size()) {
            const float peak = size_t(i) < snapshot.peaks.size() ? snapshot.peaks[size_t(i)] : snapshot.levels[size_t(i)];
            AudioMeterBarDrawing::drawBar(QRectF(x, y, meterWidth, meterHeight), snapshot.levels[size_t(i)], peak);
        }
        // With the scale on and bars 20 wide, the left edges lie at 0, 54, 76 and 130.
        x += (scale && i % 2 == 0) ? meterWidth + kScaleGap : meterWidth + 2;
    }
}
