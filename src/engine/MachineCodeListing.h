#pragma once
// The machine-code listing of a compiled kernel program: one block per function, its name on a line,
// then one "%p:<instruction>" line per instruction, "%p: invalid" for bytes the disassembler cannot
// decode (the listing goes on one byte later), and "; op<n> = <name>" after an instruction whose
// immediate operand n is the address of a known symbol.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct JitSymbol {
    std::string name;
    uint64_t address = 0;
    uint64_t size = 0;
    bool isFunction = false;
};

class MachineCodeListing {
public:
    // For the host target; `cpu` and `features` as the JIT used them.
    MachineCodeListing(const std::string& triple, const std::string& cpu, const std::string& features);
    ~MachineCodeListing();

    bool valid() const;

    // Known symbol addresses, for the operand annotations.
    void setSymbolNames(std::map<uint64_t, std::string> names) { mNames = std::move(names); }

    // Lists `size` bytes as if they were loaded at `address`.
    void listBytes(const uint8_t* bytes, size_t size, uint64_t address, std::string& out) const;

    // Lists every function of `symbols` from memory (the code must be loaded and readable).
    void listFunctions(const std::vector<JitSymbol>& symbols, std::string& out) const;

private:
    struct Parts;
    std::unique_ptr<Parts> mParts;
    std::map<uint64_t, std::string> mNames;
};
