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
#include <vector>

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

// The padding behind each row of a byte trace counted per column (below). Sixteen bytes move a level
// of the next column four cache lines and a quarter on, so the columns of a band spread over every
// set of the level-1 cache, and only columns 256 apart share an address modulo 4 KiB; 64 did as well
// at 10 bits and cost a quarter more memory at 8.
constexpr uint32_t kTraceRowPadding = 16;

// Bytes from one row of such a trace to the next, for rows of `elementBytes`.
constexpr uint32_t traceRowBytes(uint32_t elementBytes)
{
    return elementBytes + kTraceRowPadding;
}

// Bytes from one row of the visible result to the next (kernel property 4 when it differs from the
// row's elements). A byte trace counted per column (kPerColumn, transposed) has rows of its levels
// plus kTraceRowPadding. With rows of a power of two bytes, one level of every column of a band fell
// in one or two sets of the core's level-1 cache, and every fourth column (at 10 bits) on the same
// address modulo 4 KiB, which the core takes for a store to the same place. A smooth picture, whose
// neighbouring columns count the same levels, then evicted its own counts and stalled each count
// behind another column's: UHD 'v210' through waveform, vectorscope, parade and histogram on two
// slices took 34.5 ms on FFmpeg's mandelbrot against 14 ms on noise, and takes 16 ms padded. Noise,
// which spreads its counts anyway, takes about 1.07 times as long padded.
uint32_t rowBytes(const Shape& shape);

// Bytes of the visible result, padding included (what the owner reads, uploads and pre-fills).
uint32_t visibleBytes(const Shape& shape);

// The row stride of an output's visible result: property 4 when its owner set it, else its elements'.
uint32_t rowBytesOf(const KTProcessingEngineOutput& output);

// `rows` rows of `usedBytes` each, `rowBytes` apart from `data`, copied without the padding between.
std::vector<uint8_t> unpaddedRows(const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes, uint32_t rows);

// A copy of an output's visible result without the rows' padding: height rows of width elements.
std::vector<uint8_t> visibleCopy(const KTProcessingEngineOutput& output);

// A new output of that shape, owned by `owner`, with a zeroed buffer of visible + scratch bytes.
// Nothing when the buffer would not fit 32 bits.
std::shared_ptr<KTProcessingEngineOutput> make(const Shape& shape, KTProcessingEngineOutputDelegate* owner);

// Whether a kernel's bitcode is there. A missing one would fail the engine's whole compile and stop
// every other scope of the source, so an owner leaves it out (this logs it, naming `scope`).
bool kernelAvailable(const QString& name, const char* scope);

} // namespace ScopeKernelOutput
