#pragma once
// Kernel property ids as the engine sees them. The values are shared with the kernel bitcode through
// ov_kernel_ids.h; all are folded into the compiled program as 64-bit constants.

#include "ov_kernel_ids.h"

#include <QString>

#include <cstdint>

using KernelPropertyId = int32_t;
using KernelPropertyValue = uint64_t;

namespace KernelProps {

// True for the ids whose value is an address (11, 21 to 23, 27 to 29, 32): folding one of them into
// an integer narrower than 64 bits would cut the pointer.
bool carriesAddress(KernelPropertyId id);

// The four characters of a four-character code ("tran" for 0x7472616E).
QString fourCharacters(uint32_t code);

// The name a developer sees for an id: "OVOutputBufferWidthProp" for 1 and so on for 0 to 14,
// "Unknown (<id> - <four characters>)" for any other id.
QString displayName(KernelPropertyId id);

} // namespace KernelProps
