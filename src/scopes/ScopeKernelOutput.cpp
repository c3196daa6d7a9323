/*
 * Computes the memory layout of a scope kernel's output, creates outputs with matching properties,
 * and reads their visible rows back without padding. Sizes are calculated in 64 bits and narrowed
 * only after a range check. The stride that make records as a property is the one rowBytesOf later
 * finds, so writer and reader agree on where rows begin.
 */
#include "scopes/ScopeKernelOutput.h"

#include "engine/KernelLocator.h"
#include "foundation/KTLogging.h"

#include <QFileInfo>

#include <algorithm>

namespace ScopeKernelOutput {

namespace {

uint64_t elementBytes(int32_t format)
{
    return format == KTProcessingEngineOutput::FormatBytes ? 1 : 4;
}

uint64_t visible64(const Shape& shape)
{
    return uint64_t(rowBytes(shape)) * shape.height;
}

} // namespace

uint32_t rowBytes(const Shape& shape)
{
    const uint64_t packed = uint64_t(shape.width) * elementBytes(shape.format);
    // All three conditions are needed: other shapes stay packed. A trace of 256 levels gets rows
    // of 256 + 16 = 272 bytes, so 1920 columns take 522240 bytes.
    const bool paddedTrace = shape.slices == kPerColumn && shape.transposed &&
                             shape.format == KTProcessingEngineOutput::FormatBytes;
    const uint64_t n = paddedTrace ? packed + kTraceRowPadding : packed;
    // Zero stands for a size that does not fit 32 bits, here and in visibleBytes.
    return n > UINT32_MAX ? 0 : uint32_t(n);
}

uint32_t visibleBytes(const Shape& shape)
{
    const uint64_t n = visible64(shape);
    return n > UINT32_MAX ? 0 : uint32_t(n);
}

uint32_t rowBytesOf(const KTProcessingEngineOutput& output)
{
    // Held in a local so that find and end refer to the same map.
    const auto properties = output.properties();
    const auto given = properties.find(OVOutputBufferRowBytesProp);
    // A stored stride of 0 counts as not set.
    if (given != properties.end() && given->second)
        return uint32_t(given->second);
    return output.width() * output.bytesPerElement();
}

std::vector<uint8_t> unpaddedRows(const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes, uint32_t rows)
{
    std::vector<uint8_t> copy(size_t(usedBytes) * rows);
    // The source must reach at least to the used bytes of the last row.
    for (uint32_t r = 0; r < rows; ++r)
        std::copy_n(data + size_t(r) * rowBytes, usedBytes, copy.data() + size_t(r) * usedBytes);
    return copy;
}

std::vector<uint8_t> visibleCopy(const KTProcessingEngineOutput& output)
{
    const uint32_t used = output.width() * output.bytesPerElement(), stride = rowBytesOf(output);
    // A stride below the used bytes would make rows overlap, and the buffer must hold every row
    // with its padding. Otherwise the result is empty.
    if (stride < used || uint64_t(stride) * output.height() > output.ptr1Length())
        return {};
    return unpaddedRows(output.ptr1(), used, stride, output.height());
}

std::shared_ptr<KTProcessingEngineOutput> make(const Shape& shape, KTProcessingEngineOutputDelegate* owner)
{
    const uint64_t area = shape.scratchAreaBytes ? shape.scratchAreaBytes : visible64(shape);
    // With 256 elements of 4 bytes in one row and four slices, this is 1024 + 4 x 1024 = 5120
    // bytes. kPerColumn is 0, so the scratch term vanishes.
    const uint64_t total = visible64(shape) + area * shape.slices;
    if (total == 0 || total > UINT32_MAX)
        return nullptr;
    auto output = std::make_shared<KTProcessingEngineOutput>();
    output->setDelegate(owner);
    output->setWidth(shape.width);
    output->setHeight(shape.height);
    output->setFormat(shape.format);
    output->setProperty(OVOutputBufferBitDepthPerPixelProp, shape.levels);
    output->setProperty(OVOutputBufferSubsamplingProp, shape.sampling);
    output->setProperty(ScratchSlicesProp, shape.slices);
    // Set only for padded rows; for packed ones rowBytesOf derives the stride from the width.
    if (rowBytes(shape) != uint64_t(shape.width) * elementBytes(shape.format))
        output->setProperty(OVOutputBufferRowBytesProp, rowBytes(shape));
    if (shape.transposed) {
        // Swaps the two axes, so a source column becomes a row. The loop needs the six property
        // numbers to be consecutive.
        const KernelPropertyValue transform[6] = {0, 1, 1, 0, 0, 0};
        for (int i = 0; i < 6; ++i)
            output->setProperty(OVOutputBufferTrasformAProp + i, transform[i]);
    }
    output->generateInternalBuffersOfSize(uint32_t(total));
    return output;
}

bool kernelAvailable(const QString& name, const char* scope)
{
    // Looks at the file system on each call and remembers nothing, so asking again for a missing
    // kernel logs again.
    if (QFileInfo::exists(KernelLocator::pathForKernel(name)))
        return true;
    KTLOG(8, "%s: no kernel \"%s\"; that trace stays empty", scope, qUtf8Printable(name));
    return false;
}

} // namespace ScopeKernelOutput
