#include "scopes/ScopeKernelOutput.h"

#include "engine/KernelLocator.h"
#include "foundation/KTLogging.h"

#include <QFileInfo>

namespace ScopeKernelOutput {

namespace {

uint64_t elementBytes(int32_t format)
{
    return format == KTProcessingEngineOutput::FormatBytes ? 1 : 4;
}

uint64_t visible64(const Shape& shape)
{
    return uint64_t(shape.width) * shape.height * elementBytes(shape.format);
}

} // namespace

uint32_t visibleBytes(const Shape& shape)
{
    const uint64_t n = visible64(shape);
    return n > UINT32_MAX ? 0 : uint32_t(n);
}

std::shared_ptr<KTProcessingEngineOutput> make(const Shape& shape, KTProcessingEngineOutputDelegate* owner)
{
    const uint64_t area = shape.scratchAreaBytes ? shape.scratchAreaBytes : visible64(shape);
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
    if (shape.transposed) {
        const KernelPropertyValue transform[6] = {0, 1, 1, 0, 0, 0};
        for (int i = 0; i < 6; ++i)
            output->setProperty(OVOutputBufferTrasformAProp + i, transform[i]);
    }
    output->generateInternalBuffersOfSize(uint32_t(total));
    return output;
}

bool kernelAvailable(const QString& name, const char* scope)
{
    if (QFileInfo::exists(KernelLocator::pathForKernel(name)))
        return true;
    KTLOG(8, "%s: no kernel \"%s\"; that trace stays empty", scope, qUtf8Printable(name));
    return false;
}

} // namespace ScopeKernelOutput
