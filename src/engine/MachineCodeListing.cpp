/*
 * Turns machine code bytes into text with LLVM's MC classes. The constructor builds the decoding
 * chain for one target and returns early when a piece cannot be made, which valid() then reports.
 * listFunctions passes each function's memory to listBytes, which decodes one instruction at a
 * time, prints it and looks its immediates up in the names from setSymbolNames, so those have to
 * be set before listing.
 */
#include "engine/MachineCodeListing.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCDisassembler/MCDisassembler.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCInstPrinter.h>
#include <llvm/MC/MCInstrInfo.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/MCTargetOptions.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/TargetParser/Triple.h>

#include <cstdio>

// Declaration order matters: members are destroyed from the last up, so the printer, disassembler
// and context go before the tables they refer to.
struct MachineCodeListing::Parts {
    std::unique_ptr<llvm::MCRegisterInfo> registers;
    std::unique_ptr<llvm::MCAsmInfo> asmInfo;
    std::unique_ptr<llvm::MCSubtargetInfo> subtarget;
    std::unique_ptr<llvm::MCInstrInfo> instructions;
    std::unique_ptr<llvm::MCContext> context;
    std::unique_ptr<llvm::MCDisassembler> disassembler;
    std::unique_ptr<llvm::MCInstPrinter> printer;
};

MachineCodeListing::MachineCodeListing(const std::string& triple, const std::string& cpu, const std::string& features)
    : mParts(std::make_unique<Parts>())
{
    std::string error;
    // Null means LLVM has no registered target for the triple; the error text is not passed on,
    // the object just stays invalid.
    const llvm::Target* target = llvm::TargetRegistry::lookupTarget(triple, error);
    if (!target)
        return;
    Parts& p = *mParts;
    const llvm::Triple theTriple(triple);
    p.registers.reset(target->createMCRegInfo(triple));
    if (!p.registers)
        return;
    llvm::MCTargetOptions options;
    p.asmInfo.reset(target->createMCAsmInfo(*p.registers, triple, options));
    p.subtarget.reset(target->createMCSubtargetInfo(triple, cpu, features));
    p.instructions.reset(target->createMCInstrInfo());
    if (!p.asmInfo || !p.subtarget || !p.instructions)
        return;
    // The context keeps plain pointers to these objects, so they must exist first and live in
    // Parts as long as it does.
    p.context = std::make_unique<llvm::MCContext>(theTriple, p.asmInfo.get(), p.registers.get(), p.subtarget.get());
    p.disassembler.reset(target->createMCDisassembler(*p.subtarget, *p.context));
    p.printer.reset(target->createMCInstPrinter(theTriple, 0, *p.asmInfo, *p.instructions, *p.registers));
}

MachineCodeListing::~MachineCodeListing() = default;

bool MachineCodeListing::valid() const
{
    // These two are made last, so any early return in the constructor leaves them null.
    return mParts->disassembler && mParts->printer;
}

static std::string addressText(uint64_t address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p:", reinterpret_cast<void*>(address));
    return text;
}

void MachineCodeListing::listBytes(const uint8_t* bytes, size_t size, uint64_t address, std::string& out) const
{
    if (!valid())
        return;
    const llvm::ArrayRef<uint8_t> code(bytes, size);
    llvm::raw_string_ostream stream(out);
    uint64_t offset = 0;
    while (offset < size) {
        llvm::MCInst instruction;
        uint64_t length = 0;
        const uint64_t at = address + offset;
        const auto status = mParts->disassembler->getInstruction(instruction, length, code.slice(offset), at,
                                                                 llvm::nulls());
        stream << addressText(at);
        // SoftFail is an encoding that decodes but is questionable; it still yields a printable
        // instruction.
        if (status == llvm::MCDisassembler::Success || status == llvm::MCDisassembler::SoftFail) {
            mParts->printer->printInst(&instruction, at, "", *mParts->subtarget, stream);
            for (unsigned i = 0; i < instruction.getNumOperands(); ++i) {
                const llvm::MCOperand& operand = instruction.getOperand(i);
                if (!operand.isImm())
                    continue;
                // The signed immediate is converted to unsigned to match the map's keys: -4096
                // looks up 0xfffffffffffff000. Only a symbol's exact address matches, not one
                // inside it.
                const auto name = mNames.find(uint64_t(operand.getImm()));
                if (name != mNames.end())
                    stream << "; op" << i << " = " << name->second;
            }
        } else {
            stream << " invalid";
        }
        stream << '\n';
        // A length of 0 would repeat the same offset forever, so at least one byte is skipped:
        // from offset 5, length 3 leads to 8 and length 0 to 6.
        offset += length ? length : 1;
    }
    stream.flush();
}

void MachineCodeListing::listFunctions(const std::vector<JitSymbol>& symbols, std::string& out) const
{
    for (const JitSymbol& symbol : symbols) {
        if (!symbol.isFunction || symbol.address == 0)
            continue;
        out += symbol.name;
        out += '\n';
        // The symbol's address is both the pointer the bytes are read through and the address
        // printed.
        listBytes(reinterpret_cast<const uint8_t*>(symbol.address), size_t(symbol.size), symbol.address, out);
        out += '\n';
    }
}
