#pragma once
// The kernel engine of one video source. Scopes and alert monitors register kernel outputs with it;
// on each frame it compiles, when something changed, all registered kernels with the main module of
// the frame's pixel format into one program (a fresh KernelRunner) and runs it over the frame in
// slices on the process-wide slice pool, calling each output's owner before and after.
//
// Every source has two engines, made on first use: the processing engine, run for every frame on the
// source's worker thread (ProcessingCenter), and the alert engine, run by the source on its device
// thread. Recompiles are lazy: a change only marks the engine, and the next frame compiles for its
// own description before it runs. A compile that fails (a pixel format without a main module, a
// missing kernel, bad bitcode) leaves the engine running no program, and no owner calls, until the
// next change.
//
// Locks, in this order: the source's own lock, then an engine's kernel-list lock, then the
// process-wide compile lock. The kernel-list lock guards the output list, the runner, the LUT
// tables and the state, and is held through a whole frame run (so a deletion waits for the frame in
// flight), but never through a compile: a compile takes a copy of what it needs under the lock,
// builds the program under the compile lock alone, and takes the kernel-list lock again only to put
// the program in place. Registrations, deletions and the debug window, which come from the main
// thread, therefore never wait for a compile (35-260 ms). A change that arrives during a compile is
// left to the next frame's compile; the frame in hand runs the program just built, calling only
// owners that are still registered.
// triggerRecompile takes no lock at all, so the source may call it under its own lock while a
// compile or a frame runs.

#include "engine/KernelProperties.h"
#include "engine/KTProcessingEngineOutput.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class EngineLutSource;
class KTMFVideoDescription;
class KTMFVideoSampleData;
class KernelRunner;
class VideoSource;

class KTProcessingEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString codeInFlight READ codeInFlight NOTIFY codeInFlightChanged)
    Q_PROPERTY(QString compiledCodeInFlight READ compiledCodeInFlight NOTIFY compiledCodeInFlightChanged)

public:
    enum State : int32_t { Ready = 0, NeedsCompile = 1, Dead = 2 };
    enum Kind : int32_t { AlertEngine = 1, ProcessingEngine = 2 };
    using Ptr = std::shared_ptr<KTProcessingEngine>;

    // The engines of a source, made on first use and kept until releaseEnginesForSource.
    static Ptr sharedProcessingEngineForSource(VideoSource* source);
    static Ptr sharedAlertEngineForSource(VideoSource* source);
    // A closing source: both engines die (every operation returns at once) and leave the registry;
    // a frame in flight finishes first.
    static void releaseEnginesForSource(VideoSource* source);

    // The kind tells the main modules which walk suits the kernels (OVEngineKindProp); an engine made
    // outside the registry runs scopes unless told otherwise.
    explicit KTProcessingEngine(VideoSource* source, Kind kind = ProcessingEngine);
    ~KTProcessingEngine() override;

    VideoSource* representedSource() const { return mSource; }
    Kind kind() const { return mKind; }

    // Registration; each marks the engine for a recompile.
    void addKernelNamed(const QString& kernelName, std::shared_ptr<KTProcessingEngineOutput> output);
    // Waits for a frame in flight; afterwards the owner is never called again.
    void deleteKernelsWithDelegate(const KTProcessingEngineOutputDelegate* owner);
    void deleteKernelNamed(const QString& kernelName, const KTProcessingEngineOutputDelegate* owner);
    // Marks the engine for a recompile without waiting for anything (an atomic flag the next frame
    // reads).
    void triggerRecompile();

    // Runs one frame: `frame` holds `length` bytes laid out as `metaData` says, locked for reading
    // by the caller. A frame whose rows do not fit in its bytes is skipped with a log line.
    void runOneFrame(const uint8_t* frame, size_t length, const KTMFVideoDescription& metaData);
    void runOneFrame(const KTMFVideoSampleData& sample, const KTMFVideoDescription& metaData);

    // Owner calls for every output of `outputs`, in order.
    static void preProcessKernels(const std::vector<std::shared_ptr<KTProcessingEngineOutput>>& outputs,
                                  const KTMFVideoDescription& metaData);
    static void postProcessKernels(const std::vector<std::shared_ptr<KTProcessingEngineOutput>>& outputs,
                                   const KTMFVideoDescription& metaData);

    // Tuning, read at the next compile.
    uint32_t concurrentThreadCount() const { return mSliceCount; }
    void setConcurrentThreadCount(uint32_t count);
    int32_t optLevel() const { return mOptLevel; }
    void setOptLevel(int32_t level) { mOptLevel = level; }
    bool optSize() const { return mOptSize; }
    void setOptSize(bool value) { mOptSize = value; }
    bool unrollLoops() const { return mUnrollLoops; }
    void setUnrollLoops(bool value) { mUnrollLoops = value; }
    bool LTO() const { return mLTO; }
    void setLTO(bool value) { mLTO = value; }

    // The source's LUT (only the processing engine has one); the same object again changes nothing.
    std::shared_ptr<const EngineLutSource> localLUT() const;
    void setLocalLUT(std::shared_ptr<const EngineLutSource> lut);
    uint32_t LUTType() const;
    uint32_t LUTDepth() const;

    int32_t currentState() const;
    // True when the last compile produced a program.
    bool hasProgram() const;

    // The last compile's optimised IR and machine-code listing; empty without one.
    QString codeInFlight() const;
    QString compiledCodeInFlight() const;
    // Milliseconds of the last compile (prepare + optimise + code generation); 0 without one.
    double lastCompileMilliseconds() const;
    struct CompileTimes {
        double prepare = 0, optimize = 0, codeGeneration = 0;
    };
    CompileTimes lastCompileTimes() const;
    // Milliseconds of the last frame run, by phase: the owners' pre-processing, the slices' kernels,
    // the merges (the slice pool's merge pass and the program's finish) and the owners'
    // post-processing (hand-over of the results). For benchmarks.
    struct FrameTimes {
        double preProcess = 0, slices = 0, merge = 0, postProcess = 0;
    };
    FrameTimes lastFrameTimes() const;

    // One map per registered output in order: "Name" the kernel name, "Params" a list of maps with
    // "ParamID" and "Value" for each property the owner set.
    QVariantList kernelParamsAsDictionary() const;
    // "(" + the outputs' descriptions joined by "," + ")".
    QString description() const;

    // The LUT tables as built for the last compile (for tests and the debug window).
    std::vector<int32_t> lutTable(int channel) const; // 0 red, 1 green, 2 blue: 1-D tables
    std::vector<int32_t> lut3DTable() const;

    // Whether the registry holds an engine of either kind for `source` (tests: a closed source must
    // leave none behind).
    static bool hasEngineForSource(VideoSource* source);

    // Tests: every compile calls `gate` first, holding no lock of any engine, so a test can hold a
    // compile while it checks what other threads can do meanwhile. Empty: no gate.
    static void setCompileGate(std::function<void()> gate);

signals:
    void codeInFlightChanged();
    void compiledCodeInFlightChanged();

private:
    struct LutTables;
    struct CompileInputs;
    static Ptr sharedEngine(Kind kind, VideoSource* source);

    // Compiles for `metaData` with `lock` (the kernel-list lock) let go during the build; true when
    // the program (or a failed compile) is in place, false when the engine died meanwhile. Returns
    // with the lock held.
    bool prepareForOperation(std::unique_lock<std::recursive_mutex>& lock, const KTMFVideoDescription& metaData);
    void prepareRunner(KernelRunner& runner, const KTMFVideoDescription& metaData, const CompileInputs& inputs,
                       const LutTables& lut);
    static std::shared_ptr<const LutTables> rebuildLUT(const EngineLutSource* lut, const KTMFVideoDescription& metaData);
    bool frameFits(size_t length, const KTMFVideoDescription& metaData) const;
    // Under the kernel-list lock: the outputs or the LUT changed (a compile in flight misses it).
    void outputsChanged();

    VideoSource* const mSource;
    const Kind mKind;
    mutable std::recursive_mutex mKernelListLock;
    std::unique_ptr<KernelRunner> mRunner;
    bool mProgramReady = false;
    int32_t mState = NeedsCompile;
    std::atomic<bool> mRecompileRequested{false};
    uint64_t mGeneration = 0; // counts changes of the outputs and the LUT
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> mOutputs;
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> mCompiledOutputs; // those the runner was built with
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> mSnapshot; // reused by every frame
    std::shared_ptr<KTMFVideoDescription> mCachedFormat;
    FrameTimes mLastFrameTimes;

    std::atomic<int32_t> mOptLevel{3};
    std::atomic<bool> mOptSize{false};
    std::atomic<bool> mUnrollLoops{true};
    std::atomic<bool> mLTO{false};
    std::atomic<uint32_t> mSliceCount{4};

    std::shared_ptr<const EngineLutSource> mLocalLUT;
    bool mLUTNeedsRebuild = false;
    // The tables the program in place reads; replaced together with the runner.
    std::shared_ptr<const LutTables> mLutTables;
};
