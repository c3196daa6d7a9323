#include "engine/KernelRunner.h"

#include "engine/MachineCodeListing.h"
#include "foundation/KTLogging.h"

// ORC declares members named emit, which Qt defines as a macro; this file sends no Qt signals.
#undef emit

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/ExecutionEngine/JITEventListener.h>
#include <llvm/ExecutionEngine/Orc/CompileUtils.h>
#include <llvm/ExecutionEngine/Orc/ExecutionUtils.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/RTDyldObjectLinkingLayer.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Object/SymbolSize.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>

namespace {

const char* const kHookNames[] = {"KernelStart",       "KernelPreProcess", "KernelMain",
                                  "KernelPostProcess", "KernelFinish",     "KernelMergeSlice"};
const char* const kEntryNames[] = {"Main", "LoopStart", "LoopFinish"};
// The entry point the runner adds for the merge hook (no main module declares that hook).
const char* const kMergeSliceEntry = "MergeSlice";

void initialiseNativeTargetOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        llvm::InitializeNativeTarget();
        llvm::InitializeNativeTargetAsmPrinter();
        llvm::InitializeNativeTargetDisassembler();
    });
}

std::string llvmErrorText(llvm::Error error)
{
    std::string text;
    llvm::raw_string_ostream stream(text);
    stream << error;
    return stream.str();
}

// The target machine of this host, one for the whole process. Making a machine, and the subtarget
// it builds on first use, costs as much as compiling a small program, so every runner shares this
// one. Optimisation and code generation use it through its lock (a machine is not safe to use from
// two threads at once); its triple, data layout, CPU and feature string never change.
class HostTarget {
public:
    static HostTarget& shared()
    {
        static auto* target = new HostTarget; // never destroyed: runners may compile during exit
        return *target;
    }

    bool ok() const { return mMachine != nullptr; }
    const std::string& error() const { return mError; }
    llvm::TargetMachine& machine() { return *mMachine; }
    std::mutex& mutex() { return mMutex; }
    // A builder for the JIT; it only reads the triple from it, code is generated on machine().
    llvm::orc::JITTargetMachineBuilder builder() const { return *mBuilder; }

private:
    HostTarget()
    {
        initialiseNativeTargetOnce();
        auto builder = llvm::orc::JITTargetMachineBuilder::detectHost();
        if (!builder) {
            mError = llvmErrorText(builder.takeError());
            return;
        }
        builder->setCodeGenOptLevel(llvm::CodeGenOpt::Aggressive);
        auto machine = builder->createTargetMachine();
        if (!machine) {
            mError = llvmErrorText(machine.takeError());
            return;
        }
        mBuilder = std::move(*builder);
        mMachine = std::move(*machine);
    }

    std::mutex mMutex;
    std::optional<llvm::orc::JITTargetMachineBuilder> mBuilder;
    std::unique_ptr<llvm::TargetMachine> mMachine;
    std::string mError;
};

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool isHookName(llvm::StringRef name)
{
    return std::find(std::begin(kHookNames), std::end(kHookNames), name) != std::end(kHookNames);
}

// Reads and parses one bitcode file into `context`; logs "err opening bitcode file" on failure.
std::unique_ptr<llvm::Module> parseBitcode(const QString& path, llvm::LLVMContext& context, QString& error)
{
    auto buffer = llvm::MemoryBuffer::getFile(path.toStdString());
    if (!buffer) {
        error = QStringLiteral("err opening bitcode file %1 (%2)").arg(path, QString::fromStdString(buffer.getError().message()));
        KTLOG(KTLogging::Error, "err opening bitcode file %s", qUtf8Printable(path));
        return nullptr;
    }
    auto module = llvm::parseBitcodeFile((*buffer)->getMemBufferRef(), context);
    if (!module) {
        const std::string why = llvmErrorText(module.takeError());
        error = QStringLiteral("err opening bitcode file %1 (%2)").arg(path, QString::fromStdString(why));
        KTLOG(KTLogging::Error, "err opening bitcode file %s: %s", qUtf8Printable(path), why.c_str());
        return nullptr;
    }
    return std::move(*module);
}

// Records the addresses and sizes of every symbol of each object the JIT loads, for the listing.
class SymbolRecorder : public llvm::JITEventListener {
public:
    void notifyObjectLoaded(ObjectKey, const llvm::object::ObjectFile& object,
                            const llvm::RuntimeDyld::LoadedObjectInfo& loaded) override
    {
        std::lock_guard lock(mMutex);
        for (const auto& [symbol, size] : llvm::object::computeSymbolSizes(object)) {
            auto type = symbol.getType();
            auto name = symbol.getName();
            auto section = symbol.getSection();
            auto value = symbol.getValue();
            if (!type || !name || !section || !value) {
                llvm::consumeError(type.takeError());
                llvm::consumeError(name.takeError());
                llvm::consumeError(section.takeError());
                llvm::consumeError(value.takeError());
                continue;
            }
            if (*section == object.section_end() || name->empty())
                continue;
            if (*type != llvm::object::SymbolRef::ST_Function && *type != llvm::object::SymbolRef::ST_Data)
                continue;
            const uint64_t base = loaded.getSectionLoadAddress(**section);
            if (base == 0)
                continue;
            JitSymbol record;
            record.name = name->str();
            record.address = base + (*value - (*section)->getAddress());
            record.size = size;
            record.isFunction = *type == llvm::object::SymbolRef::ST_Function;
            mSymbols.push_back(std::move(record));
        }
    }

    std::vector<JitSymbol> symbols() const
    {
        std::lock_guard lock(mMutex);
        return mSymbols;
    }

private:
    mutable std::mutex mMutex;
    std::vector<JitSymbol> mSymbols;
};

} // namespace

// The LLVM side of a runner. Members are declared so that they are destroyed in a safe order: the
// JIT (which holds the compiled module) first, then any module still held, the target machine, the
// listener the JIT's linking layer points at, and the context last. The target machine is the
// process's shared one and outlives every runner.
struct KernelRunner::Jit {
    llvm::orc::ThreadSafeContext context{std::make_unique<llvm::LLVMContext>()};
    std::string diagnostics;
    SymbolRecorder recorder;
    llvm::TargetMachine* targetMachine = nullptr; // the shared HostTarget's
    std::unique_ptr<llvm::Module> module;
    std::unique_ptr<llvm::orc::LLJIT> jit;

    llvm::LLVMContext& ctx() { return *context.getContext(); }

    static void onDiagnostic(const llvm::DiagnosticInfo& info, void* self)
    {
        if (info.getSeverity() != llvm::DS_Error && info.getSeverity() != llvm::DS_Warning)
            return;
        std::string text;
        llvm::raw_string_ostream stream(text);
        llvm::DiagnosticPrinterRawOStream printer(stream);
        info.print(printer);
        stream.flush();
        if (info.getSeverity() == llvm::DS_Warning) {
            KTLOG(KTLogging::Warning, "kernel runner: %s", text.c_str());
            return;
        }
        auto* jit = static_cast<Jit*>(self);
        if (!jit->diagnostics.empty())
            jit->diagnostics += "; ";
        jit->diagnostics += text;
    }

    std::string takeDiagnostics() { return std::exchange(diagnostics, {}); }
};

// ImageKernel

ImageKernel::ImageKernel(const QString& bitcodePath, const QString& uniqueName)
    : mBitcodePath(bitcodePath)
    , mUniqueName(uniqueName)
    , mProperties{{OVOutputBufferTrasformAProp, 1}, {OVOutputBufferTrasformBProp, 0},
                  {OVOutputBufferTrasformCProp, 0}, {OVOutputBufferTrasformDProp, 1},
                  {OVOutputBufferTrasformTxProp, 0}, {OVOutputBufferTrasformTyProp, 0}}
{
}

ImageKernel::~ImageKernel() = default;

void ImageKernel::SetProperty(KernelPropertyId id, KernelPropertyValue value)
{
    mProperties[id] = value;
}

KernelPropertyValue ImageKernel::GetProperty(KernelPropertyId id)
{
    return mProperties[id];
}

void ImageKernel::keepAlive(std::shared_ptr<const void> storage)
{
    if (storage)
        mKeptAlive.push_back(std::move(storage));
}

void ImageKernel::releaseModule()
{
    mModule.reset();
}

std::unique_ptr<llvm::Module> ImageKernel::LoadModule(llvm::LLVMContext& context, uint64_t ownerToken)
{
    if (!mModule) {
        QString error;
        mModule = parseBitcode(mBitcodePath, context, error);
        if (!mModule)
            return nullptr;
    }
    std::unique_ptr<llvm::Module> copy = llvm::CloneModule(*mModule);
    for (const char* accessor : {"OVGetKernelProperty", "OVSetKernelProperty"}) {
        llvm::Function* declaration = copy->getFunction(accessor);
        if (declaration && !InsertConstantArgument(context, declaration, ownerToken)) {
            KTLOG(KTLogging::Error, "kernel %s defines %s or uses it other than by a call",
                  qUtf8Printable(mUniqueName), accessor);
            return nullptr;
        }
    }
    return copy;
}

// KernelRunner

KernelRunner::KernelRunner(const QString& mainModulePath)
    : mMainPath(mainModulePath)
    , mJit(std::make_unique<Jit>())
{
    initialiseNativeTargetOnce();
    // LLVM's default handler ends the process on a link error; ours records it for the status.
    mJit->ctx().setDiagnosticHandlerCallBack(&Jit::onDiagnostic, mJit.get());

    QString error;
    mJit->module = parseBitcode(mainModulePath, mJit->ctx(), error);
    if (!mJit->module) {
        fail(KernelRunnerStatus::MainModuleUnreadable, error);
        return;
    }
    // Kernel-property reads written in the main module belong to no kernel: they fold to 0.
    for (const char* accessor : {"OVGetKernelProperty", "OVSetKernelProperty"}) {
        llvm::Function* declaration = mJit->module->getFunction(accessor);
        if (declaration && !InsertConstantArgument(mJit->ctx(), declaration, NoOwnerToken)) {
            fail(KernelRunnerStatus::BadBitcode,
                 QStringLiteral("main module %1 defines %2 or uses it other than by a call").arg(mainModulePath, accessor));
            return;
        }
    }
}

KernelRunner::~KernelRunner()
{
    // Every module must go before the context that made it.
    for (auto& kernel : mKernels)
        kernel->releaseModule();
    mJit.reset();
}

void KernelRunner::fail(KernelRunnerStatus status, const QString& message)
{
    if (mStatus == KernelRunnerStatus::Ok) {
        mStatus = status;
        mError = message;
    }
    KTLOG(KTLogging::Error, "kernel runner: %s", qUtf8Printable(message));
}

void KernelRunner::AddKernel(std::unique_ptr<ImageKernel> kernel)
{
    if (kernel)
        mKernels.push_back(std::move(kernel));
}

void KernelRunner::SetProperty(KernelPropertyId id, KernelPropertyValue value)
{
    mProperties[id] = value;
}

KernelPropertyValue KernelRunner::GetProperty(KernelPropertyId id)
{
    return mProperties[id];
}

std::map<KernelPropertyId, KernelPropertyValue>* KernelRunner::propertiesForToken(uint64_t token)
{
    if (token == RunnerToken)
        return &mProperties;
    if (token >= FirstKernelToken && token - FirstKernelToken < mKernels.size())
        return &mKernels[size_t(token - FirstKernelToken)]->mProperties;
    return nullptr;
}

bool KernelRunner::linkKernel(size_t index)
{
    ImageKernel& kernel = *mKernels[index];
    std::unique_ptr<llvm::Module> copy = kernel.LoadModule(mJit->ctx(), FirstKernelToken + index);
    if (!copy) {
        fail(KernelRunnerStatus::KernelUnreadable,
             QStringLiteral("kernel %1 (%2) cannot be loaded").arg(kernel.uniqueName(), kernel.bitcodePath()));
        return false;
    }
    // Definitions take the kernel's unique name as prefix and stay external until linked: the linker
    // drops unreferenced internal functions. Globals get the prefix too, so that two kernels with a
    // global of the same name do not clash.
    const std::string prefix = kernel.uniqueName().toStdString() + ".";
    std::vector<std::string> functions, globals;
    for (llvm::Function& function : *copy) {
        if (function.isDeclaration())
            continue;
        const bool hook = isHookName(function.getName());
        function.setName(prefix + function.getName().str());
        function.removeFnAttr(llvm::Attribute::NoInline);
        function.removeFnAttr(llvm::Attribute::OptimizeNone);
        if (hook)
            function.addFnAttr(llvm::Attribute::AlwaysInline);
        if (!function.hasLocalLinkage())
            functions.push_back(function.getName().str());
    }
    for (llvm::GlobalVariable& global : copy->globals()) {
        if (global.isDeclaration() || global.hasLocalLinkage())
            continue;
        global.setName(prefix + global.getName().str());
        globals.push_back(global.getName().str());
    }
    copy->setDataLayout(mJit->module->getDataLayout());
    copy->setTargetTriple(mJit->module->getTargetTriple());
    if (llvm::Linker::linkModules(*mJit->module, std::move(copy))) {
        fail(KernelRunnerStatus::LinkFailed, QStringLiteral("linking kernel %1 failed: %2")
                                                 .arg(kernel.uniqueName(), QString::fromStdString(mJit->takeDiagnostics())));
        return false;
    }
    mLinkedFunctions.insert(mLinkedFunctions.end(), functions.begin(), functions.end());
    mLinkedGlobals.insert(mLinkedGlobals.end(), globals.begin(), globals.end());
    return true;
}

// When a kernel defines KernelMergeSlice, declares the hook (for PrepareKernelsForFunction to fill)
// and adds the entry point MergeSlice(slice) that calls it. Programs without the hook stay as they
// were, and the engine runs no merge pass for them.
void KernelRunner::addMergeSliceEntry(llvm::Module& module)
{
    const bool defined = std::any_of(mKernels.begin(), mKernels.end(), [&](const std::unique_ptr<ImageKernel>& kernel) {
        const llvm::Function* f = module.getFunction(kernel->uniqueName().toStdString() + ".KernelMergeSlice");
        return f && !f->isDeclaration();
    });
    if (!defined || module.getFunction("KernelMergeSlice") || module.getFunction(kMergeSliceEntry))
        return;
    llvm::LLVMContext& context = module.getContext();
    auto* type = llvm::FunctionType::get(llvm::Type::getVoidTy(context), {llvm::Type::getInt32Ty(context)}, false);
    llvm::Function* hook = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, "KernelMergeSlice", module);
    llvm::Function* entry = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, kMergeSliceEntry, module);
    llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context, "entry", entry));
    builder.CreateCall(hook, {entry->getArg(0)});
    builder.CreateRetVoid();
}

bool KernelRunner::Prepare()
{
    if (!ok())
        return false;
    if (mPrepared || isCompiled()) {
        fail(KernelRunnerStatus::OutOfOrder, QStringLiteral("Prepare called twice"));
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    llvm::Module& module = *mJit->module;

    for (const char* entry : kEntryNames) {
        llvm::Function* function = module.getFunction(entry);
        if (!function || function->isDeclaration()) {
            fail(KernelRunnerStatus::BadBitcode, QStringLiteral("main module %1 does not define %2").arg(mMainPath, entry));
            return false;
        }
    }
    for (const char* hook : kHookNames) {
        llvm::Function* function = module.getFunction(hook);
        if (function && !function->isDeclaration()) {
            fail(KernelRunnerStatus::BadBitcode, QStringLiteral("main module %1 defines the hook %2").arg(mMainPath, hook));
            return false;
        }
    }

    HostTarget& host = HostTarget::shared();
    if (!host.ok()) {
        fail(KernelRunnerStatus::CompileFailed, QString::fromStdString(host.error()));
        return false;
    }
    mJit->targetMachine = &host.machine();
    module.setDataLayout(mJit->targetMachine->createDataLayout());
    module.setTargetTriple(mJit->targetMachine->getTargetTriple().str());

    for (size_t i = 0; i < mKernels.size(); ++i)
        if (!linkKernel(i))
            return false;
    // Internal only now that every kernel is linked: two kernels under one unique name then clash
    // in the linker instead of one silently shadowing the other.
    for (const std::string& name : mLinkedFunctions)
        if (llvm::Function* function = module.getFunction(name))
            function->setLinkage(llvm::GlobalValue::InternalLinkage);
    for (const std::string& name : mLinkedGlobals)
        if (llvm::GlobalVariable* global = module.getGlobalVariable(name, true))
            global->setLinkage(llvm::GlobalValue::InternalLinkage);
    addMergeSliceEntry(module);
    for (const char* hook : kHookNames)
        if (!PrepareKernelsForFunction(*this, module, hook))
            return false;

    // Nothing defines OVSetKernelProperty: a call would fail symbol resolution, so it is removed.
    if (llvm::Function* setter = module.getFunction("OVSetKernelProperty")) {
        std::vector<llvm::CallInst*> calls;
        for (llvm::User* user : setter->users())
            if (auto* call = llvm::dyn_cast<llvm::CallInst>(user))
                calls.push_back(call);
        if (!calls.empty())
            KTLOG(KTLogging::Error, "kernel program calls OVSetKernelProperty %zu times; the calls are removed",
                  calls.size());
        for (llvm::CallInst* call : calls)
            ReplaceCallWithValue(call, call->getType()->isVoidTy() ? nullptr : llvm::Constant::getNullValue(call->getType()));
        if (setter->use_empty())
            setter->eraseFromParent();
    }
    if (llvm::Function* global = module.getFunction("OVGetProperty")) {
        llvm::Function* bound = InsertConstantArgument(mJit->ctx(), global, RunnerToken);
        if (!bound) {
            fail(KernelRunnerStatus::BadBitcode, QStringLiteral("OVGetProperty is defined or used other than by a call"));
            return false;
        }
        if (!FoldGlobalPropertyCalls(*this, bound))
            return false;
    }
    if (llvm::Function* kernelAccessor = module.getFunction("OVGetKernelProperty"))
        if (!FoldKernelPropertyCalls(*this, kernelAccessor))
            return false;

    // The JIT compiles for this machine, not for the generic CPU clang wrote into the bitcode.
    const std::string cpu = mJit->targetMachine->getTargetCPU().str();
    const std::string features = mJit->targetMachine->getTargetFeatureString().str();
    for (llvm::Function& function : module) {
        function.removeFnAttr(llvm::Attribute::NoInline);
        function.removeFnAttr(llvm::Attribute::OptimizeNone);
        function.removeFnAttr("tune-cpu");
        if (function.isDeclaration())
            continue;
        function.addFnAttr("target-cpu", cpu);
        function.addFnAttr("target-features", features);
        // The whole vector width of the host: the counting loops of the alert kernels take about
        // 0.6 of their time at 512 bits that they take at 256 on a core with full-width AVX-512
        // (four monitors on 1080p '2vuy' 1.67 -> 0.66 ms). The wider shuffles cost compile time
        // (the 'v210' alert program 45 -> 70 ms), paid once per format change; the scatter loops
        // of the scopes do not vectorise and compile as before.
        function.addFnAttr("prefer-vector-width", "512");
        // The whole program becomes one loop per entry point: every internal function is inlined
        // where it is called (the build leaves some calls, not knowing what folding will remove).
        if (function.hasLocalLinkage())
            function.addFnAttr(llvm::Attribute::AlwaysInline);
    }

    std::string problems;
    llvm::raw_string_ostream stream(problems);
    if (llvm::verifyModule(module, &stream)) {
        stream.flush();
        fail(KernelRunnerStatus::BadBitcode, QStringLiteral("linked program does not verify: %1").arg(QString::fromStdString(problems)));
        return false;
    }
    mPrepared = true;
    mPrepareMs = millisecondsSince(started);
    return true;
}

// The passes a linked kernel program needs at levels 2 and 3. The bitcode arrives simplified (the
// build optimises it, short of vectorising and unrolling), so what is left once the properties are
// constants is: inline the internal functions (Prepare marks them) into the entry points and drop
// what nothing calls any more; fold
// the constants through (dead LUT branches, loop bounds); rotate loops and hoist what does not vary;
// compute trip counts and delete loops whose results nobody reads (a component no kernel uses);
// merge values that the folding made equal (the trace row a group of four columns keeps is worked
// out once per pixel, and only once the column's place in its group has folded are the four the
// same: 1080p 'BGRA' and 'v408' waveform + vectorscope took 0.9 of the time with one);
// remove stores nothing reads; vectorise; tidy up. The default O3 pipeline does all this too, but
// runs its whole simplification pipeline on every function before and after inlining: it took about
// twice as long here without making the programs faster.
static std::string kernelPipeline(bool unrollLoops)
{
    std::string pipeline = "always-inline,globaldce,require<globals-aa>,function(sroa,early-cse,instcombine,simplifycfg,"
                           "loop-mssa(loop-rotate,licm),loop(indvars,loop-deletion),instcombine,early-cse,dse,adce,"
                           "loop-vectorize,instcombine,simplifycfg";
    if (unrollLoops)
        pipeline += ",loop-unroll<O2>,instcombine";
    return pipeline + ")";
}

bool KernelRunner::Optimize(int level, bool optimizeForSize, bool unrollLoops, bool linkTimePasses)
{
    if (!ok())
        return false;
    if (!mPrepared || isCompiled() || !mJit->module) {
        fail(KernelRunnerStatus::OutOfOrder, QStringLiteral("Optimize needs a prepared, uncompiled runner"));
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    llvm::PipelineTuningOptions tuning;
    tuning.LoopUnrolling = unrollLoops;
    tuning.LoopVectorization = level >= 2;
    tuning.SLPVectorization = level >= 2;

    llvm::LoopAnalysisManager loops;
    llvm::FunctionAnalysisManager functions;
    llvm::CGSCCAnalysisManager cgscc;
    llvm::ModuleAnalysisManager modules;
    std::lock_guard machineLock(HostTarget::shared().mutex());
    llvm::PassBuilder builder(mJit->targetMachine, tuning);
    builder.registerModuleAnalyses(modules);
    builder.registerCGSCCAnalyses(cgscc);
    builder.registerFunctionAnalyses(functions);
    builder.registerLoopAnalyses(loops);
    builder.crossRegisterProxies(loops, functions, cgscc, modules);

    llvm::OptimizationLevel optimization = llvm::OptimizationLevel::O3;
    if (level <= 0)
        optimization = llvm::OptimizationLevel::O0;
    else if (optimizeForSize)
        optimization = llvm::OptimizationLevel::Os;
    else if (level == 1)
        optimization = llvm::OptimizationLevel::O1;
    else if (level == 2)
        optimization = llvm::OptimizationLevel::O2;

    // O0 still runs the always-inliner, so the hooks fold into the entry points at every level.
    llvm::ModulePassManager passes;
    if (optimization == llvm::OptimizationLevel::O0) {
        passes = builder.buildO0DefaultPipeline(optimization);
    } else if (optimization == llvm::OptimizationLevel::O2 || optimization == llvm::OptimizationLevel::O3) {
        if (llvm::Error error = builder.parsePassPipeline(passes, kernelPipeline(unrollLoops))) {
            fail(KernelRunnerStatus::OptimizeFailed, QString::fromStdString(llvmErrorText(std::move(error))));
            return false;
        }
    } else {
        passes = builder.buildPerModuleDefaultPipeline(optimization);
    }
    if (linkTimePasses && optimization != llvm::OptimizationLevel::O0)
        passes.addPass(builder.buildLTODefaultPipeline(optimization, nullptr));
    passes.run(*mJit->module, modules);

    if (!mJit->diagnostics.empty()) {
        fail(KernelRunnerStatus::OptimizeFailed, QString::fromStdString(mJit->takeDiagnostics()));
        return false;
    }
    mIRText.clear();
    llvm::raw_string_ostream stream(mIRText);
    mJit->module->print(stream, nullptr);
    stream.flush();
    mOptimized = true;
    mOptimizeMs = millisecondsSince(started);
    return true;
}

bool KernelRunner::Compile()
{
    if (!ok())
        return false;
    if (!mPrepared || isCompiled() || !mJit->module) {
        fail(KernelRunnerStatus::OutOfOrder, QStringLiteral("Compile needs a prepared, uncompiled runner"));
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    HostTarget& host = HostTarget::shared();
    const std::string triple = mJit->targetMachine->getTargetTriple().str();
    SymbolRecorder* recorder = &mJit->recorder;
    llvm::TargetMachine* machine = mJit->targetMachine;
    // Code is generated on the shared machine (see HostTarget), and the JIT sets up no platform
    // support: kernels have no static constructors or destructors to run.
    auto jit = llvm::orc::LLJITBuilder()
                   .setJITTargetMachineBuilder(host.builder())
                   .setDataLayout(machine->createDataLayout())
                   .setCompileFunctionCreator(
                       [machine](llvm::orc::JITTargetMachineBuilder)
                           -> llvm::Expected<std::unique_ptr<llvm::orc::IRCompileLayer::IRCompiler>> {
                           return std::make_unique<llvm::orc::SimpleCompiler>(*machine);
                       })
                   .setPlatformSetUp(llvm::orc::setUpInactivePlatform)
                   .setObjectLinkingLayerCreator(
                       [recorder](llvm::orc::ExecutionSession& session, const llvm::Triple&)
                           -> llvm::Expected<std::unique_ptr<llvm::orc::ObjectLayer>> {
                           auto layer = std::make_unique<llvm::orc::RTDyldObjectLinkingLayer>(
                               session, [] { return std::make_unique<llvm::SectionMemoryManager>(); });
                           layer->registerJITEventListener(*recorder);
                           return std::unique_ptr<llvm::orc::ObjectLayer>(std::move(layer));
                       })
                   .create();
    if (!jit) {
        fail(KernelRunnerStatus::CompileFailed, QString::fromStdString(llvmErrorText(jit.takeError())));
        return false;
    }
    mJit->jit = std::move(*jit);
    llvm::orc::LLJIT& j = *mJit->jit;
    j.getExecutionSession().setErrorReporter([](llvm::Error error) {
        KTLOG(KTLogging::Error, "kernel JIT: %s", llvmErrorText(std::move(error)).c_str());
    });
    // Kernels may call the C library (memset, sqrtf, ...).
    auto processSymbols = llvm::orc::DynamicLibrarySearchGenerator::GetForCurrentProcess(j.getDataLayout().getGlobalPrefix());
    if (!processSymbols) {
        fail(KernelRunnerStatus::CompileFailed, QString::fromStdString(llvmErrorText(processSymbols.takeError())));
        return false;
    }
    j.getMainJITDylib().addGenerator(std::move(*processSymbols));

    const bool hasMergeSlice = mJit->module->getFunction(kMergeSliceEntry) != nullptr;
    if (llvm::Error error = j.addIRModule(llvm::orc::ThreadSafeModule(std::move(mJit->module), mJit->context))) {
        fail(KernelRunnerStatus::CompileFailed, QString::fromStdString(llvmErrorText(std::move(error))));
        return false;
    }
    void* entries[3] = {};
    // The first lookup generates the code, on the shared machine.
    std::unique_lock machineLock(host.mutex());
    for (int i = 0; i < 3; ++i) {
        auto address = j.lookup(kEntryNames[i]);
        if (!address) {
            fail(KernelRunnerStatus::CompileFailed, QStringLiteral("%1: %2").arg(kEntryNames[i], QString::fromStdString(llvmErrorText(address.takeError()))));
            return false;
        }
        entries[i] = address->toPtr<void*>();
    }
    void* mergeSlice = nullptr;
    if (hasMergeSlice) {
        auto address = j.lookup(kMergeSliceEntry);
        if (!address) {
            fail(KernelRunnerStatus::CompileFailed, QStringLiteral("%1: %2").arg(kMergeSliceEntry, QString::fromStdString(llvmErrorText(address.takeError()))));
            return false;
        }
        mergeSlice = address->toPtr<void*>();
    }
    machineLock.unlock();

    mAsmText.clear();
    std::vector<JitSymbol> symbols = mJit->recorder.symbols();
    std::sort(symbols.begin(), symbols.end(), [](const JitSymbol& a, const JitSymbol& b) { return a.address < b.address; });
    MachineCodeListing listing(triple, mJit->targetMachine->getTargetCPU().str(),
                               mJit->targetMachine->getTargetFeatureString().str());
    std::map<uint64_t, std::string> names;
    for (const JitSymbol& symbol : symbols)
        names.emplace(symbol.address, symbol.name);
    listing.setSymbolNames(std::move(names));
    listing.listFunctions(symbols, mAsmText);

    mMain = reinterpret_cast<MainFn>(entries[0]);
    mLoopStart = reinterpret_cast<LoopFn>(entries[1]);
    mLoopFinish = reinterpret_cast<LoopFn>(entries[2]);
    mMergeSlice = reinterpret_cast<MergeFn>(mergeSlice);
    mCompileMs = millisecondsSince(started);
    return true;
}

void KernelRunner::Start()
{
    if (mLoopStart)
        mLoopStart(this);
}

void KernelRunner::Run(const uint8_t* frame, int32_t slice) const
{
    if (mMain)
        mMain(frame, slice);
}

void KernelRunner::MergeSlice(int32_t slice) const
{
    if (mMergeSlice)
        mMergeSlice(slice);
}

void KernelRunner::Finish()
{
    if (mLoopFinish)
        mLoopFinish(this);
}
