#pragma once
// Making the outputs of the scope kernels. A scope kernel of planes, histograms or Color cells
// counts into per-slice scratch kept behind its visible result in the output's own buffer
// (resources/kernels/SCOPE_KERNELS.md), so the buffer is sized for the visible result plus one
// scratch area per slice, and the output carries the area count the kernel may use. Traces and
// envelopes (one part per source column) count straight into their visible result, each slice in
// its own columns: their buffers hold the visible result alone (Shape::slices = kPerColumn).

#include "engine/KTProcessingEngineOutput.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace ScopeKernelOutput {

// The kernel property 'slcs': how many slice areas the buffer holds.
constexpr KernelPropertyId ScratchSlicesProp = ('s' << 24) | ('l' << 16) | ('c' << 8) | 's';

// Shape::slices of an output counted per source column: no scratch areas behind the visible result.
constexpr uint32_t kPerColumn = 0;

struct Shape {
    uint32_t width = 0;  // elements per row
    uint32_t height = 0; // rows
    int32_t format = KTProcessingEngineOutput::FormatBytes;
    uint32_t levels = 256;   // B, property 13
    uint32_t sampling = 1;   // S, property 12
    uint32_t slices = 1;     // scratch areas, property 'slcs'; kPerColumn (0): none
    bool transposed = false; // properties 5..10 = 0, 1, 1, 0, 0, 0 (row = source column)
    uint32_t scratchAreaBytes = 0; // one slice's scratch; 0: the size of the visible result
};

// Bytes of the visible result (what the owner reads, uploads and pre-fills).
uint32_t visibleBytes(const Shape& shape);

// A new output of that shape, owned by `owner`, with a zeroed buffer of visible + scratch bytes.
// Nothing when the buffer would not fit 32 bits.
std::shared_ptr<KTProcessingEngineOutput> make(const Shape& shape, KTProcessingEngineOutputDelegate* owner);

// Whether a kernel's bitcode is there. A missing one would fail the engine's whole compile and stop
// every other scope of the source, so an owner leaves it out (this logs it, naming `scope`).
bool kernelAvailable(const QString& name, const char* scope);

} // namespace ScopeKernelOutput
