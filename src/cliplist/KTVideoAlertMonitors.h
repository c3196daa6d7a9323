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

#include <atomic>

// What the four kinds share: `counters` 32-bit counters, preset before every run and read after it.
class KTVideoAlertMonitor : public KTAlertMonitor {
    Q_OBJECT
public:
    KTVideoAlertMonitor(const QString& kind, VideoSource* source, uint32_t counters, uint32_t preset)
        : KTAlertMonitor(kind, source), m_counters(counters), m_preset(preset)
    {
    }

    void preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t length,
                          const KTMFVideoDescription& metaData) override;
    void postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t length,
                           const KTMFVideoDescription& metaData) override;

protected:
    uint32_t counterCount() const { return m_counters; }
    // Whether the counters after a run show the fault: by default any counter not zero.
    virtual bool showsFault(const uint32_t* counters) const;

private:
    const uint32_t m_counters;
    const uint32_t m_preset;
};

class KTLumaAlertMonitor : public KTVideoAlertMonitor {
    Q_OBJECT
    Q_PROPERTY(int maxIRE READ maxIRE WRITE setMaxIRE)
    Q_PROPERTY(int minIRE READ minIRE WRITE setMinIRE)
public:
    static inline const char* const kKind = "Luma Excursion";
    explicit KTLumaAlertMonitor(VideoSource* source) : KTVideoAlertMonitor(QString::fromLatin1(kKind), source, 2, 0) {}

    int maxIRE() const { return m_maxIRE; }
    void setMaxIRE(int ire);
    int minIRE() const { return m_minIRE; }
    void setMinIRE(int ire);
    // trunc(IRE x 2.19) + 16 in single precision, clamped to 0..255.
    static uint32_t lumaLimitForIRE(int ire);

protected:
    void applyDefaultSettings() override;
    void registerKindControls(SideBarHost& recorder) override;
    void writeKindState(QVariantMap& state) const override;
    void readKindState(const QVariantMap& state) override;
    void createKernel() override;

private:
    std::atomic<int> m_maxIRE{0};
    std::atomic<int> m_minIRE{0};
};

class KTChromaAlertMonitor : public KTVideoAlertMonitor {
    Q_OBJECT
    Q_PROPERTY(int maxChroma READ maxChroma WRITE setMaxChroma)
public:
    static inline const char* const kKind = "Chroma Excursion";
    explicit KTChromaAlertMonitor(VideoSource* source)
        : KTVideoAlertMonitor(QString::fromLatin1(kKind), source, 1, 0)
    {
    }

    int maxChroma() const { return m_maxChroma; }
    void setMaxChroma(int percent);
    // trunc(percent / 100 x 120) in single precision, clamped to 0..255.
    static uint32_t chromaLimitForPercent(int percent);

protected:
    void applyDefaultSettings() override;
    void registerKindControls(SideBarHost& recorder) override;
    void writeKindState(QVariantMap& state) const override;
    void readKindState(const QVariantMap& state) override;
    void createKernel() override;

private:
    std::atomic<int> m_maxChroma{0};
};

class KTSlugAlertMonitor : public KTVideoAlertMonitor {
    Q_OBJECT
    Q_PROPERTY(int IREthreshold READ IREthreshold WRITE setIREthreshold)
public:
    static inline const char* const kKind = "Video Slug";
    explicit KTSlugAlertMonitor(VideoSource* source) : KTVideoAlertMonitor(QString::fromLatin1(kKind), source, 1, 1) {}

    int IREthreshold() const { return m_IREthreshold; }
    void setIREthreshold(int ire);
    // trunc(IRE x 2.19 + 16) in single precision (rounding after the add, unlike the luma limit),
    // clamped to 0..255.
    static uint32_t slugLimitForIRE(int ire);

protected:
    void applyDefaultSettings() override;
    void registerKindControls(SideBarHost& recorder) override;
    void writeKindState(QVariantMap& state) const override;
    void readKindState(const QVariantMap& state) override;
    void createKernel() override;
    // The counter still holds its preset 1: no sample above the limit.
    bool showsFault(const uint32_t* counters) const override { return counters[0] == 1; }

private:
    std::atomic<int> m_IREthreshold{0};
};

class KTGamutAlertMonitor : public KTVideoAlertMonitor {
    Q_OBJECT
public:
    static inline const char* const kKind = "Gamut Excursion";
    explicit KTGamutAlertMonitor(VideoSource* source) : KTVideoAlertMonitor(QString::fromLatin1(kKind), source, 3, 0) {}

protected:
    void createKernel() override;
};
