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
// Locks: the source's own lock, then an engine's kernel-list lock, then the process-wide compile
// lock. A whole frame runs under the kernel-list lock.

#include "engine/KernelProperties.h"
#include "engine/KTProcessingEngineOutput.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <cstdint>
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

    explicit KTProcessingEngine(VideoSource* source);
    ~KTProcessingEngine() override;

    VideoSource* representedSource() const { return mSource; }

    // Registration; each marks the engine for a recompile.
    void addKernelNamed(const QString& kernelName, std::shared_ptr<KTProcessingEngineOutput> output);
    // Waits for a frame in flight; afterwards the owner is never called again.
    void deleteKernelsWithDelegate(const KTProcessingEngineOutputDelegate* owner);
    void deleteKernelNamed(const QString& kernelName, const KTProcessingEngineOutputDelegate* owner);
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

    // One map per registered output in order: "Name" the kernel name, "Params" a list of maps with
    // "ParamID" and "Value" for each property the owner set.
    QVariantList kernelParamsAsDictionary() const;
    // "(" + the outputs' descriptions joined by "," + ")".
    QString description() const;

    // The LUT tables as built for the last compile (for tests and the debug window).
    std::vector<int32_t> lutTable(int channel) const; // 0 red, 1 green, 2 blue: 1-D tables
    std::vector<int32_t> lut3DTable() const;

signals:
    void codeInFlightChanged();
    void compiledCodeInFlightChanged();

private:
    static Ptr sharedEngine(Kind kind, VideoSource* source);

    void prepareForOperation(const KTMFVideoDescription& metaData);
    void prepareRunner(KernelRunner& runner, const KTMFVideoDescription& metaData);
    void rebuildLUT(const KTMFVideoDescription& metaData);
    bool frameFits(size_t length, const KTMFVideoDescription& metaData) const;

    VideoSource* const mSource;
    mutable std::recursive_mutex mKernelListLock;
    std::unique_ptr<KernelRunner> mRunner;
    bool mProgramReady = false;
    int32_t mState = NeedsCompile;
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> mOutputs;
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> mSnapshot; // reused by every frame
    std::shared_ptr<KTMFVideoDescription> mCachedFormat;

    std::atomic<int32_t> mOptLevel{3};
    std::atomic<bool> mOptSize{false};
    std::atomic<bool> mUnrollLoops{true};
    std::atomic<bool> mLTO{false};
    std::atomic<uint32_t> mSliceCount{4};

    std::shared_ptr<const EngineLutSource> mLocalLUT;
    bool mLUTNeedsRebuild = false;
    uint32_t mLUTType = 0;
    uint32_t mLUTDepth = 0;
    std::vector<int32_t> mLut1D[3];
    std::vector<int32_t> mLut3D;
};
