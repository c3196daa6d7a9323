#pragma once
// The engine side of the histogram scopes (luma: one channel of B bins; R'G'B': three of 2B bins):
// one kernel per channel whose output holds a partial histogram per slice, zeroed before each frame
// and summed after it, then converted for the scale and published for drawing.
//
// The areas are sized for the engine's slice count when the output is made; zeroing and summing are
// bound by the buffer's length, and the frame thread rebuilds when the engine has more slices than
// the buffer holds (a grown slice count would otherwise read and write past the buffer).
// Sampling and the R'G'B' transform are folded into the kernels: a change recompiles, the buffers
// stay. The scale is applied at the next sum. Setters on any thread only record what is wanted.

#include "engine/KTProcessingEngine.h"
#include "engine/KTProcessingEngineOutput.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class HistogramKernelSet : public KTProcessingEngineOutputDelegate {
public:
    enum Scaling : int32_t { Linear = 0, Logarithmic = 1 };

    struct Settings {
        uint32_t sampling = 1;  // 0 is taken as 1
        uint32_t transform = 0; // 'tran' of the R'G'B' kernels
        int32_t scaling = Linear;
        bool operator==(const Settings&) const = default;
    };

    struct Snapshot {
        std::vector<std::vector<uint32_t>> channels; // converted values, `bins` each
        uint32_t bins = 0;
        uint32_t levels = 0;
        int64_t numberOfPixels = 0; // width x height when the kernels were made
        int32_t scaling = Linear;   // the scale the values are in
    };

    // `kernels` in drawing order; each channel has B bins, or 2B when `doubleBins`.
    HistogramKernelSet(std::vector<QString> kernels, bool doubleBins);
    ~HistogramKernelSet() override;

    static std::vector<QString> rgbKernels();

    void setSettings(Settings settings);
    Settings settings() const;

    void newSourceFormat(const KTProcessingEngine::Ptr& engine, const KTMFVideoDescription& metaData);
    void close();

    // trunc(log10(c) x 100) in single precision; 0 for c 0 (and so for c 1).
    static uint32_t logValue(uint64_t count);

    void copySnapshot(Snapshot& out) const;
    std::shared_ptr<KTProcessingEngineOutput> output(size_t channel) const;
    int rebuildCount() const { return rebuilds_.load(); }

    void preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                          const KTMFVideoDescription& metaData) override;
    void postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                           const KTMFVideoDescription& metaData) override;

private:
    void rebuild(const Settings& wanted, const KTMFVideoDescription& metaData, uint32_t levels, uint32_t slices);
    void leaveEngine();
    int channelOf(const KTProcessingEngineOutput& output) const;

    const std::vector<QString> kernels_;
    const bool doubleBins_;
    mutable std::mutex settingsLock_; // leaf
    Settings wanted_;

    std::mutex rebuildLock_;
    KTProcessingEngine::Ptr engine_;
    Settings built_;
    bool hasBuilt_ = false;
    uint32_t levels_ = 0, slices_ = 0, bins_ = 0;
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> outputs_;
    mutable std::mutex outputsLock_; // leaf
    std::atomic<int> rebuilds_{0};

    mutable std::mutex publishLock_; // leaf: guards published_
    Snapshot published_;
};
