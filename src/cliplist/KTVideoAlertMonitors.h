#pragma once
// The four video alert kinds. Each registers one output on its source's alert engine, presets the
// output's counters before every run and reads them after it:
//   "Luma Excursion"   LumaExcursionAlert, 1 x 1, counters above 'lmax' and below 'lmin'
//   "Chroma Excursion" ChromaExcursionAlert, 1 x 1, a counter above 'cmax'
//   "Video Slug"       SlugAlert, 1 x 1, a counter preset to 1 that stays 1 for a slug
//   "Gamut Excursion"  GamutAlert, 3 x 1, a counter per R'G'B' channel
// Limits travel to the kernel as unsigned 8-bit codes; a computed limit outside 0..255 is clamped,
// since a negative one would wrap to a huge value and flag every frame.

#include "cliplist/KTAlertMonitor.h"

#include <array>
#include <atomic>
#include <span>

// A limit the user sets on a kind: its state key (also the name of the property its control binds
// to), the control's label and unit, the kernel property it becomes, its default value and its
// conversion to an 8-bit code.
struct VideoAlertThreshold {
    const char* key;
    const char* label;
    const char* unit;
    KernelPropertyId property;
    int defaultValue;
    uint32_t (*codeFor)(int value);
};

// What the four kinds share: the kernel, `counters` 32-bit counters preset before every run and
// read after it, and up to two thresholds with their controls, state keys and kernel properties.
class KTVideoAlertMonitor : public KTAlertMonitor {
    Q_OBJECT
public:
    struct Kernel {
        const char* name;
        uint32_t width;
        uint32_t counters;
        uint32_t preset;
    };
    static constexpr size_t kMaxThresholds = 2;

    KTVideoAlertMonitor(const QString& kind, VideoSource* source, Kernel kernel,
                        std::span<const VideoAlertThreshold> thresholds = {});

    void preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t length,
                          const KTMFVideoDescription& metaData) override;
    void postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t length,
                           const KTMFVideoDescription& metaData) override;

protected:
    // Threshold `index` of the kind's table; setting a changed value updates the kernel property.
    int threshold(size_t index) const { return m_values[index].load(); }
    void setThreshold(size_t index, int value);

    // Whether the counters after a run show the fault: by default any counter not zero.
    virtual bool showsFault(const uint32_t* counters) const;

    void applyDefaultSettings() override;
    void registerKindControls(SideBarHost& recorder) override;
    void writeKindState(QVariantMap& state) const override;
    void readKindState(const QVariantMap& state) override;
    void createKernel() override;

private:
    const Kernel m_kernel;
    const std::span<const VideoAlertThreshold> m_thresholds;
    std::array<std::atomic<int>, kMaxThresholds> m_values{};
};

class KTLumaAlertMonitor : public KTVideoAlertMonitor {
    Q_OBJECT
    Q_PROPERTY(int maxIRE READ maxIRE WRITE setMaxIRE)
    Q_PROPERTY(int minIRE READ minIRE WRITE setMinIRE)
public:
    static inline const char* const kKind = "Luma Excursion";
    explicit KTLumaAlertMonitor(VideoSource* source);

    int maxIRE() const { return threshold(0); }
    void setMaxIRE(int ire) { setThreshold(0, ire); }
    int minIRE() const { return threshold(1); }
    void setMinIRE(int ire) { setThreshold(1, ire); }
    // trunc(IRE x 2.19) + 16 in single precision, clamped to 0..255.
    static uint32_t lumaLimitForIRE(int ire);
};

class KTChromaAlertMonitor : public KTVideoAlertMonitor {
    Q_OBJECT
    Q_PROPERTY(int maxChroma READ maxChroma WRITE setMaxChroma)
public:
    static inline const char* const kKind = "Chroma Excursion";
    explicit KTChromaAlertMonitor(VideoSource* source);

    int maxChroma() const { return threshold(0); }
    void setMaxChroma(int percent) { setThreshold(0, percent); }
    // trunc(percent / 100 x 120) in single precision, clamped to 0..255.
    static uint32_t chromaLimitForPercent(int percent);
};

class KTSlugAlertMonitor : public KTVideoAlertMonitor {
    Q_OBJECT
    Q_PROPERTY(int IREthreshold READ IREthreshold WRITE setIREthreshold)
public:
    static inline const char* const kKind = "Video Slug";
    explicit KTSlugAlertMonitor(VideoSource* source);

    int IREthreshold() const { return threshold(0); }
    void setIREthreshold(int ire) { setThreshold(0, ire); }
    // trunc(IRE x 2.19 + 16) in single precision (rounding after the add, unlike the luma limit),
    // clamped to 0..255.
    static uint32_t slugLimitForIRE(int ire);

protected:
    // The counter still holds its preset 1: no sample above the limit.
    bool showsFault(const uint32_t* counters) const override { return counters[0] == 1; }
};

class KTGamutAlertMonitor : public KTVideoAlertMonitor {
    Q_OBJECT
public:
    static inline const char* const kKind = "Gamut Excursion";
    explicit KTGamutAlertMonitor(VideoSource* source);
};
