/*
 * Builds and drives kernel runners for the engine tests. compileRunner joins a main module with
 * test kernels, sets the properties and compiles, after which runWholeFrame feeds the slices in
 * order. LogCapture collects log lines through the logging sink, and randomBytes supplies
 * repeatable input.
 */
#include "EngineTestSupport.h"

#include "engine/KernelLocator.h"
#include "foundation/KTLogging.h"

namespace enginetest {

QString testKernelPath(const QString& name)
{
    return QStringLiteral(ORVANE_TEST_KERNEL_DIR "/") + name + ".bc";
}

QString productKernelPath(const QString& name)
{
    return KernelLocator::pathForKernel(name);
}

void setFrameProperties(KernelRunner& runner, const FrameGeometry& frame)
{
    runner.SetProperty(OVInputWidthProp, uint64_t(frame.width));
    runner.SetProperty(OVInputHeightProp, uint64_t(frame.height));
    runner.SetProperty(OVInputRowBytesProp, frame.rowBytes);
    // The range is the number of codes: 256 for 8 bits, 1024 for 10.
    runner.SetProperty(OVInputValueRangeProp, uint64_t(1) << frame.bits);
    runner.SetProperty(OVInputColorSpaceProp, frame.colorSpace == 1 ? 1 : 2);
    runner.SetProperty(OVSliceCountProp, uint64_t(frame.slices));
}

std::unique_ptr<KernelRunner> compileRunner(const QString& mainModulePath, const std::vector<KernelSpec>& kernels,
                                            const FrameGeometry& frame,
                                            const std::map<KernelPropertyId, KernelPropertyValue>& extra)
{
    auto runner = std::make_unique<KernelRunner>(mainModulePath);
    for (const KernelSpec& spec : kernels) {
        auto kernel = std::make_unique<ImageKernel>(testKernelPath(spec.kernel), spec.uniqueName);
        // Only the address is handed over, so the caller's buffer must outlive every run.
        kernel->SetProperty(OVOutputBufferAddressProp, reinterpret_cast<uintptr_t>(spec.output));
        for (const auto& [id, value] : spec.properties)
            kernel->SetProperty(id, value);
        runner->AddKernel(std::move(kernel));
    }
    setFrameProperties(*runner, frame);
    for (const auto& [id, value] : extra)
        runner->SetProperty(id, value);
    // A failed step skips the later ones, yet the runner is still returned, so callers must check
    // isCompiled.
    if (runner->Prepare() && runner->Optimize(3, false, true, false))
        runner->Compile();
    return runner;
}

void runWholeFrame(KernelRunner& runner, const uint8_t* frame, int slices)
{
    runner.Start();
    for (int slice = 0; slice < slices; ++slice)
        runner.Run(frame, slice);
    runner.Finish();
}

LogCapture::LogCapture()
{
    KTLogging::setSink([this](int, const QString& line) {
        std::lock_guard lock(mMutex);
        mLines << line;
    });
}

LogCapture::~LogCapture()
{
    // Drops the sink, which holds this object's address, before the members go away.
    KTLogging::setSink({});
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(mMutex);
    return mLines;
}

bool LogCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

// Counts matching lines, not occurrences: a line holding the text twice adds one.
int LogCapture::count(const QString& text) const
{
    std::lock_guard lock(mMutex);
    int n = 0;
    for (const QString& line : mLines)
        n += line.contains(text) ? 1 : 0;
    return n;
}

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    // Seed 0 starts from 1, because a state of 0 would stay 0 through the shifts.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = uint8_t(state >> 24);
    }
    return bytes;
}

} // namespace enginetest
