#pragma once
// The engine side of a multi-output trace scope (the parades, the channel plot): the owner states,
// frame by frame, which kernels it wants with which outputs (a Plan); this set binds the source's
// engine, rebuilds the outputs when the plan's layout or the engine changes, or when the engine's
// slice count outgrows the scratch areas built (outputs counted per column have none), folds a
// change of sampling or of a recompile-only property into the built outputs with one recompile,
// pre-fills the envelope buffers, smooths them per component and hands each finished trace or
// plane to the owner.
//
// Threads: as WaveformKernelSet. newSourceFormat() and close() on the frame thread (or any thread,
// under the rebuild mutex); pre/post-process on the engine's worker under its kernel-list lock;
// copyEnvelopes() on the drawing thread under a leaf lock; resetPeaks() anywhere. Kernels leave the
// engine before their outputs go, in rebuilds, close() and the destructor.

#include "engine/KTProcessingEngine.h"
#include "engine/KTProcessingEngineOutput.h"
#include "scopes/ScopeKernelOutput.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ScopeKernelSet : public KTProcessingEngineOutputDelegate {
public:
    enum class Role : int32_t { Trace, MinEnvelope, MaxEnvelope };

    struct Envelopes {
        std::vector<uint32_t> instantMin, instantMax, peakMin, peakMax;
        uint32_t levels = 0; // the bins the values are in
        bool valid = false;  // a frame has been folded in since the last rebuild or peak reset
    };

    struct Output {
        const char* kernel = nullptr; // a name with static storage
        Role role = Role::Trace;
        int32_t component = 0;        // which trace or envelope set it belongs to
        uint32_t width = 0, height = 0;
        int32_t format = KTProcessingEngineOutput::FormatBytes;
        bool transposed = false;
        // Counted straight into the visible result, one row or element per source column (the
        // byte traces and the envelopes, not the Color cells): the buffer holds no slice areas, so
        // more engine slices need no rebuild.
        bool perColumn = false;
        // Up to two more kernel properties (0 = none). Recompile-only ones change without a rebuild.
        KernelPropertyId propertyId[2] = {0, 0};
        uint32_t propertyValue[2] = {0, 0};
        bool recompileOnly[2] = {false, false};
    };

    static constexpr int kMaxOutputs = 9;
    struct Plan {
        std::array<Output, kMaxOutputs> outputs{};
        int count = 0;
        uint32_t levels = 256;  // B
        uint32_t sampling = 1;  // S; 0 is taken as 1
        uint32_t columns = 0;   // envelope length (source width)
        uint32_t envelopeLevels = 0; // the bins envelope values are in; 0 means `levels`
        void add(const Output& output)
        {
            if (count < kMaxOutputs)
                outputs[size_t(count++)] = output;
        }
    };

    class Sink {
    public:
        virtual ~Sink() = default;
        // On the engine's worker: `rows` rows of `usedBytes` bytes each, `rowBytes` apart (a byte
        // trace's rows are padded, see ScopeKernelOutput::rowBytes), valid only during the call.
        virtual void traceReady(int32_t component, const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes,
                                uint32_t rows) = 0;
    };

    ScopeKernelSet(Sink* sink, int32_t components);
    ~ScopeKernelSet() override;

    // Before each frame. Returns true when it rebuilt the outputs.
    bool newSourceFormat(const KTProcessingEngine::Ptr& engine, const Plan& plan);
    void close();
    void resetPeaks() { peaksResetWanted_ = true; }

    // The drawing thread's copy of a component's envelopes.
    void copyEnvelopes(int32_t component, Envelopes& out) const;
    std::shared_ptr<KTProcessingEngineOutput> output(int index) const;
    // The registered output of that role and component, if any.
    std::shared_ptr<KTProcessingEngineOutput> outputOf(Role role, int32_t component) const;
    // The registered outputs with their kernels' names.
    std::vector<std::pair<QString, std::shared_ptr<KTProcessingEngineOutput>>> namedOutputs() const;
    int rebuildCount() const { return rebuilds_.load(); }
    int recompileCount() const { return recompiles_.load(); }

    void preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                          const KTMFVideoDescription& metaData) override;
    void postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                           const KTMFVideoDescription& metaData) override;

private:
    static bool sameLayout(const Plan& a, const Plan& b);
    static bool hasScratch(const Plan& plan);
    void rebuild(const Plan& plan, uint32_t slices);
    void leaveEngine();
    int indexOf(const KTProcessingEngineOutput& output) const;

    Sink* sink_;
    const int32_t components_;
    std::atomic<bool> peaksResetWanted_{false};

    std::mutex rebuildLock_;
    KTProcessingEngine::Ptr engine_;
    Plan built_;  // frame thread
    Plan active_; // read by the worker; written only by a rebuild, with this set's kernels out
    bool hasBuilt_ = false;
    uint32_t slices_ = 0; // the scratch areas of the outputs that have them
    std::array<std::shared_ptr<KTProcessingEngineOutput>, kMaxOutputs> outputs_;
    mutable std::mutex outputsLock_; // leaf: the output pointers for readers off the frame thread
    std::atomic<int> rebuilds_{0}, recompiles_{0};

    std::vector<Envelopes> working_; // worker side
    mutable std::mutex publishLock_; // leaf
    std::vector<Envelopes> published_;
};
