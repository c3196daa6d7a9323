#include "cliplist/KTVideoAlertMonitors.h"

#include "controls/SideBarHost.h"
#include "controls/SideBarKeys.h"
#include "foundation/KTMFVideoDescription.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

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
    return uint32_t(std::clamp(std::trunc(value), 0.0f, 255.0f));
}

QVariantMap thresholdField(QVariantMap attributes, const QString& rightLabel, const QString& binding)
{
    attributes.insert(SideBarItemRightLabel, rightLabel);
    attributes.insert(SideBarItemValueBinding, binding);
    return attributes;
}

} // namespace

// --- the shared counters

void KTVideoAlertMonitor::preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t length,
                                           const KTMFVideoDescription&)
{
    if (!isOwnOutput(output) || length < m_counters * 4)
        return;
    for (uint32_t i = 0; i < m_counters; ++i)
        std::memcpy(ptr + i * 4, &m_preset, 4);
}

void KTVideoAlertMonitor::postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t length,
                                            const KTMFVideoDescription& metaData)
{
    if (!isOwnOutput(output) || length < m_counters * 4)
        return;
    uint32_t counters[3] = {};
    std::memcpy(counters, ptr, std::min<size_t>(sizeof counters, m_counters * 4));
    frameHasAlert(showsFault(counters), metaData);
}

bool KTVideoAlertMonitor::showsFault(const uint32_t* counters) const
{
    for (uint32_t i = 0; i < m_counters; ++i)
        if (counters[i] != 0)
            return true;
    return false;
}

// --- luma

uint32_t KTLumaAlertMonitor::lumaLimitForIRE(int ire)
{
    return clampedCode(std::trunc(float(ire) * 2.19f) + 16.0f);
}

void KTLumaAlertMonitor::setMaxIRE(int ire)
{
    if (m_maxIRE.exchange(ire) != ire)
        updateKernelProperty(kLumaMax, lumaLimitForIRE(ire));
}

void KTLumaAlertMonitor::setMinIRE(int ire)
{
    if (m_minIRE.exchange(ire) != ire)
        updateKernelProperty(kLumaMin, lumaLimitForIRE(ire));
}

void KTLumaAlertMonitor::applyDefaultSettings()
{
    setMaxIRE(101);
    setMinIRE(-1);
}

void KTLumaAlertMonitor::registerKindControls(SideBarHost& recorder)
{
    recorder.registerParameterOfType(QStringLiteral("TextFieldItem"),
                                     thresholdField(controlAttributes(tr("Max Threshold")), tr("IRE"),
                                                    QStringLiteral("maxIRE")));
    recorder.registerParameterOfType(QStringLiteral("TextFieldItem"),
                                     thresholdField(controlAttributes(tr("Min Threshold")), tr("IRE"),
                                                    QStringLiteral("minIRE")));
}

void KTLumaAlertMonitor::writeKindState(QVariantMap& state) const
{
    state.insert(QStringLiteral("maxIRE"), maxIRE());
    state.insert(QStringLiteral("minIRE"), minIRE());
}

void KTLumaAlertMonitor::readKindState(const QVariantMap& state)
{
    if (state.contains(QStringLiteral("maxIRE")))
        setMaxIRE(state.value(QStringLiteral("maxIRE")).toInt());
    if (state.contains(QStringLiteral("minIRE")))
        setMinIRE(state.value(QStringLiteral("minIRE")).toInt());
}

void KTLumaAlertMonitor::createKernel()
{
    startKernel(QStringLiteral("LumaExcursionAlert"), 1, 1, counterCount(),
                {{kLumaMax, lumaLimitForIRE(maxIRE())}, {kLumaMin, lumaLimitForIRE(minIRE())}});
}

// --- chroma

uint32_t KTChromaAlertMonitor::chromaLimitForPercent(int percent)
{
    return clampedCode(float(percent) / 100.0f * 120.0f);
}

void KTChromaAlertMonitor::setMaxChroma(int percent)
{
    if (m_maxChroma.exchange(percent) != percent)
        updateKernelProperty(kChromaMax, chromaLimitForPercent(percent));
}

void KTChromaAlertMonitor::applyDefaultSettings()
{
    setMaxChroma(101);
}

void KTChromaAlertMonitor::registerKindControls(SideBarHost& recorder)
{
    recorder.registerParameterOfType(QStringLiteral("TextFieldItem"),
                                     thresholdField(controlAttributes(tr("Max Threshold")), QStringLiteral("%"),
                                                    QStringLiteral("maxChroma")));
}

void KTChromaAlertMonitor::writeKindState(QVariantMap& state) const
{
    state.insert(QStringLiteral("maxChroma"), maxChroma());
}

void KTChromaAlertMonitor::readKindState(const QVariantMap& state)
{
    if (state.contains(QStringLiteral("maxChroma")))
        setMaxChroma(state.value(QStringLiteral("maxChroma")).toInt());
}

void KTChromaAlertMonitor::createKernel()
{
    startKernel(QStringLiteral("ChromaExcursionAlert"), 1, 1, counterCount(), {{kChromaMax, chromaLimitForPercent(maxChroma())}});
}

// --- slug

uint32_t KTSlugAlertMonitor::slugLimitForIRE(int ire)
{
    return clampedCode(float(ire) * 2.19f + 16.0f);
}

void KTSlugAlertMonitor::setIREthreshold(int ire)
{
    if (m_IREthreshold.exchange(ire) != ire)
        updateKernelProperty(kLumaMax, slugLimitForIRE(ire));
}

void KTSlugAlertMonitor::applyDefaultSettings()
{
    setIREthreshold(8);
}

void KTSlugAlertMonitor::registerKindControls(SideBarHost& recorder)
{
    recorder.registerParameterOfType(QStringLiteral("TextFieldItem"),
                                     thresholdField(controlAttributes(tr("Black Threshold")), tr("IRE"),
                                                    QStringLiteral("IREthreshold")));
}

void KTSlugAlertMonitor::writeKindState(QVariantMap& state) const
{
    state.insert(QStringLiteral("IREthreshold"), IREthreshold());
}

void KTSlugAlertMonitor::readKindState(const QVariantMap& state)
{
    if (state.contains(QStringLiteral("IREthreshold")))
        setIREthreshold(state.value(QStringLiteral("IREthreshold")).toInt());
}

void KTSlugAlertMonitor::createKernel()
{
    startKernel(QStringLiteral("SlugAlert"), 1, 1, counterCount(), {{kLumaMax, slugLimitForIRE(IREthreshold())}});
}

// --- gamut

void KTGamutAlertMonitor::createKernel()
{
    startKernel(QStringLiteral("GamutAlert"), 3, 1, counterCount(), {});
}

