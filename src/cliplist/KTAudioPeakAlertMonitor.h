#pragma once
// "Audio Peak": listens to its source's audio like a palette (no kernel). A buffer shows the fault
// when 20 log10 of its peak, the largest sample value over every channel (signed: an all-negative
// buffer has no peak), is above the threshold of `thresholdMode`: 0 dB, -3, -6, -12, -20, -24 dB
// for modes 0 to 5, 0 dB for any other. Float samples are read as they are; 16- and 32-bit
// integer samples are converted first; MPEG audio (HDV's MP2) is decoded and its samples measured
// (a buffer of another format raises nothing).

#include "cliplist/KTAlertMonitor.h"
#include "foundation/KTMFAudioConverter.h"

#include <atomic>
#include <memory>

class KTAudioPeakAlertMonitor : public KTAlertMonitor, public VideoSourcePalette, private KTMFAudioConverterDelegate {
    Q_OBJECT
    Q_PROPERTY(int thresholdMode READ thresholdMode WRITE setThresholdMode)
public:
    static inline const char* const kKind = "Audio Peak";
    explicit KTAudioPeakAlertMonitor(VideoSource* source) : KTAlertMonitor(QString::fromLatin1(kKind), source) {}
    ~KTAudioPeakAlertMonitor() override;

    int thresholdMode() const { return m_thresholdMode; }
    void setThresholdMode(int mode) { m_thresholdMode = mode; }
    static float thresholdDecibelsForMode(int mode);
    // The signed largest sample of the list as a float in -1..1; the most negative finite float
    // when there is no sample (empty buffers are skipped).
    static float peakOf(const AudioBufferList& buffers, const AudioStreamBasicDescription& format);

    // VideoSourcePalette (the source's audio thread).
    bool answersNewAudioFormat() const override { return true; }
    void newAudioFormatASBD(const AudioStreamBasicDescription&, const std::shared_ptr<KTMFAudioDescription>&) override {}
    bool answersSourceHasAudioData() const override { return true; }
    void sourceHasAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                            const std::shared_ptr<KTMFAudioDescription>& metaData) override;

protected:
    void applyDefaultSettings() override { setThresholdMode(0); }
    void registerKindControls(SideBarHost& recorder) override;
    void writeKindState(QVariantMap& state) const override;
    void readKindState(const QVariantMap& state) override;
    void joinSource(VideoSource* source) override;
    void leaveSource(VideoSource* source) override;

private:
    // The decoder's output, inside convertAudio on the audio thread.
    void convertedAudioOutput(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                              const KTMFAudioDescription::Ptr& metaData) override;

    std::atomic<int> m_thresholdMode{0};
    // MPEG audio decoder, made at the first MPEG buffer (the audio thread only).
    std::unique_ptr<KTMFAudioConverter> m_decoder;
    float m_decodedPeak = 0;
    std::atomic<bool> m_joined{false};
};

float decibelsToAmplitude(float decibels);
float amplitudeToDecibels(float amplitude);
