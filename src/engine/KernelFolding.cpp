// Binding the property accessors to their owners and folding every read into a constant.

#include "engine/KernelRunner.h"

#include "foundation/KTLogging.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <vector>

// Rebuilds an accessor declaration with an extra leading 64-bit parameter and passes ownerToken
// there in each call, so OVGetKernelProperty(12) becomes OVGetKernelProperty(token, 12). The token
// survives linking, which is how calls from different kernels stay distinguishable once they share
// one accessor. Returns null for a null or defined function or one used other than by a direct
// call. On success the old declaration is deleted, so callers must go on with the returned
// function.
llvm::Function* InsertConstantArgument(llvm::LLVMContext& context, llvm::Function* declaration, uint64_t ownerToken)
{
    if (!declaration || !declaration->isDeclaration())
        return nullptr;
    // All uses are checked before anything is changed, so a refusal leaves the module as it was,
    // and the unchecked cast in the rewriting loop holds.
    for (llvm::User* user : declaration->users()) {
        auto* call = llvm::dyn_cast<llvm::CallInst>(user);
        if (!call || call->getCalledOperand() != declaration)
            return nullptr;
    }
    llvm::Type* tokenType = llvm::Type::getInt64Ty(context);
    auto withToken = [tokenType](llvm::FunctionType* type) {
        std::vector<llvm::Type*> parameters{tokenType};
        parameters.insert(parameters.end(), type->param_begin(), type->param_end());
        return llvm::FunctionType::get(type->getReturnType(), parameters, false);
    };
    llvm::Function* bound = llvm::Function::Create(withToken(declaration->getFunctionType()), declaration->getLinkage(),
                                                   "", declaration->getParent());
    llvm::Constant* token = llvm::ConstantInt::get(tokenType, ownerToken);
    // Erasing a call removes it from the use list being walked, so the iterator has to advance
    // before the body runs.
    for (llvm::User* user : llvm::make_early_inc_range(declaration->users())) {
        auto* call = llvm::cast<llvm::CallInst>(user);
        // Each call keeps its own view of the accessor's type: bitcode that declared another result
        // width links fine with opaque pointers, and its calls fold to that width.
        std::vector<llvm::Value*> arguments{token};
        arguments.insert(arguments.end(), call->arg_begin(), call->arg_end());
        auto* replacement = llvm::CallInst::Create(withToken(call->getFunctionType()), bound, arguments, "", call);
        replacement->setDebugLoc(call->getDebugLoc());
        if (!call->getType()->isVoidTy())
            replacement->takeName(call);
        call->replaceAllUsesWith(replacement);
        call->eraseFromParent();
    }
    // The replacement was created unnamed because the old declaration still held the name. Taking
    // it over now keeps later lookups by name working, such as those in Prepare().
    bound->takeName(declaration);
    declaration->eraseFromParent();
    return bound;
}

// Gives the hook a body that calls each kernel's implementation in the order the kernels were
// added. A hook the main module does not mention counts as success, and one that no kernel
// implements becomes an empty function. It must run after linking, since it looks the
// implementations up in the linked module.
bool PrepareKernelsForFunction(KernelRunner& runner, llvm::Module& module, const std::string& hookName)
{
    llvm::Function* hook = module.getFunction(hookName);
    if (!hook)
        return true;
    if (!hook->isDeclaration()) {
        runner.fail(KernelRunnerStatus::BadBitcode, QStringLiteral("main module defines the hook %1").arg(hookName.c_str()));
        return false;
    }
    // Several kernels may answer one hook, so there is no single result to return, and the body
    // built below ends in a plain return.
    if (!hook->getReturnType()->isVoidTy()) {
        runner.fail(KernelRunnerStatus::BadBitcode, QStringLiteral("hook %1 must return nothing").arg(hookName.c_str()));
        return false;
    }
    hook->setLinkage(llvm::GlobalValue::InternalLinkage);
    // LLVM's verifier rejects a function that is both noinline and alwaysinline, so the first
    // attribute must go before the second is added.
    hook->removeFnAttr(llvm::Attribute::NoInline);
    hook->addFnAttr(llvm::Attribute::AlwaysInline);
    llvm::IRBuilder<> builder(llvm::BasicBlock::Create(module.getContext(), "entry", hook));
    std::vector<llvm::Value*> arguments;
    for (llvm::Argument& argument : hook->args())
        arguments.push_back(&argument);
    for (const auto& kernel : runner.kernels()) {
        // The name follows the prefix linkKernel() gave the definitions: unique name, a dot, then
        // the hook. A kernel without this hook is skipped.
        llvm::Function* implementation = module.getFunction(kernel->uniqueName().toStdString() + "." + hookName);
        if (!implementation || implementation->isDeclaration())
            continue;
        // LLVM keeps one object per distinct type in a context, so comparing pointers compares the
        // whole signature.
        if (implementation->getFunctionType() != hook->getFunctionType()) {
            runner.fail(KernelRunnerStatus::BadBitcode,
                        QStringLiteral("%1 of kernel %2 has another parameter list than the main module's")
                            .arg(hookName.c_str(), kernel->uniqueName()));
            return false;
        }
        builder.CreateCall(implementation, arguments);
    }
    builder.CreateRetVoid();
    return true;
}

// A null value is meant for calls that return nothing; a call whose result is still used needs a
// replacement before it is erased. The call is gone afterwards, so a caller walking a use list
// must already have moved past it.
void ReplaceCallWithValue(llvm::CallInst* call, llvm::Value* value)
{
    if (value)
        call->replaceAllUsesWith(value);
    call->eraseFromParent();
}

// Folds each call of a bound accessor into a constant. The flag only picks the name used in
// messages; the token in each call decides whose properties are read. On success an accessor left
// without uses is erased, so the caller must not touch the pointer again.
static bool foldAccessorCalls(KernelRunner& runner, llvm::Function* accessor, bool global)
{
    const char* accessorName = global ? "OVGetProperty" : "OVGetKernelProperty";
    for (llvm::User* user : llvm::make_early_inc_range(accessor->users())) {
        auto* call = llvm::dyn_cast<llvm::CallInst>(user);
        if (!call || call->getCalledOperand() != accessor || call->arg_size() < 2) {
            runner.fail(KernelRunnerStatus::BadBitcode, QStringLiteral("%1 is used other than by a call").arg(accessorName));
            return false;
        }
        // Argument 0 is the token added by InsertConstantArgument() and argument 1 is the id the
        // kernel source passed.
        auto* token = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0));
        auto* id = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(1));
        if (!token) {
            runner.fail(KernelRunnerStatus::BadBitcode, QStringLiteral("%1 call without an owner").arg(accessorName));
            return false;
        }
        // Stays 0 for a computed id and for calls bound to NoOwnerToken.
        uint64_t value = 0;
        KernelPropertyId propertyId = 0;
        if (!id) {
            // A property must be a compile-time constant; a computed id reads 0.
            KTLOG(KTLogging::Error, "%s called with an id that is not a constant; it reads 0", accessorName);
        } else if (token->getZExtValue() != KernelRunner::NoOwnerToken) {
            propertyId = KernelPropertyId(id->getSExtValue());
            auto* properties = runner.propertiesForToken(token->getZExtValue());
            if (!properties) {
                runner.fail(KernelRunnerStatus::BadBitcode, QStringLiteral("%1 call with an unknown owner").arg(accessorName));
                return false;
            }
            // Indexing the map enters a 0 for a property that was not set, so an unset property
            // folds to 0 rather than failing.
            value = (*properties)[propertyId];
        }
        llvm::Type* type = call->getType();
        llvm::Value* constant = nullptr;
        if (type->isIntegerTy()) {
            const unsigned bits = type->getIntegerBitWidth();
            if (bits < 64 && id && KernelProps::carriesAddress(propertyId))
                KTLOG(KTLogging::Error, "%s(%d) carries an address but is read as a %u-bit integer", accessorName,
                      propertyId, bits);
            // Keeps the low bits that fit the call's own result type: 256 read as an 8-bit integer
            // gives 256 & 255 = 0. Widths of 64 and more skip the mask because shifting a 64-bit
            // value by 64 is undefined.
            constant = llvm::ConstantInt::get(type, bits >= 64 ? value : value & ((uint64_t(1) << bits) - 1));
        } else if (type->isPointerTy()) {
            constant = llvm::ConstantExpr::getIntToPtr(llvm::ConstantInt::get(llvm::Type::getInt64Ty(type->getContext()), value), type);
        } else if (!type->isVoidTy()) {
            runner.fail(KernelRunnerStatus::BadBitcode, QStringLiteral("%1 must return an integer").arg(accessorName));
            return false;
        }
        // For a call that returns nothing the constant is still null, and the call is simply
        // removed.
        ReplaceCallWithValue(call, constant);
    }
    if (accessor->use_empty())
        accessor->eraseFromParent();
    return true;
}

bool FoldGlobalPropertyCalls(KernelRunner& runner, llvm::Function* accessor)
{
    return foldAccessorCalls(runner, accessor, true);
}

bool FoldKernelPropertyCalls(KernelRunner& runner, llvm::Function* accessor)
{
    return foldAccessorCalls(runner, accessor, false);
}
