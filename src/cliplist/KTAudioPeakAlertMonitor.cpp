/*
 * Measures the peak of each audio buffer and reports to the base class whether it lies above the
 * chosen decibel threshold. Linear PCM is measured directly, while MPEG data goes through a
 * converter whose output comes back to convertedAudioOutput before the verdict is made. The
 * threshold mode is atomic because the main thread sets it while the audio thread reads it.
 */
#include "cliplist/KTAudioPeakAlertMonitor.h"

#include "controls/SideBarHost.h"
#include "controls/SideBarKeys.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFAudioDescription.h"
#include "sources/VideoSource.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Takes the peak so far and returns the larger value, so one running peak spans several buffers. A
// trailing partial sample is dropped: 7 bytes of 16-bit audio count as 3 samples.
template <typename Sample>
float largestSample(const AudioBuffer& buffer, float scale, float peak)
{
    const uint32_t count = buffer.mDataByteSize / sizeof(Sample);
    const auto* data = static_cast<const uint8_t*>(buffer.mData);
    for (uint32_t i = 0; i < count; ++i) {
        Sample sample;
        // Copied bytewise because the buffer is not known to be aligned for Sample.
        std::memcpy(&sample, data + i * sizeof(Sample), sizeof(Sample));
        peak = std::max(peak, float(sample) * scale);
    }
    return peak;
}

} // namespace

float decibelsToAmplitude(float decibels)
{
    // Multiplying by 0.05 divides by 20: -20 dB gives 10 to the -1, or 0.1.
    return std::pow(10.0f, decibels * 0.05f);
}

float amplitudeToDecibels(float amplitude)
{
    // 0.5 gives about -6.02. Zero gives minus infinity and a negative value NaN, so callers check
    // for a positive amplitude first.
    return 20.0f * std::log10(amplitude);
}

KTAudioPeakAlertMonitor::~KTAudioPeakAlertMonitor()
{
    // Done here because the base destructor can no longer reach this class's leaveSource. After
    // removeItem the joined flag is already clear and nothing happens.
    if (VideoSource* watched = source())
        leaveSource(watched);
}

float KTAudioPeakAlertMonitor::thresholdDecibelsForMode(int mode)
{
    static const float thresholds[] = {0.0f, -3.0f, -6.0f, -12.0f, -20.0f, -24.0f};
    return mode >= 0 && mode < 6 ? thresholds[mode] : 0.0f;
}

float KTAudioPeakAlertMonitor::peakOf(const AudioBufferList& buffers, const AudioStreamBasicDescription& format)
{
    float peak = -FLT_MAX;
    const bool isFloat = (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    const bool bigEndian = (format.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0;
    if (format.mFormatID != kAudioFormatLinearPCM || bigEndian)
        return peak; // not samples this machine reads directly: no peak rather than noise
    // Capped at the array's capacity, so an overlarge buffer count cannot lead to reads past its
    // end.
    const uint32_t count = std::min(buffers.mNumberBuffers, kAudioBufferListCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        const AudioBuffer& buffer = buffers.mBuffers[i];
        if (buffer.mDataByteSize == 0 || !buffer.mData)
            continue;
        if (isFloat && format.mBitsPerChannel == 32)
            peak = largestSample<float>(buffer, 1.0f, peak);
        else if (!isFloat && format.mBitsPerChannel == 16)
            peak = largestSample<int16_t>(buffer, 1.0f / 32768.0f, peak);
        else if (!isFloat && format.mBitsPerChannel == 32)
            peak = largestSample<int32_t>(buffer, 1.0f / 2147483648.0f, peak);
    }
    return peak;
}

void KTAudioPeakAlertMonitor::sourceHasAudioData(const AudioBufferList& buffers,
                                                 const AudioStreamBasicDescription& format,
                                                 const std::shared_ptr<KTMFAudioDescription>& metaData)
{
    // The verdict needs the metadata to time the alert, so a buffer without it leaves the alert
    // state untouched.
    if (!metaData)
        return;
    float peak;
    if (format.mFormatID == kAudioFormatMPEGLayer2 || format.mFormatID == FourCC("mpeg")) {
        // Compressed: the decoder hands back float samples, measured as they come out.
        if (!m_decoder) {
            m_decoder = KTMFAudioConverter::initWithCanonicalOutput();
            m_decoder->setDelegate(this);
        }
        // Reset for each buffer, as convertedAudioOutput only raises it. If the converter delivers
        // nothing, the peak stays negative and the buffer counts as clean.
        m_decodedPeak = -FLT_MAX;
        m_decoder->convertAudio(buffers, format, metaData);
        peak = m_decodedPeak;
    } else {
        peak = peakOf(buffers, format);
    }
    // The test for a positive peak keeps zero and negative values away from the logarithm. A peak
    // of 0.6 is about -4.4 dB: a fault in mode 2 (-6 dB) but not in mode 1 (-3 dB). The comparison
    // is strict, so exactly 1.0 is no fault at 0 dB.
    const bool loud = peak > 0.0f && amplitudeToDecibels(peak) > thresholdDecibelsForMode(thresholdMode());
    frameHasAlert(loud, *metaData);
}

void KTAudioPeakAlertMonitor::convertedAudioOutput(const AudioBufferList& buffers,
                                                   const AudioStreamBasicDescription& asbd,
                                                   const KTMFAudioDescription::Ptr&)
{
    m_decodedPeak = std::max(m_decodedPeak, peakOf(buffers, asbd));
}

void KTAudioPeakAlertMonitor::registerKindControls(SideBarHost& recorder)
{
    QVariantMap attributes = controlAttributes(tr("Peak Threshold"));
    // Each position is the tag stored as thresholdMode and the index into the table in
    // thresholdDecibelsForMode, so both lists must change together.
    const char* const names[] = {"  0 dB", " -3 dB", " -6 dB", "-12 dB", "-20 dB", "-24 dB"};
    QVariantList entries;
    for (int tag = 0; tag < 6; ++tag)
        entries.append(QVariantMap{{ItemName, QString::fromLatin1(names[tag])}, {ItemTag, tag}});
    attributes.insert(SideBarItemMenuItems, entries);
    attributes.insert(SideBarItemTagBinding, QStringLiteral("thresholdMode"));
    recorder.registerParameterOfType(QStringLiteral("PopupItem"), attributes);
}

void KTAudioPeakAlertMonitor::writeKindState(QVariantMap& state) const
{
    state.insert(QStringLiteral("thresholdMode"), thresholdMode());
}

void KTAudioPeakAlertMonitor::readKindState(const QVariantMap& state)
{
    if (state.contains(QStringLiteral("thresholdMode")))
        setThresholdMode(state.value(QStringLiteral("thresholdMode")).toInt());
}

void KTAudioPeakAlertMonitor::joinSource(VideoSource* source)
{
    // The exchange makes joining and leaving idempotent: repeated joins add the monitor once, and
    // a leave without a join removes nothing.
    if (!m_joined.exchange(true))
        source->addPaletteToDelegates(this);
}

void KTAudioPeakAlertMonitor::leaveSource(VideoSource* source)
{
    // Waits for an audio call in flight; afterwards the source never calls this monitor again.
    if (m_joined.exchange(false))
        source->removePaletteFromDelegates(this);
}
