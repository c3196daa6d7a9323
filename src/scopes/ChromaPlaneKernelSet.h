#pragma once
// The engine side of the chroma-plane scopes (vectorscope: one band of every pixel; HML balance:
// three luma bands): one B x B trace kernel per band for the mode (bytes; Color: 4-byte cells), the 36-sector envelope kernels
// when wanted, their outputs sized for the engine's slice count (ScopeKernelOutput), the envelope
// zeroing and smoothing per frame, and the hand-over of each finished plane.
//
// Rebuild rules, as WaveformKernelSet: the frame thread rebuilds only when the engine, the bit depth,
// the mode or the envelope switch change or the engine has more slices than the scratch holds; a
// change of sampling or thresholds alone sets the properties and recompiles. Setters on any thread
// only record what is wanted. Drawing copies the published envelopes under a leaf lock.

#include "engine/KTProcessingEngine.h"
#include "engine/KTProcessingEngineOutput.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ChromaPlaneKernelSet : public KTProcessingEngineOutputDelegate {
public:
    enum Mode : int32_t { Weighted = 0, Color = 1, Mono = 2 };

    struct Band {
        QString weighted, mono, envelope; // kernel names
        QString color;                    // empty: the band has no Color trace
        bool low = false, high = false;   // which threshold properties the band's kernels read
    };
    static std::vector<Band> vectorscopeBands();
    static std::vector<Band> hmlBands(); // Lows, Mids, Highs

    struct Settings {
        int32_t mode = Weighted; // other values register no trace kernel
        uint32_t sampling = 1;   // 0 is taken as 1
        bool envelopes = false;
        uint32_t low = 0, high = 0; // threshold codes ('low_', 'high'), clamped to the bins at use
        bool operator==(const Settings&) const = default;
    };

    class TraceSink {
    public:
        virtual ~TraceSink() = default;
        // On the engine's worker: band's plane, `levels` rows of `levels` cells of `cellBytes` bytes
        // (1, or 4 for Color pairs), valid during the call.
        virtual void traceReady(size_t band, const uint8_t* plane, uint32_t levels, uint32_t cellBytes) = 0;
    };

    using Sectors = std::array<uint32_t, 36>;
    struct Envelopes {
        std::vector<Sectors> instant, peak; // one per band
        uint32_t levels = 0;
        bool valid = false;
    };

    ChromaPlaneKernelSet(std::vector<Band> bands, TraceSink* sink);
    ~ChromaPlaneKernelSet() override;

    void setSettings(Settings settings);
    Settings settings() const;
    void resetPeaks();

    void newSourceFormat(const KTProcessingEngine::Ptr& engine, const KTMFVideoDescription& metaData);
    void close();

    void copyEnvelopes(Envelopes& out) const;
    std::shared_ptr<KTProcessingEngineOutput> traceOutput(size_t band) const;
    // The trace kernel a band registers for `mode` (empty when none).
    QString traceKernelName(size_t band, int32_t mode) const;
    std::shared_ptr<KTProcessingEngineOutput> envelopeOutput(size_t band) const;
    int rebuildCount() const { return rebuilds_.load(); }
    uint32_t levels() const { return builtLevels_.load(); }
    size_t bandCount() const { return bands_.size(); }

    void preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                          const KTMFVideoDescription& metaData) override;
    void postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                           const KTMFVideoDescription& metaData) override;

private:
    void rebuild(const Settings& wanted, uint32_t levels, uint32_t slices);
    void applyThresholds(const Settings& s);
    void leaveEngine();
    int envelopeBandOf(const KTProcessingEngineOutput& output) const;

    const std::vector<Band> bands_;
    TraceSink* sink_;
    mutable std::mutex settingsLock_; // leaf
    Settings wanted_;
    std::atomic<bool> peaksResetWanted_{false};

    std::mutex rebuildLock_;
    KTProcessingEngine::Ptr engine_;
    Settings built_;
    bool hasBuilt_ = false;
    uint32_t slices_ = 0;
    std::atomic<uint32_t> builtLevels_{0};
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> traces_, envelopes_;
    mutable std::mutex outputsLock_; // leaf
    std::atomic<int> rebuilds_{0};

    Envelopes working_; // worker side
    mutable std::mutex publishLock_; // leaf
    Envelopes published_;
};
