/*
 * Compiles the kernels registered for one video source into a program and runs it over frames,
 * with a process-wide registry holding one engine per kind and source. Registrations, deletions
 * and LUT changes go through outputsChanged, which raises mGeneration and marks mState;
 * runOneFrame sees the mark, or a new format or stride, and calls prepareForOperation first. That
 * step copies CompileInputs, drops the kernel-list lock, leaves the slow work to rebuildLUT and
 * prepareRunner, then retakes the lock to install the result. A frame then passes through
 * pre-processing, Start, the slices, their merges, Finish and post-processing, in that order.
 */
#include "engine/KTProcessingEngine.h"

#include "engine/ChromaTables.h"
#include "engine/EngineLutSource.h"
#include "engine/KernelLocator.h"
#include "engine/KernelRunner.h"
#include "engine/SlicePool.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/YCbCrMatrix.h"

#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// Allocated once and never deleted, like the other statics here, so a thread still running while
// the process shuts down can lock it.
std::mutex& registryMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Keyed by (kind, source identity); a process-wide table that outlives static destruction.
std::map<std::pair<int32_t, VideoSource*>, KTProcessingEngine::Ptr>& registry()
{
    static auto* engines = new std::map<std::pair<int32_t, VideoSource*>, KTProcessingEngine::Ptr>;
    return *engines;
}

// Only one engine of the process builds, optimises and compiles at a time.
std::mutex& compileMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::mutex& compileGateMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Guarded by compileGateMutex: hold that lock while reading or replacing the function returned
// here.
std::function<void()>& compileGate()
{
    static auto* gate = new std::function<void()>;
    return *gate;
}

// Copies the gate out under its lock and calls the copy with the lock released, so a gate that
// blocks does not also block setCompileGate.
void passCompileGate()
{
    std::function<void()> gate;
    {
        std::lock_guard lock(compileGateMutex());
        gate = compileGate();
    }
    if (gate)
        gate();
}

// Bounds of the LUT tables built here; a LUT object outside them is not applied.
constexpr uint32_t kMax1DDepth = 65536;
constexpr uint32_t kMin3DDepth = 2;
// At this depth threeD holds 256 * 256 * 256 * 4 = 67,108,864 integers, or 256 MiB.
constexpr uint32_t kMax3DDepth = 256;

} // namespace

// The 1-D or 3-D tables the kernels read (layouts in ov_kernel.h), built from one LUT object.
struct KTProcessingEngine::LutTables {
    // Stays 0 for a missing or refused LUT; prepareRunner then switches both LUT kinds off.
    uint32_t type = 0; // 0 none, 1 one-dimensional, 3 three-dimensional
    // Depth of the source LUT, not the size of the tables: a 1-D LUT of 33 entries still gives
    // 1024 entries per channel for 10-bit frames.
    uint32_t depth = 0;
    // One table per channel (red, green, blue), indexed by the input code, with 2^bits entries.
    std::vector<int32_t> oneD[3];
    // Four integers per lattice point, blue varying fastest; the fourth stays 0.
    std::vector<int32_t> threeD;
};

// What one compile reads of the engine, copied under the kernel-list lock so that the compile can
// run without it. The unique names are made there too: they ask the owners for their descriptions,
// and an owner may be gone once the lock is let go.
struct KTProcessingEngine::CompileInputs {
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> outputs;
    std::vector<QString> uniqueNames; // one per output
    std::shared_ptr<const EngineLutSource> lut;
    bool rebuildLUT = false;
    std::shared_ptr<const LutTables> lutTables; // the tables in use, kept when the LUT is not rebuilt
    // Value of mGeneration when the copy was made; a different value after the build means the
    // program is already out of date.
    uint64_t generation = 0;
};

// Lookup and creation share one lock, so two threads asking for the same engine at once get the
// same object. operator[] inserts an empty pointer for a new key, which is filled in before the
// lock is let go.
KTProcessingEngine::Ptr KTProcessingEngine::sharedEngine(Kind kind, VideoSource* source)
{
    std::lock_guard lock(registryMutex());
    Ptr& engine = registry()[{kind, source}];
    if (!engine)
        engine = std::make_shared<KTProcessingEngine>(source, kind);
    return engine;
}

KTProcessingEngine::Ptr KTProcessingEngine::sharedProcessingEngineForSource(VideoSource* source)
{
    return sharedEngine(ProcessingEngine, source);
}

KTProcessingEngine::Ptr KTProcessingEngine::sharedAlertEngineForSource(VideoSource* source)
{
    return sharedEngine(AlertEngine, source);
}

bool KTProcessingEngine::hasEngineForSource(VideoSource* source)
{
    std::lock_guard lock(registryMutex());
    // Uses count rather than operator[], which would insert an empty entry for a source that has
    // no engine.
    return registry().count({ProcessingEngine, source}) || registry().count({AlertEngine, source});
}

void KTProcessingEngine::setCompileGate(std::function<void()> gate)
{
    std::lock_guard lock(compileGateMutex());
    compileGate() = std::move(gate);
}

void KTProcessingEngine::releaseEnginesForSource(VideoSource* source)
{
    // Holds the engines alive after they leave the registry, until they have been shut down below.
    std::vector<Ptr> released;
    {
        std::lock_guard lock(registryMutex());
        for (Kind kind : {ProcessingEngine, AlertEngine}) {
            auto found = registry().find({kind, source});
            if (found != registry().end()) {
                released.push_back(found->second);
                registry().erase(found);
            }
        }
    }
    // Runs after the registry lock is released: taking an engine's lock may wait for a frame in
    // flight, and lookups for other sources must not wait with it. Callers that still hold a
    // pointer keep a Dead engine, which refuses new outputs and frames. A compile in flight finds
    // Dead when it retakes the lock and drops its result.
    for (const Ptr& engine : released) {
        std::lock_guard lock(engine->mKernelListLock);
        engine->mState = Dead;
        engine->mOutputs.clear();
        engine->mCompiledOutputs.clear();
        engine->mRunner.reset();
        engine->mProgramReady = false;
    }
}

// prepareRunner casts mKind straight to the value of OVEngineKindProp, so both enumerations must
// keep the same numbers.
static_assert(int(KTProcessingEngine::AlertEngine) == OVEngineAlert &&
              int(KTProcessingEngine::ProcessingEngine) == OVEngineProcessing);

KTProcessingEngine::KTProcessingEngine(VideoSource* source, Kind kind)
    : mSource(source)
    , mKind(kind)
{
}

KTProcessingEngine::~KTProcessingEngine()
{
    std::lock_guard lock(mKernelListLock);
    mState = Dead;
    mRunner.reset();
}

// A null output is ignored. There is no check for duplicates: registering the same output twice
// gives two kernels, whose names prepareForOperation tells apart.
void KTProcessingEngine::addKernelNamed(const QString& kernelName, std::shared_ptr<KTProcessingEngineOutput> output)
{
    if (!output)
        return;
    output->setKernelName(kernelName);
    std::lock_guard lock(mKernelListLock);
    if (mState == Dead)
        return;
    mOutputs.push_back(std::move(output));
    outputsChanged();
}

// Both steps are needed: mState makes the next frame compile, while mGeneration tells a compile
// already running, which sets mState itself at its end, that its inputs are stale.
void KTProcessingEngine::outputsChanged()
{
    ++mGeneration;
    mState = NeedsCompile;
}

void KTProcessingEngine::deleteKernelsWithDelegate(const KTProcessingEngineOutputDelegate* owner)
{
    std::lock_guard lock(mKernelListLock);
    if (mState == Dead)
        return;
    // The removed output stays in mCompiledOutputs until the next compile, but runOneFrame checks
    // that list against mOutputs, so its owner gets no more calls. When nothing matches, no
    // recompile is marked.
    const auto removed = std::erase_if(mOutputs, [owner](const auto& output) { return output->delegate() == owner; });
    if (removed)
        outputsChanged();
}

void KTProcessingEngine::deleteKernelNamed(const QString& kernelName, const KTProcessingEngineOutputDelegate* owner)
{
    std::lock_guard lock(mKernelListLock);
    if (mState == Dead)
        return;
    // Both the owner and the name must match, so the same kernel registered by another owner
    // stays.
    const auto removed = std::erase_if(mOutputs, [&](const auto& output) {
        return output->delegate() == owner && output->kernelName() == kernelName;
    });
    if (removed)
        outputsChanged();
}

void KTProcessingEngine::triggerRecompile()
{
    // mState is left alone because writing it needs the kernel-list lock. A request made during a
    // compile survives it, since the flag is cleared at the start of a frame and not when the
    // compile ends.
    mRecompileRequested.store(true);
}

void KTProcessingEngine::setConcurrentThreadCount(uint32_t count)
{
    // Kept between 1 and 64: a request for 0 gives 1 slice, a request for 100 gives 64. Setting
    // the value already in force costs no recompile.
    count = std::clamp<uint32_t>(count, 1, 64);
    if (mSliceCount.exchange(count) != count)
        triggerRecompile(); // the slice count is folded into the program
}

std::shared_ptr<const EngineLutSource> KTProcessingEngine::localLUT() const
{
    std::lock_guard lock(mKernelListLock);
    return mLocalLUT;
}

void KTProcessingEngine::setLocalLUT(std::shared_ptr<const EngineLutSource> lut)
{
    std::lock_guard lock(mKernelListLock);
    // Compares pointers, not contents: a LUT object edited in place is not noticed. A null LUT is
    // accepted, and the next compile then builds empty tables that switch the LUT off.
    if (lut == mLocalLUT || mState == Dead)
        return;
    mLocalLUT = std::move(lut);
    mLUTNeedsRebuild = true;
    outputsChanged();
}

uint32_t KTProcessingEngine::LUTType() const
{
    std::lock_guard lock(mKernelListLock);
    return mLutTables ? mLutTables->type : 0;
}

uint32_t KTProcessingEngine::LUTDepth() const
{
    std::lock_guard lock(mKernelListLock);
    return mLutTables ? mLutTables->depth : 0;
}

int32_t KTProcessingEngine::currentState() const
{
    std::lock_guard lock(mKernelListLock);
    // A request from triggerRecompile lives in the flag until a frame picks it up, so a Ready
    // engine with the flag set is reported as needing a compile.
    if (mState == Ready && mRecompileRequested.load())
        return NeedsCompile;
    return mState;
}

bool KTProcessingEngine::hasProgram() const
{
    std::lock_guard lock(mKernelListLock);
    return mProgramReady;
}

QString KTProcessingEngine::codeInFlight() const
{
    std::lock_guard lock(mKernelListLock);
    return mRunner ? QString::fromStdString(mRunner->IRText()) : QString();
}

QString KTProcessingEngine::compiledCodeInFlight() const
{
    std::lock_guard lock(mKernelListLock);
    return mRunner ? QString::fromStdString(mRunner->AsmText()) : QString();
}

double KTProcessingEngine::lastCompileMilliseconds() const
{
    const CompileTimes times = lastCompileTimes();
    return times.prepare + times.optimize + times.codeGeneration;
}

KTProcessingEngine::FrameTimes KTProcessingEngine::lastFrameTimes() const
{
    std::lock_guard lock(mKernelListLock);
    return mLastFrameTimes;
}

KTProcessingEngine::CompileTimes KTProcessingEngine::lastCompileTimes() const
{
    std::lock_guard lock(mKernelListLock);
    // A failed compile leaves a runner but no program, and reports zeros.
    if (!mRunner || !mProgramReady)
        return {};
    return {mRunner->prepareMilliseconds(), mRunner->optimizeMilliseconds(), mRunner->compileMilliseconds()};
}

QVariantList KTProcessingEngine::kernelParamsAsDictionary() const
{
    std::lock_guard lock(mKernelListLock);
    QVariantList dump;
    for (const auto& output : mOutputs) {
        QVariantList params;
        for (const auto& [id, value] : output->properties())
            params << QVariantMap{{"ParamID", id}, {"Value", qulonglong(value)}};
        dump << QVariantMap{{"Name", output->kernelName()}, {"Params", params}};
    }
    return dump;
}

// Takes the lock although prepareForOperation calls it with the lock already held; this is one
// reason the mutex must be recursive.
QString KTProcessingEngine::description() const
{
    std::lock_guard lock(mKernelListLock);
    QStringList parts;
    for (const auto& output : mOutputs)
        parts << output->description();
    return "(" + parts.join(",") + ")";
}

std::vector<int32_t> KTProcessingEngine::lutTable(int channel) const
{
    std::lock_guard lock(mKernelListLock);
    // Gives an empty vector for a channel outside 0 to 2, before the first compile, or when no 1-D
    // LUT is applied.
    return mLutTables && channel >= 0 && channel < 3 ? mLutTables->oneD[channel] : std::vector<int32_t>();
}

std::vector<int32_t> KTProcessingEngine::lut3DTable() const
{
    std::lock_guard lock(mKernelListLock);
    return mLutTables ? mLutTables->threeD : std::vector<int32_t>();
}

bool KTProcessingEngine::frameFits(size_t length, const KTMFVideoDescription& metaData) const
{
    const int64_t width = metaData.width(), height = metaData.height(), rowBytes = metaData.rowBytes();
    // Has to come before the casts to unsigned types below: a negative stride would turn into a
    // huge number and pass the row check.
    if (width <= 0 || height <= 0 || rowBytes <= 0)
        return false;
    if (size_t(rowBytes) < KernelLocator::minimumRowBytes(metaData.codec(), int(width)))
        return false;
    // The last row must have its full stride as well. 1080 rows of 3840 bytes need 4,147,200
    // bytes; one byte less and the frame is refused. The product is taken in 64 bits so that it
    // cannot wrap as an int would.
    return uint64_t(rowBytes) * uint64_t(height) <= length;
}

void KTProcessingEngine::runOneFrame(const KTMFVideoSampleData& sample, const KTMFVideoDescription& metaData)
{
    runOneFrame(sample.getSamplePtr(), sample.getSampleLength(), metaData);
}

void KTProcessingEngine::runOneFrame(const uint8_t* frame, size_t length, const KTMFVideoDescription& metaData)
{
    std::unique_lock lock(mKernelListLock);
    // With no outputs the frame ends here, before the recompile flag is read, so a pending request
    // is kept until there is something to compile.
    if (mState == Dead || mOutputs.empty())
        return;

    // Reads and clears the flag in one step, so a request arriving just afterwards is left for the
    // next frame instead of being lost.
    if (mRecompileRequested.exchange(false))
        mState = NeedsCompile;
    if (!mCachedFormat || !metaData.isEqualVideoFormat(*mCachedFormat)) {
        KTLOG(KTLogging::Routine, "wrong format, recompiling kernel");
        // Stands at 0 before the first frame, so the first format also counts as a change of bit
        // depth and gets its LUT tables built. Later a new depth needs new tables because their
        // size and codes depend on it: 256 entries per channel at 8 bits, 1024 at 10.
        const int cachedBits = mCachedFormat ? mCachedFormat->getBitDepthOfSinglePixelChannel() : 0;
        if (metaData.getBitDepthOfSinglePixelChannel() != cachedBits)
            mLUTNeedsRebuild = true;
        mState = NeedsCompile;
    } else if (metaData.rowBytes() != mCachedFormat->rowBytes()) {
        // The row stride is compiled into the program like the size is.
        KTLOG(KTLogging::Routine, "row bytes changed (%d -> %d), recompiling kernel", mCachedFormat->rowBytes(),
              metaData.rowBytes());
        mState = NeedsCompile;
    }
    if (mState != Ready) {
        // Compile for this frame's own description: the source's current one may already describe the
        // next format, and a program specialised for another size must never run over this frame.
        if (!prepareForOperation(lock, metaData))
            return;
        // Stored after a failed compile too. Together with mState being Ready this stops an
        // unsupported format from being compiled again on every frame.
        mCachedFormat = metaData.copy();
    }
    // The last compile failed: no kernel runs and no owner is called until something changes.
    if (!mProgramReady)
        return;
    if (!frame || !frameFits(length, metaData)) {
        KTLogging::logOnceWithSeverity(KTLogging::Warning,
                                       "frame skipped: %d x %d rows of %d bytes ('%s') do not fit in %zu bytes",
                                       metaData.width(), metaData.height(), metaData.rowBytes(),
                                       qUtf8Printable(KernelProps::fourCharacters(metaData.codec())), length);
        return;
    }

    // The outputs compiled into the program that are still registered (all of them, unless the list
    // changed during the compile).
    mSnapshot.clear();
    // Outputs are matched by pointer and kept in compiled order. An output added during the
    // compile is missing from mCompiledOutputs and waits for the next program.
    for (const auto& output : mCompiledOutputs) {
        if (std::find(mOutputs.begin(), mOutputs.end(), output) != mOutputs.end())
            mSnapshot.push_back(output);
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    preProcessKernels(mSnapshot, metaData);
    const Clock::time_point preProcessed = Clock::now();
    KernelRunner& runner = *mRunner;
    runner.Start();
    Clock::time_point counted = preProcessed;
    // Frames of fewer than three rows run no slice and no merge, but Start, Finish and the owners'
    // calls still take place.
    if (metaData.height() >= 3) {
        // Taken from the runner and not from mSliceCount, which may have changed since the
        // compile; the program works only with the count it was built for.
        const int slices = int(runner.GetProperty(OVSliceCountProp));
        if (slices <= 1) {
            runner.Run(frame, 0);
        } else {
            auto runSlice = [&runner, frame](int slice) { runner.Run(frame, slice); };
            SlicePool::shared().run(slices, runSlice);
        }
        counted = Clock::now();
        // Kernels that merge their slices' partial results do it on the pool too, each slice a part.
        if (runner.hasMergeSlice()) {
            // Merging begins after the run over the slices has returned, and Finish follows the
            // merges.
            if (slices <= 1) {
                runner.MergeSlice(0);
            } else {
                auto mergeSlice = [&runner](int slice) { runner.MergeSlice(slice); };
                SlicePool::shared().run(slices, mergeSlice);
            }
        }
    }
    runner.Finish();
    const Clock::time_point finished = Clock::now();
    postProcessKernels(mSnapshot, metaData);
    // Drops the references so that the reused vector does not keep removed outputs alive between
    // frames; its capacity stays for the next one.
    mSnapshot.clear();
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    // For a frame under three rows counted equals preProcessed, so the slice time is 0 and the
    // Start and Finish calls show up as merge time.
    mLastFrameTimes = {ms(started, preProcessed), ms(preProcessed, counted), ms(counted, finished),
                       ms(finished, Clock::now())};
}

void KTProcessingEngine::preProcessKernels(const std::vector<std::shared_ptr<KTProcessingEngineOutput>>& outputs,
                                           const KTMFVideoDescription& metaData)
{
    for (const auto& output : outputs)
        output->preProcessOutput(metaData);
}

void KTProcessingEngine::postProcessKernels(const std::vector<std::shared_ptr<KTProcessingEngineOutput>>& outputs,
                                            const KTMFVideoDescription& metaData)
{
    for (const auto& output : outputs)
        output->postProcessOutput(metaData);
}

// Must be entered with the lock held exactly once by this thread: the mutex is recursive, and with
// a second hold the unlock below would not let other threads in.
bool KTProcessingEngine::prepareForOperation(std::unique_lock<std::recursive_mutex>& lock,
                                             const KTMFVideoDescription& metaData)
{
    CompileInputs inputs;
    inputs.outputs = mOutputs;
    // One owner registering one kernel twice would give two kernels one name: number the repeats.
    QSet<QString> uniqueNames;
    for (const auto& output : inputs.outputs) {
        const QString description = output->description();
        QString uniqueName = description;
        // Three outputs described as "A" become "A", "A#2" and "A#3". The loop also steps over a
        // numbered name that another output already has as its own description.
        for (int n = 2; uniqueNames.contains(uniqueName); ++n)
            uniqueName = description + "#" + QString::number(n);
        uniqueNames.insert(uniqueName);
        inputs.uniqueNames.push_back(uniqueName);
    }
    inputs.lut = mLocalLUT;
    inputs.rebuildLUT = mLUTNeedsRebuild;
    inputs.lutTables = mLutTables;
    inputs.generation = mGeneration;
    // Made before the unlock, since it asks the outputs, and through them their owners, for text
    // that is logged later.
    const QString engineDescription = description();
    lock.unlock();

    const QString codec = KernelProps::fourCharacters(metaData.codec());
    // A codec without a listed module falls back to "Main" plus its trimmed four characters, so
    // the later failure names the module that was looked for.
    const QString mainModule = KernelLocator::mainModuleForCodec(metaData.codec()).value_or("Main" + codec.trimmed());
    KTLOG(KTLogging::Routine, "%s rebuilding engine (%s) with kernels %p (%i x %i) %s", qUtf8Printable(engineDescription),
          qUtf8Printable(mainModule), static_cast<void*>(mSource), metaData.width(), metaData.height(),
          qUtf8Printable(codec));
    // Called between the two locks: neither the kernel-list lock, which has just been released,
    // nor the compile lock is held while the gate waits.
    passCompileGate();
    std::unique_ptr<KernelRunner> runner;
    std::shared_ptr<const LutTables> tables = inputs.lutTables;
    {
        std::lock_guard compile(compileMutex());
        if (inputs.rebuildLUT)
            tables = rebuildLUT(inputs.lut.get(), metaData);
        // Built as a new local object, so the engine's present runner stays whole and readable by
        // codeInFlight until the swap below.
        runner = std::make_unique<KernelRunner>(KernelLocator::pathForKernel(mainModule));
        prepareRunner(*runner, metaData, inputs, tables ? *tables : LutTables());
    }

    // The compile lock has been released by the end of the block above. Waiting for the
    // kernel-list lock while holding it would stall the compiles of every other engine.
    lock.lock();
    // The engine was released during the build; the new runner is thrown away and the caller drops
    // its frame.
    if (mState == Dead)
        return false;
    mRunner = std::move(runner);
    mLutTables = std::move(tables);
    mCompiledOutputs = std::move(inputs.outputs);
    const bool changedMeanwhile = mGeneration != inputs.generation;
    // The flag stays set if anything changed during the build, because the change may have been a
    // new LUT that these tables do not hold. At worst the next compile rebuilds tables that were
    // still right.
    if (inputs.rebuildLUT && !changedMeanwhile)
        mLUTNeedsRebuild = false;
    mProgramReady = mRunner->isCompiled();
    if (!mProgramReady)
        KTLOG(KTLogging::Error, "engine %s runs no program for '%s' frames: %s", qUtf8Printable(engineDescription),
              qUtf8Printable(codec), qUtf8Printable(mRunner->errorText()));
    // An output added or removed, or another LUT, during the compile is not in this program: this
    // frame runs it all the same (calling only owners still registered; a removed output's kernel
    // writes to storage the program keeps alive), and the next frame compiles again.
    mState = changedMeanwhile ? NeedsCompile : Ready;
    // Emitted with the kernel-list lock held. A slot called directly on this thread can still read
    // codeInFlight, since the mutex is recursive.
    emit codeInFlightChanged();
    emit compiledCodeInFlightChanged();
    return true;
}

// Runs without the kernel-list lock, so outputs, names and the LUT must come from the arguments
// and not from mOutputs or mLocalLUT, which other threads may be changing.
void KTProcessingEngine::prepareRunner(KernelRunner& runner, const KTMFVideoDescription& metaData,
                                       const CompileInputs& inputs, const LutTables& lut)
{
    const int bits = metaData.getBitDepthOfSinglePixelChannel();
    runner.SetProperty(OVInputWidthProp, uint64_t(std::max(0, metaData.width())));
    runner.SetProperty(OVInputRowBytesProp, uint64_t(std::max(0, metaData.rowBytes())));
    runner.SetProperty(OVInputHeightProp, uint64_t(std::max(0, metaData.height())));
    runner.SetProperty(OVInputColorSpaceProp, uint64_t(colorSpaceCodeOf(ycbcrMatrixOf(metaData))));
    // The number of codes per channel: 256 for 8 bits, 1024 for 10.
    runner.SetProperty(OVInputValueRangeProp, uint64_t(1) << bits);
    // The 4:2:2 Y'CbCr main modules hand both pixels of a pair the pair's own chroma unless a LUT
    // recomputes each pixel's: then scope kernels may count a pair's chroma once, twice over.
    const uint32_t codec = metaData.codec();
    // Tests the type of the tables, not whether a LUT object is set: a refused LUT has type 0 and
    // leaves the pairs in force.
    const bool pairs = (codec == FourCC("2vuy") || codec == FourCC("yuvs") || codec == FourCC("v210")) && lut.type != 1 &&
                       lut.type != 3;
    runner.SetProperty(OVInputChromaPairsProp, pairs ? 1 : 0);
    runner.SetProperty(OVSliceCountProp, mSliceCount);
    runner.SetProperty(OVEngineKindProp, uint64_t(mKind));

    const ChromaTables& chroma = ChromaTables::shared();
    runner.SetProperty(OVScaledMagnitudeTableProp, reinterpret_cast<uintptr_t>(chroma.scaledMagnitude()));
    runner.SetProperty(OVMagnitudeTableProp, reinterpret_cast<uintptr_t>(chroma.magnitude()));
    runner.SetProperty(OVHueAngleTableProp, reinterpret_cast<uintptr_t>(chroma.hueAngle()));
    if (lut.type == 1) {
        runner.SetProperty(OV1DLUTEnabledProp, 1);
        runner.SetProperty(OV1DLUTDepthProp, lut.depth);
        runner.SetProperty(OV1DLUTRedProp, reinterpret_cast<uintptr_t>(lut.oneD[0].data()));
        runner.SetProperty(OV1DLUTGreenProp, reinterpret_cast<uintptr_t>(lut.oneD[1].data()));
        runner.SetProperty(OV1DLUTBlueProp, reinterpret_cast<uintptr_t>(lut.oneD[2].data()));
    } else {
        // Written as an explicit 0 so that the kernels find a value for the switch in either case.
        runner.SetProperty(OV1DLUTEnabledProp, 0);
    }
    if (lut.type == 3) {
        runner.SetProperty(OV3DLUTEnabledProp, 1);
        runner.SetProperty(OV3DLUTDepthProp, lut.depth);
        runner.SetProperty(OV3DLUTAddressProp, reinterpret_cast<uintptr_t>(lut.threeD.data()));
    } else {
        runner.SetProperty(OV3DLUTEnabledProp, 0);
    }
    runner.SetProperty(OVVectorLaneWidth, metaData.codec() == FourCC("v210") ? 3 : 4);

    // The first output of each same-result key and shape, by buffer address (OVSameResultKeyProp). The
    // shape holds the rows' stride (property 4, 0 when packed): a copy between two strides would
    // misplace every row and read past the end of the shorter result.
    std::map<std::tuple<uint64_t, uint32_t, uint32_t, uint32_t, uint64_t>, uintptr_t> firstOfSameResult;
    // The order matters: an output can share the result only of one registered before it.
    for (size_t i = 0; i < inputs.outputs.size(); ++i) {
        const auto& output = inputs.outputs[i];
        auto kernel = std::make_unique<ImageKernel>(KernelLocator::pathForKernel(output->kernelName()),
                                                    inputs.uniqueNames[i]);
        const std::shared_ptr<const void> storage = output->storage();
        kernel->SetProperty(OVOutputBufferAddressProp, reinterpret_cast<uintptr_t>(storage.get()));
        kernel->SetProperty(OVOutputBufferWidthProp, output->width());
        kernel->SetProperty(OVOutputBufferHeightProp, output->height());
        if (const uint32_t bytes = output->bytesPerElement())
            kernel->SetProperty(OVOutputBufferBytesPerPixelProp, bytes);
        const auto properties = output->properties();
        for (const auto& [id, value] : properties)
            kernel->SetProperty(id, value);
        // 0 means the kernel computes its own result. A key of 0, or an output without storage,
        // never takes part in sharing.
        uintptr_t sameResultSource = 0;
        if (const auto key = properties.find(OVSameResultKeyProp); key != properties.end() && key->second && storage) {
            const auto stride = properties.find(OVOutputBufferRowBytesProp);
            // try_emplace adds an entry only for a new key and shape. Of two 256 x 256 outputs
            // with key 7 and equal strides and element sizes, the first is added and gets 0, the
            // second gets the first one's buffer address.
            const auto [first, added] = firstOfSameResult.try_emplace(
                {key->second, output->width(), output->height(), output->bytesPerElement(),
                 stride != properties.end() ? stride->second : 0},
                reinterpret_cast<uintptr_t>(storage.get()));
            sameResultSource = added ? 0 : first->second;
        }
        kernel->SetProperty(OVSameResultSourceProp, sameResultSource);
        // The program writes to this storage until it is thrown away, whatever the owner does.
        kernel->keepAlive(storage);
        runner.AddKernel(std::move(kernel));
    }

    // Each step runs only if the one before it succeeded. Nothing is returned from here;
    // prepareForOperation learns the outcome from isCompiled.
    if (runner.Prepare() && runner.Optimize(mOptLevel, mOptSize, mUnrollLoops, mLTO))
        runner.Compile();
}

// Never returns null. Without a usable LUT the result has type 0, which also replaces the tables
// of a LUT that was taken away.
std::shared_ptr<const KTProcessingEngine::LutTables> KTProcessingEngine::rebuildLUT(const EngineLutSource* lut,
                                                                                   const KTMFVideoDescription& metaData)
{
    auto tables = std::make_shared<LutTables>();
    if (!lut)
        return tables;
    const int bits = metaData.getBitDepthOfSinglePixelChannel();
    const auto low = lut->minFloat(), high = lut->maxFloat();
    std::array<float, 3> range{};
    for (int c = 0; c < 3; ++c) {
        range[size_t(c)] = high[size_t(c)] - low[size_t(c)];
        // A channel whose bounds agree would divide by zero: take its values as they are.
        if (!std::isfinite(range[size_t(c)]) || range[size_t(c)] == 0.0f)
            range[size_t(c)] = 1.0f;
    }
    auto scaled = [&](const std::array<float, 3>& value, int c) {
        return int32_t(lut->scaleValue(value[size_t(c)] / range[size_t(c)], bits));
    };
    const uint32_t depth = lut->LUTDepth();
    if (lut->LUTType() == 1) {
        if (depth == 0 || depth > kMax1DDepth) {
            KTLOG(KTLogging::Error, "1-D LUT of %u entries is not applied", depth);
            return tables;
        }
        const size_t n = size_t(1) << bits;
        for (auto& table : tables->oneD)
            table.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Stretches or thins the LUT to one entry per input code, taking the entry at or below
            // the position without interpolating. For 8-bit frames and 1024 entries, code 255
            // reads 1024 * 255 / 256 = 1020; with 17 entries it reads 16. As i is below n, the
            // index stays below depth.
            const uint32_t index = depth == n ? uint32_t(i) : uint32_t(uint64_t(depth) * i / n);
            const auto value = lut->getLUTatValue(index);
            for (int c = 0; c < 3; ++c)
                tables->oneD[c][i] = scaled(value, c);
        }
    } else if (lut->LUTType() == 3) {
        if (depth < kMin3DDepth || depth > kMax3DDepth) {
            KTLOG(KTLogging::Error, "3-D LUT of depth %u is not applied", depth);
            return tables;
        }
        const size_t n = depth;
        // Filled with zeros first, because the loop writes just three of the four integers of each
        // record.
        tables->threeD.assign(n * n * n * 4, 0);
        for (uint32_t r = 0; r < depth; ++r)
            for (uint32_t g = 0; g < depth; ++g)
                for (uint32_t b = 0; b < depth; ++b) {
                    const auto value = lut->getLUTAt(r, g, b);
                    // For depth 33 the point (1, 2, 3) is record (1 * 33 + 2) * 33 + 3 = 1158 and
                    // starts at integer 4632. The arithmetic is done in size_t.
                    int32_t* record = &tables->threeD[((size_t(r) * n + g) * n + b) * 4];
                    for (int c = 0; c < 3; ++c)
                        record[c] = scaled(value, c);
                }
    } else {
        return tables;
    }
    // Set last, once the tables are filled: the early returns above leave type 0, so a refused LUT
    // is never switched on with missing tables.
    tables->type = lut->LUTType();
    tables->depth = depth;
    return tables;
}
