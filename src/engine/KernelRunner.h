#pragma once
// One compile of one engine's kernels: loads the main module of a pixel format and the kernel
// modules, links the kernels under unique names, builds the hook bodies, folds every property read
// into a constant, optimises, compiles just in time (LLVM 16 ORC) and runs the three entry points.
//
// Calling order: construct, AddKernel each kernel, set the runner's and the kernels' properties,
// Prepare, Optimize, Compile, then any number of frames of Start, Run per slice (from several
// threads at once), Finish. No step runs twice or backwards; a change needs a new runner.
//
// Every step reports failure through its result and status(); nothing here ends the process (the
// runner's LLVM context has its own diagnostic handler). A runner whose compile failed runs nothing.

#include "engine/KernelProperties.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class Module;
class LLVMContext;
class Function;
class CallInst;
class Value;
} // namespace llvm

class KernelRunner;

// One registered kernel inside a runner.
class ImageKernel {
public:
    ImageKernel(const QString& bitcodePath, const QString& uniqueName);
    ~ImageKernel();

    const QString& bitcodePath() const { return mBitcodePath; }
    const QString& uniqueName() const { return mUniqueName; }

    void SetProperty(KernelPropertyId id, KernelPropertyValue value);
    // An id never set reads 0 (and is entered with 0, as a compile would see it).
    KernelPropertyValue GetProperty(KernelPropertyId id);
    const std::map<KernelPropertyId, KernelPropertyValue>& properties() const { return mProperties; }

    // Storage whose address is folded into the program (the output buffer): it stays alive as long
    // as this record, that is as long as the compiled program that may write to it.
    void keepAlive(std::shared_ptr<const void> storage);

    // A fresh copy of the kernel's module in `context` with its kernel-property accessors bound to
    // `ownerToken`; the file is parsed on first use. Null (and a log line) when it cannot be read.
    std::unique_ptr<llvm::Module> LoadModule(llvm::LLVMContext& context, uint64_t ownerToken);

    // Drops the parsed module; the runner calls this before its context goes.
    void releaseModule();

private:
    friend class KernelRunner;
    QString mBitcodePath;
    QString mUniqueName;
    std::map<KernelPropertyId, KernelPropertyValue> mProperties;
    std::vector<std::shared_ptr<const void>> mKeptAlive;
    std::unique_ptr<llvm::Module> mModule;
};

enum class KernelRunnerStatus {
    Ok,
    MainModuleUnreadable, // missing file or bad bitcode
    KernelUnreadable,
    BadBitcode,           // a contract violation: a hook defined by the main module, a missing entry point,
                          // an accessor used other than by a call, IR that does not verify
    LinkFailed,
    OptimizeFailed,
    CompileFailed,        // code generation or symbol resolution
    OutOfOrder,           // a step called twice or before the one it needs
};

class KernelRunner {
public:
    // Owner tokens bound into accessor calls: 0 reads 0, 1 the runner, 2 + k the k-th kernel.
    static constexpr uint64_t NoOwnerToken = 0;
    static constexpr uint64_t RunnerToken = 1;
    static constexpr uint64_t FirstKernelToken = 2;

    explicit KernelRunner(const QString& mainModulePath);
    ~KernelRunner();
    KernelRunner(const KernelRunner&) = delete;
    KernelRunner& operator=(const KernelRunner&) = delete;

    bool ok() const { return mStatus == KernelRunnerStatus::Ok; }
    KernelRunnerStatus status() const { return mStatus; }
    // What went wrong, for logs and the debug window; empty while ok().
    const QString& errorText() const { return mError; }

    void AddKernel(std::unique_ptr<ImageKernel> kernel);
    const std::vector<std::unique_ptr<ImageKernel>>& kernels() const { return mKernels; }

    void SetProperty(KernelPropertyId id, KernelPropertyValue value);
    KernelPropertyValue GetProperty(KernelPropertyId id);

    bool Prepare();
    bool Optimize(int level, bool optimizeForSize, bool unrollLoops, bool linkTimePasses);
    bool Compile();
    bool isCompiled() const { return mMain != nullptr; }

    // The optimised IR (replaced by each Optimize) and the machine-code listing (by each Compile);
    // empty until those steps ran.
    const std::string& IRText() const { return mIRText; }
    const std::string& AsmText() const { return mAsmText; }

    // Milliseconds spent in each step, for the debug window and the benchmark.
    double prepareMilliseconds() const { return mPrepareMs; }
    double optimizeMilliseconds() const { return mOptimizeMs; }
    double compileMilliseconds() const { return mCompileMs; }

    // Nothing happens on a runner that is not compiled.
    void Start();
    void Run(const uint8_t* frame, int32_t slice) const;
    // Whether a kernel merges its slices' partial results on the slice pool (KernelMergeSlice):
    // then, after every Run of a frame and before Finish, MergeSlice runs once for each slice.
    bool hasMergeSlice() const { return mMergeSlice != nullptr; }
    void MergeSlice(int32_t slice) const;
    void Finish();

    // Used by the folding functions.
    std::map<KernelPropertyId, KernelPropertyValue>* propertiesForToken(uint64_t token);
    void fail(KernelRunnerStatus status, const QString& message);

private:
    struct Jit;
    bool linkKernel(size_t index);
    void addMergeSliceEntry(llvm::Module& module);

    KernelRunnerStatus mStatus = KernelRunnerStatus::Ok;
    QString mError;
    QString mMainPath;
    std::map<KernelPropertyId, KernelPropertyValue> mProperties;
    std::vector<std::unique_ptr<ImageKernel>> mKernels;
    std::unique_ptr<Jit> mJit; // context, module, JIT; destroyed in a fixed order
    std::vector<std::string> mLinkedFunctions, mLinkedGlobals;
    bool mPrepared = false;
    bool mOptimized = false;
    std::string mIRText;
    std::string mAsmText;
    double mPrepareMs = 0, mOptimizeMs = 0, mCompileMs = 0;

    using MainFn = void (*)(const uint8_t*, int32_t);
    using LoopFn = void (*)(void*);
    MainFn mMain = nullptr;
    LoopFn mLoopStart = nullptr;
    LoopFn mLoopFinish = nullptr;
    using MergeFn = void (*)(int32_t);
    MergeFn mMergeSlice = nullptr;
};

// The binding and folding steps, exposed for tests.
//
// Gives every call of the declaration `declaration` the owner token as a new first i64 argument; the
// new function takes the old one's name. Null for a definition or for a use other than a call.
llvm::Function* InsertConstantArgument(llvm::LLVMContext& context, llvm::Function* declaration, uint64_t ownerToken);
// Gives the main module's declaration of `hookName` a body calling each kernel's hook in order.
bool PrepareKernelsForFunction(KernelRunner& runner, llvm::Module& module, const std::string& hookName);
// Replace every call of the bound accessor by its value; false on a use that is not a call.
bool FoldGlobalPropertyCalls(KernelRunner& runner, llvm::Function* accessor);
bool FoldKernelPropertyCalls(KernelRunner& runner, llvm::Function* accessor);
void ReplaceCallWithValue(llvm::CallInst* call, llvm::Value* value);
