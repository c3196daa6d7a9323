#pragma once
// The engine side of the waveform scope: which kernels run for the chosen mode, filter and
// sampling, as a plan for a ScopeKernelSet (which binds the engine, rebuilds or recompiles, fills
// and smooths the envelopes and hands each finished trace over).
//
// Threads:
// - setSettings() and resetPeaks() may run on any thread (the main thread's sidebar): they only
//   record what is wanted; they never touch the engine, so they never wait for a frame or a compile.
// - newSourceFormat() runs on the frame-delivery thread before each frame: it binds the engine and
//   makes every rebuild, under the kernel set's rebuild mutex.
// - The trace and envelopes are handled on the engine's worker under its kernel-list lock.
// - copyEnvelopes() runs on the drawing thread: it copies the last published envelopes under a leaf
//   lock held only for that copy, so drawing never reads arrays a rebuild is replacing.
// The destructor (and close()) takes every kernel of this set out of the engine before the outputs
// go, so the engine never calls a dead owner.

#include "engine/KTProcessingEngine.h"
#include "scopes/ScopeKernelSet.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

class WaveformKernelSet {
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
    // `usedBytes` bytes each, `rowBytes` apart. The data is valid only during the call.
    class TraceSink {
    public:
        virtual ~TraceSink() = default;
        virtual void traceReady(const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes, uint32_t rows) = 0;
    };

    using Envelopes = ScopeKernelSet::Envelopes;

    explicit WaveformKernelSet(TraceSink* sink = nullptr);
    ~WaveformKernelSet();

    void setSettings(Settings settings);
    Settings settings() const;
    void resetPeaks() { set_.resetPeaks(); }

    // Before each frame, on the frame thread.
    void newSourceFormat(const KTProcessingEngine::Ptr& engine, const KTMFVideoDescription& metaData);
    // Takes every kernel out of the engine and lets the engine go.
    void close() { set_.close(); }

    // The trace kernel of a mode and filter; empty where none runs (a mode outside 0..2).
    static QString traceKernelName(Settings settings);
    static QString minEnvelopeKernelName(int32_t filter);
    static QString maxEnvelopeKernelName(int32_t filter);
    // Bins per trace row: B, or 2B for the Flat filter and for Color mode.
    static uint32_t traceRowLength(Settings settings, uint32_t levels);

    void copyEnvelopes(Envelopes& out) const { set_.copyEnvelopes(0, out); }
    // For tests and tools: the current trace output (null before the first rebuild).
    std::shared_ptr<KTProcessingEngineOutput> traceOutput() const;
    int rebuildCount() const { return set_.rebuildCount(); }

private:
    // Hands the trace (component 0) to the waveform's sink.
    class Forward : public ScopeKernelSet::Sink {
    public:
        explicit Forward(TraceSink* sink) : sink_(sink) {}
        void traceReady(int32_t, const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes, uint32_t rows) override
        {
            if (sink_)
                sink_->traceReady(data, usedBytes, rowBytes, rows);
        }

    private:
        TraceSink* sink_;
    };

    Forward forward_;
    ScopeKernelSet set_{&forward_, 1};
    mutable std::mutex settingsLock_; // leaf
    Settings wanted_;
};
