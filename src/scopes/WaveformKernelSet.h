#pragma once
// The engine side of the waveform scope: which kernels run for the chosen mode, filter and
// sampling, their outputs (sized for the engine's slice count, see ScopeKernelOutput), the envelope
// pre-fill and smoothing per frame, and the hand-over of each finished trace.
//
// Threads:
// - setSettings() and resetPeaks() may run on any thread (the main thread's sidebar): they only
//   record what is wanted; they never touch the engine, so they never wait for a frame or a compile.
// - newSourceFormat() runs on the frame-delivery thread before each frame: it binds the engine and
//   makes every rebuild, under this set's rebuild mutex.
// - preProcessOutput/postProcessOutput run on the engine's worker under its kernel-list lock.
// - copyEnvelopes() runs on the drawing thread: it copies the last published envelopes under a leaf
//   lock held only for that copy, so drawing never reads arrays a rebuild is replacing.
// The destructor (and close()) takes every kernel of this set out of the engine before the outputs
// go, so the engine never calls a dead owner.

#include "engine/KTProcessingEngine.h"
#include "engine/KTProcessingEngineOutput.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class WaveformKernelSet : public KTProcessingEngineOutputDelegate {
public:
    enum Mode : int32_t { Weighted = 0, Color = 1, Mono = 2 };
    enum Filter : int32_t { Luma = 0, Chroma = 1, Flat = 2 };

    struct Settings {
        int32_t mode = Weighted;
        int32_t filter = Luma;
        uint32_t sampling = 1; // 0 is taken as 1
        bool envelopes = false;
        bool operator==(const Settings&) const = default;
    };

    // Receives each finished trace on the engine's worker: `rows` rows (one per source column) of
    // `rowBytes` bytes. The data is valid only during the call.
    class TraceSink {
    public:
        virtual ~TraceSink() = default;
        virtual void traceReady(const uint8_t* data, uint32_t rowBytes, uint32_t rows) = 0;
    };

    struct Envelopes {
        std::vector<uint32_t> instantMin, instantMax, peakMin, peakMax;
        uint32_t levels = 0; // the bins the values are in
        bool valid = false;  // a frame has been folded in since the last rebuild or peak reset
    };

    explicit WaveformKernelSet(TraceSink* sink = nullptr);
    ~WaveformKernelSet() override;

    void setSettings(Settings settings);
    Settings settings() const;
    void resetPeaks();

    // Before each frame, on the frame thread.
    void newSourceFormat(const KTProcessingEngine::Ptr& engine, const KTMFVideoDescription& metaData);
    // Takes every kernel out of the engine and lets the engine go.
    void close();

    // The trace kernel of a mode and filter; empty where none runs (a mode outside 0..2).
    static QString traceKernelName(Settings settings);
    static QString minEnvelopeKernelName(int32_t filter);
    static QString maxEnvelopeKernelName(int32_t filter);
    // Bins per trace row: B, or 2B for the Flat filter and for Color mode.
    static uint32_t traceRowLength(Settings settings, uint32_t levels);

    void copyEnvelopes(Envelopes& out) const;
    // For tests and tools: the current trace output (null before the first rebuild).
    std::shared_ptr<KTProcessingEngineOutput> traceOutput() const;
    int rebuildCount() const { return rebuilds_.load(); }

    void preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                          const KTMFVideoDescription& metaData) override;
    void postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                           const KTMFVideoDescription& metaData) override;

private:
    void rebuild(const KTMFVideoDescription& metaData, const Settings& wanted, uint32_t slices);
    void leaveEngine();

    TraceSink* sink_;
    mutable std::mutex settingsLock_; // leaf
    Settings wanted_;
    std::atomic<bool> peaksResetWanted_{false};

    std::mutex rebuildLock_; // frame thread, against close() from another thread
    KTProcessingEngine::Ptr engine_;
    Settings built_;
    bool hasBuilt_ = false;
    uint32_t width_ = 0, levels_ = 0, slices_ = 0;
    std::shared_ptr<KTProcessingEngineOutput> trace_, minimum_, maximum_;
    mutable std::mutex outputsLock_; // leaf: guards the output pointers for readers off the frame thread
    std::atomic<int> rebuilds_{0};

    // Worker-side working arrays and the published copy.
    Envelopes working_;
    mutable std::mutex publishLock_; // leaf
    Envelopes published_;
};
