/*
 * Common base of the audio meter palettes, tying the audio source, a poll timer, saved settings
 * and side bar controls to one AudioMeterLevels. Formats and buffers are passed straight to
 * levels_, while the timer drives checkLevels, which refreshes the levels and then calls
 * levelsPolled. Restored settings go through the same setters as live changes, so the same checks
 * apply. The graticule intensity is not kept here but in a child OVPaletteGrats, looked up when
 * needed.
 */
#include "scopes/AudioMeterPaletteBase.h"

#include "controls/SideBarKeys.h"
#include "palettes/OVPaletteGrats.h"

#include <cmath>

namespace {
// Keys of the saved state, used for both writing and reading; changing one makes values saved
// under the old name be ignored.
const QString kShowGrats = QStringLiteral("showGrats");
const QString kScaleSelection = QStringLiteral("scaleSelection");
const QString kGratIntensity = QStringLiteral("gratIntensity");

// Saved numbers: not strings, booleans or lists, which QVariant would also convert.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}
} // namespace

AudioMeterPaletteBase::AudioMeterPaletteBase(KTMFAudioGraph::OutputOpener opener) : levels_(std::move(opener))
{
    pollTimer_.setInterval(AudioMeterLevels::kPollIntervalMs);
    // Timeouts are delivered by the event loop, so the first poll comes after construction, not
    // inside it. With this as context, the connection ends when the object does.
    QObject::connect(&pollTimer_, &QTimer::timeout, this, [this] { checkLevels(); });
    pollTimer_.start();
}

AudioMeterPaletteBase::~AudioMeterPaletteBase() = default;

void AudioMeterPaletteBase::checkLevels()
{
    // Polled first, so levelsPolled finds the new levels in place.
    levels_.checkLevels();
    levelsPolled();
}

// Reached by name from the Reset Peaks button set up in registerScaleAndPeakHoldControls, so a
// rename has to change the string there too.
void AudioMeterPaletteBase::resetPeaks(QObject*)
{
    levels_.resetPeaks();
}

bool AudioMeterPaletteBase::isValidScaleSelection(int selection)
{
    // The same three values are the tags of the Scale popup, and scaleMarks picks its marks by
    // them; a new selection has to be added in all three places.
    return selection == -12 || selection == -14 || selection == -20;
}

void AudioMeterPaletteBase::setScaleSelection(int selection)
{
    // Any other value is ignored and the current selection stays.
    if (isValidScaleSelection(selection))
        scaleSelection_.store(selection);
}

void AudioMeterPaletteBase::setShowGrats(bool show)
{
    showGrats_.store(show);
}

// Searches the children afresh on each call and returns the first match, so the result follows
// changes to the list. Null when there is none, which both callers test for.
OVPaletteGrats* AudioMeterPaletteBase::findGratsPalette() const
{
    for (const Ref& child : subPalettesList())
        if (auto* grats = dynamic_cast<OVPaletteGrats*>(child.get()))
            return grats;
    return nullptr;
}

void AudioMeterPaletteBase::closePalette()
{
    // Stopped before the base class closes, so that no further poll runs on a closed palette.
    pollTimer_.stop();
    OrvanePalette::closePalette();
}

std::optional<int> AudioMeterPaletteBase::savedInteger(const QVariant& value)
{
    // Layout files may carry numbers as doubles; a fraction, NaN or a non-number is no integer.
    if (!isNumber(value))
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // -14.0 gives -14, while -14.5 differs from its truncation and is refused. The limit of 1e6
    // keeps the cast within the range of int.
    if (!ok || !std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 1e6)
        return std::nullopt;
    return int(number);
}

QVariantMap AudioMeterPaletteBase::getStateAsDict() const
{
    QVariantMap state{{kShowGrats, showGrats()}, {kScaleSelection, scaleSelection()}};
    // Saved only when the user has set it, so an untouched intensity is left out and restoring
    // such a state does not override the child's own value.
    if (const OVPaletteGrats* grats = findGratsPalette(); grats && grats->hasUserSetGratIntensity())
        state.insert(kGratIntensity, grats->gratIntensity());
    return state;
}

void AudioMeterPaletteBase::setStateFromDict(const QVariantMap& state)
{
    // Saved state is outside input: only values of the right kind are applied.
    if (const QVariant v = state.value(kShowGrats); v.typeId() == QMetaType::Bool)
        setShowGrats(v.toBool());
    // Two checks in a row: a missing key or a fraction stops at savedInteger, while a whole number
    // such as -13 passes it and is refused by setScaleSelection.
    if (const std::optional<int> selection = savedInteger(state.value(kScaleSelection)))
        setScaleSelection(*selection);
    if (const QVariant v = state.value(kGratIntensity); v.isValid()) {
        bool ok = false;
        const double intensity = v.toDouble(&ok);
        if (ok && isNumber(v) && intensity >= 0.0 && intensity <= 1.0)
            if (OVPaletteGrats* grats = findGratsPalette())
                grats->setGratIntensity(float(intensity));
    }
}

void AudioMeterPaletteBase::newAudioFormatASBD(const AudioStreamBasicDescription& format,
                                               const std::shared_ptr<KTMFAudioDescription>& metaData)
{
    // Can run on the source's audio thread while the timer polls; levels_ does the locking, so
    // none is needed here.
    levels_.newAudioFormat(format, metaData);
}

void AudioMeterPaletteBase::sourceHasAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                               const std::shared_ptr<KTMFAudioDescription>& metaData)
{
    levels_.sourceHasAudioData(buffers, format, metaData);
}

QVariantMap AudioMeterPaletteBase::menuItem(const QString& name, int tag)
{
    return {{QString::fromLatin1(ItemName), name}, {QString::fromLatin1(ItemTag), tag}};
}

QVariantMap AudioMeterPaletteBase::boundTo(const char* bindingKind, const char* key) const
{
    // The const_cast is there because the variant holds a plain QObject pointer and this method is
    // const; the control needs a writable object to bind to.
    return {{QString::fromLatin1(SideBarItemBindObject), QVariant::fromValue<QObject*>(const_cast<AudioMeterPaletteBase*>(this))},
            {QString::fromLatin1(bindingKind), QString::fromLatin1(key)}};
}

void AudioMeterPaletteBase::registerScaleAndPeakHoldControls()
{
    // Bound by tag, so the entry's number, such as -12, stands for the selection rather than its
    // title or position.
    QVariantMap scale = boundTo(SideBarItemTagBinding, "scaleSelection");
    scale.insert(QString::fromLatin1(SideBarItemNameKey), tr("Scale"));
    scale.insert(QString::fromLatin1(SideBarItemMenuItems),
                 QVariantList{menuItem(QStringLiteral("-12 dB"), -12), menuItem(QStringLiteral("-14 dB"), -14),
                              menuItem(QStringLiteral("-20 dB"), -20)});
    registerParameterOfType(QStringLiteral("PopupItem"), scale);
    QVariantMap hold = boundTo(SideBarItemValueBinding, "peakHold");
    hold.insert(QString::fromLatin1(SideBarItemNameKey), tr("Peak Hold"));
    hold.insert(QString::fromLatin1(SideBarButtonNameKey), tr("Reset Peaks"));
    // Target and action together name the method the button calls, resetPeaks on this object; the
    // check box itself is bound to peakHold.
    hold.insert(QString::fromLatin1(SideBarItemPathSetButtonTarget), QVariant::fromValue<QObject*>(this));
    hold.insert(QString::fromLatin1(SideBarItemPathSetButtonAction), QByteArrayLiteral("resetPeaks"));
    registerParameterOfType(QStringLiteral("CheckBoxAndButtonItem"), hold);
}
