/*
 * Drives the video alert kinds from small tables: a kernel description and a list of user
 * thresholds. Thresholds are kept as the user's integers and converted to 8-bit codes when they go
 * to the kernel, either at its creation or when a value changes. Around each run the counters are
 * preset, then read back, and showsFault turns them into the verdict for frameHasAlert.
 */
#include "cliplist/KTVideoAlertMonitors.h"

#include "controls/SideBarHost.h"
#include "controls/SideBarKeys.h"
#include "foundation/KTMFVideoDescription.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Packs four letters with the first in the highest byte: "lmax" becomes 0x6C6D6178. The array size
// of 5 includes the terminating zero, so a literal of another length does not compile.
constexpr KernelPropertyId fourCC(const char (&text)[5])
{
    return KernelPropertyId((uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
                            (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3])));
}

const KernelPropertyId kLumaMax = fourCC("lmax");
const KernelPropertyId kLumaMin = fourCC("lmin");
const KernelPropertyId kChromaMax = fourCC("cmax");

uint32_t clampedCode(float value)
{
    // Clamping comes before the cast because converting a negative float to an unsigned integer is
    // undefined. -2 becomes 0 and 300 becomes 255.
    return uint32_t(std::clamp(std::trunc(value), 0.0f, 255.0f));
}

QString translated(const char* text)
{
    // The context must match the one in the QT_TRANSLATE_NOOP entries below, or the lookup finds
    // no translation.
    return QCoreApplication::translate("KTVideoAlertMonitor", text);
}

} // namespace

KTVideoAlertMonitor::KTVideoAlertMonitor(const QString& kind, VideoSource* source, Kernel kernel,
                                         std::span<const VideoAlertThreshold> thresholds)
    : KTAlertMonitor(kind, source)
    , m_kernel(kernel)
    , m_thresholds(thresholds.first(std::min(thresholds.size(), kMaxThresholds)))
{
}

// --- the shared counters

void KTVideoAlertMonitor::preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t length,
                                           const KTMFVideoDescription&)
{
    // Skips an output this monitor no longer holds, and a buffer too short for four bytes per
    // counter.
    if (!isOwnOutput(output) || length < m_kernel.counters * 4)
        return;
    for (uint32_t i = 0; i < m_kernel.counters; ++i)
        std::memcpy(ptr + i * 4, &m_kernel.preset, 4);
}

void KTVideoAlertMonitor::postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t length,
                                            const KTMFVideoDescription& metaData)
{
    if (!isOwnOutput(output) || length < m_kernel.counters * 4)
        return;
    // Three slots fit the largest kind, gamut; a kind with more counters needs a larger array,
    // since showsFault reads as many as the kernel declares.
    uint32_t counters[3] = {};
    std::memcpy(counters, ptr, std::min<size_t>(sizeof counters, m_kernel.counters * 4));
    frameHasAlert(showsFault(counters), metaData);
}

bool KTVideoAlertMonitor::showsFault(const uint32_t* counters) const
{
    for (uint32_t i = 0; i < m_kernel.counters; ++i)
        if (counters[i] != 0)
            return true;
    return false;
}

// --- the thresholds

void KTVideoAlertMonitor::setThreshold(size_t index, int value)
{
    // The exchange stores the value and yields the old one in a single step, so setting the same
    // value again costs no recompile.
    if (index < m_thresholds.size() && m_values[index].exchange(value) != value)
        updateKernelProperty(m_thresholds[index].property, m_thresholds[index].codeFor(value));
}

void KTVideoAlertMonitor::applyDefaultSettings()
{
    for (size_t i = 0; i < m_thresholds.size(); ++i)
        setThreshold(i, m_thresholds[i].defaultValue);
}

void KTVideoAlertMonitor::registerKindControls(SideBarHost& recorder)
{
    for (const VideoAlertThreshold& limit : m_thresholds) {
        QVariantMap attributes = controlAttributes(translated(limit.label));
        attributes.insert(SideBarItemRightLabel, translated(limit.unit));
        attributes.insert(SideBarItemValueBinding, QString::fromLatin1(limit.key));
        recorder.registerParameterOfType(QStringLiteral("TextFieldItem"), attributes);
    }
}

void KTVideoAlertMonitor::writeKindState(QVariantMap& state) const
{
    // Saves the user's value rather than the 8-bit code, from which it could not be recovered
    // after truncation and clamping.
    for (size_t i = 0; i < m_thresholds.size(); ++i)
        state.insert(QString::fromLatin1(m_thresholds[i].key), threshold(i));
}

void KTVideoAlertMonitor::readKindState(const QVariantMap& state)
{
    for (size_t i = 0; i < m_thresholds.size(); ++i) {
        const QString key = QString::fromLatin1(m_thresholds[i].key);
        // A missing key keeps the current value. A value that does not convert to a number reads
        // as 0.
        if (state.contains(key))
            setThreshold(i, state.value(key).toInt());
    }
}

void KTVideoAlertMonitor::createKernel()
{
    std::map<KernelPropertyId, KernelPropertyValue> properties;
    // Reads the values at creation, which picks up the ones set while no kernel existed. A kind
    // without thresholds passes an empty map.
    for (size_t i = 0; i < m_thresholds.size(); ++i)
        properties[m_thresholds[i].property] = m_thresholds[i].codeFor(threshold(i));
    startKernel(QString::fromLatin1(m_kernel.name), m_kernel.width, 1, m_kernel.counters, properties);
}

// --- the kinds

uint32_t KTLumaAlertMonitor::lumaLimitForIRE(int ire)
{
    // The default 101 gives trunc(221.19) + 16 = 237, and -1 gives -2 + 16 = 14. At 110 the sum is
    // 256, which is clamped to 255.
    return clampedCode(std::trunc(float(ire) * 2.19f) + 16.0f);
}

uint32_t KTChromaAlertMonitor::chromaLimitForPercent(int percent)
{
    // 100 percent is 120, and the default 101 gives 121.2, cut to 121.
    return clampedCode(float(percent) / 100.0f * 120.0f);
}

uint32_t KTSlugAlertMonitor::slugLimitForIRE(int ire)
{
    // The default 8 gives 33.52, cut to 33. The single truncation shows below zero: -1 gives 13.81
    // and so 13, where the luma limit is 14.
    return clampedCode(float(ire) * 2.19f + 16.0f);
}

namespace {

// The order matters: maxIRE() and minIRE() read indexes 0 and 1. The keys must equal the property
// names, as the controls bind by them, and changing one also orphans saved states.
const VideoAlertThreshold kLumaThresholds[] = {
    {"maxIRE", QT_TRANSLATE_NOOP("KTVideoAlertMonitor", "Max Threshold"), QT_TRANSLATE_NOOP("KTVideoAlertMonitor", "IRE"),
     kLumaMax, 101, &KTLumaAlertMonitor::lumaLimitForIRE},
    {"minIRE", QT_TRANSLATE_NOOP("KTVideoAlertMonitor", "Min Threshold"), QT_TRANSLATE_NOOP("KTVideoAlertMonitor", "IRE"),
     kLumaMin, -1, &KTLumaAlertMonitor::lumaLimitForIRE},
};
const VideoAlertThreshold kChromaThresholds[] = {
    {"maxChroma", QT_TRANSLATE_NOOP("KTVideoAlertMonitor", "Max Threshold"), "%", kChromaMax, 101,
     &KTChromaAlertMonitor::chromaLimitForPercent},
};
const VideoAlertThreshold kSlugThresholds[] = {
    {"IREthreshold", QT_TRANSLATE_NOOP("KTVideoAlertMonitor", "Black Threshold"),
     QT_TRANSLATE_NOOP("KTVideoAlertMonitor", "IRE"), kLumaMax, 8, &KTSlugAlertMonitor::slugLimitForIRE},
};

} // namespace

KTLumaAlertMonitor::KTLumaAlertMonitor(VideoSource* source)
    : KTVideoAlertMonitor(QString::fromLatin1(kKind), source, {"LumaExcursionAlert", 1, 2, 0}, kLumaThresholds)
{
}

KTChromaAlertMonitor::KTChromaAlertMonitor(VideoSource* source)
    : KTVideoAlertMonitor(QString::fromLatin1(kKind), source, {"ChromaExcursionAlert", 1, 1, 0}, kChromaThresholds)
{
}

// The preset of 1 is what the overridden showsFault looks for, so this kind reports a fault when
// the kernel leaves the counter alone, while the others start at 0 and report any count.
KTSlugAlertMonitor::KTSlugAlertMonitor(VideoSource* source)
    : KTVideoAlertMonitor(QString::fromLatin1(kKind), source, {"SlugAlert", 1, 1, 1}, kSlugThresholds)
{
}

// No threshold table is passed, so the sidebar shows only the header and label rows, and the saved
// state holds only the common keys.
KTGamutAlertMonitor::KTGamutAlertMonitor(VideoSource* source)
    : KTVideoAlertMonitor(QString::fromLatin1(kKind), source, {"GamutAlert", 3, 3, 0})
{
}
