/*
 * Runs one histogram kernel per channel on the processing engine and keeps the latest totals for
 * drawing. newSourceFormat compares the recorded settings, bit depth and thread count with what
 * was built, then rebuilds the outputs, asks for a recompile or leaves the engine alone. Around
 * each frame preProcessOutput clears a channel's buffer and postProcessOutput adds its slices into
 * published_, which copySnapshot hands out. Where locks nest, rebuildLock_ is the outer one and
 * the settings, outputs and publish locks are held briefly inside it.
 */
#include "scopes/HistogramKernelSet.h"

#include "foundation/KTMFVideoDescription.h"
#include "palettes/OVPaletteTrace.h"
#include "scopes/ScopeKernelOutput.h"

#include <algorithm>
#include <cmath>

namespace SKO = ScopeKernelOutput;

namespace {

// The shifts put 't' in the highest byte, giving 0x7472616E; a multi-character literal would leave
// the value to the implementation.
constexpr KernelPropertyId kTransformProp = ('t' << 24) | ('r' << 16) | ('a' << 8) | 'n';

} // namespace

HistogramKernelSet::HistogramKernelSet(std::vector<QString> kernels, bool doubleBins)
    : kernels_(std::move(kernels)), doubleBins_(doubleBins)
{
}

HistogramKernelSet::~HistogramKernelSet()
{
    close();
}

std::vector<QString> HistogramKernelSet::rgbKernels()
{
    return {"RGBHistogramRPass", "RGBHistogramGPass", "RGBHistogramBPass"};
}

void HistogramKernelSet::setSettings(Settings settings)
{
    settings.sampling = std::max<uint32_t>(settings.sampling, 1);
    settings.scaling = settings.scaling == Logarithmic ? Logarithmic : Linear;
    std::lock_guard lock(settingsLock_);
    wanted_ = settings;
}

HistogramKernelSet::Settings HistogramKernelSet::settings() const
{
    std::lock_guard lock(settingsLock_);
    return wanted_;
}

// The cast drops the fraction: 50 gives 169 from about 169.897. Zero is caught first because its
// logarithm is minus infinity, which has no uint32_t value.
uint32_t HistogramKernelSet::logValue(uint64_t count)
{
    return count == 0 ? 0 : uint32_t(std::log10(float(count)) * 100.0f);
}

void HistogramKernelSet::newSourceFormat(const KTProcessingEngine::Ptr& engine, const KTMFVideoDescription& metaData)
{
    std::lock_guard lock(rebuildLock_);
    const Settings wanted = settings();
    const uint32_t levels = OVPaletteTrace::optimumPaletteBitDepthForMetaData(metaData);
    const uint32_t slices = engine ? std::max<uint32_t>(engine->concurrentThreadCount(), 1) : 1;
    // The kernels belong to the engine they were added to, so they are removed from it before the
    // pointer is replaced. With a null engine nothing is built until a later call supplies one.
    if (engine != engine_) {
        leaveEngine();
        engine_ = engine;
        hasBuilt_ = false;
    }
    if (!engine_)
        return;
    // Fewer slices keep the buffers, since they still fit: one made for 8 slices serves 4, but 9
    // need a rebuild.
    if (!hasBuilt_ || levels != levels_ || slices > slices_) {
        rebuild(wanted, metaData, levels, slices);
        return;
    }
    // The scale is not compared here, because postProcessOutput reads it afresh from settings() at
    // each sum.
    if (wanted.sampling != built_.sampling || wanted.transform != built_.transform) {
        std::lock_guard outputs(outputsLock_);
        for (const auto& o : outputs_) {
            o->setProperty(OVOutputBufferSubsamplingProp, wanted.sampling);
            o->setProperty(kTransformProp, wanted.transform);
        }
        engine_->triggerRecompile();
    }
    built_ = wanted; // the scale needs nothing of the engine
}

// Runs with rebuildLock_ held and engine_ set. The old kernels are deleted before bins_ changes,
// because postProcessOutput divides their buffers by it.
void HistogramKernelSet::rebuild(const Settings& wanted, const KTMFVideoDescription& metaData, uint32_t levels,
                                 uint32_t slices)
{
    engine_->deleteKernelsWithDelegate(this);
    levels_ = levels;
    slices_ = slices;
    bins_ = doubleBins_ ? 2 * levels : levels;
    built_ = wanted;
    hasBuilt_ = true;
    ++rebuilds_;
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> outputs;
    for (size_t c = 0; c < kernels_.size(); ++c) {
        auto o = std::make_shared<KTProcessingEngineOutput>();
        o->setDelegate(this);
        // One row holds the partial histograms end to end: 8 slices of 2048 bins make a width of
        // 16384 and, at 4 bytes a count, 65536 bytes.
        o->setWidth(slices * bins_);
        o->setHeight(1);
        o->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
        o->setProperty(OVOutputBufferBitDepthPerPixelProp, levels);
        o->setProperty(OVOutputBufferSubsamplingProp, wanted.sampling);
        o->setProperty(SKO::ScratchSlicesProp, slices);
        o->setProperty(kTransformProp, wanted.transform);
        o->generateInternalBuffersOfSize(slices * bins_ * 4);
        outputs.push_back(o);
    }
    {
        std::lock_guard lock(publishLock_);
        // The new length has to be in place before the first sum, as postProcessOutput drops a
        // result whose channel does not hold bins_ values. Until then drawing gets zeros.
        published_.channels.assign(kernels_.size(), std::vector<uint32_t>(bins_, 0));
        published_.bins = bins_;
        published_.levels = levels;
        published_.numberOfPixels = int64_t(std::max(metaData.width(), 0)) * std::max(metaData.height(), 0);
        published_.scaling = wanted.scaling;
    }
    {
        // outputs_ is filled before the kernels are added: channelOf looks outputs up there, and
        // an unknown one is neither cleared nor summed.
        std::lock_guard lock(outputsLock_);
        outputs_ = outputs;
    }
    for (size_t c = 0; c < kernels_.size(); ++c)
        if (SKO::kernelAvailable(kernels_[c], "histogram"))
            engine_->addKernelNamed(kernels_[c], outputs[c]);
}

void HistogramKernelSet::leaveEngine()
{
    if (engine_)
        engine_->deleteKernelsWithDelegate(this);
    std::lock_guard lock(outputsLock_);
    outputs_.clear();
}

// The published values outlive the kernels. With hasBuilt_ cleared, the next newSourceFormat that
// has an engine rebuilds everything.
void HistogramKernelSet::close()
{
    std::lock_guard lock(rebuildLock_);
    leaveEngine();
    engine_.reset();
    hasBuilt_ = false;
}

int HistogramKernelSet::channelOf(const KTProcessingEngineOutput& output) const
{
    for (size_t c = 0; c < outputs_.size(); ++c)
        if (outputs_[c].get() == &output)
            return int(c);
    return -1;
}

void HistogramKernelSet::preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                          const KTMFVideoDescription&)
{
    if (channelOf(output) >= 0)
        std::fill(ptr, ptr + ptrLength, 0); // every area the buffer holds, and no more
}

void HistogramKernelSet::postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                           const KTMFVideoDescription&)
{
    const int channel = channelOf(output);
    if (channel < 0 || bins_ == 0)
        return;
    // The buffer's own length decides how many areas are summed: with 256 bins, 4096 bytes hold 4,
    // and bin i of area k sits at k * 256 + i.
    const uint32_t areas = ptrLength / 4 / bins_;
    const auto* partial = reinterpret_cast<const uint32_t*>(ptr);
    const int32_t scaling = settings().scaling;
    std::lock_guard lock(publishLock_);
    auto& values = published_.channels[size_t(channel)];
    if (values.size() != bins_)
        return;
    for (uint32_t i = 0; i < bins_; ++i) {
        // The sum is 64 bits wide so that adding slices does not wrap; the linear scale then caps
        // it at UINT32_MAX.
        uint64_t c = 0;
        for (uint32_t k = 0; k < areas; ++k)
            c += partial[size_t(k) * bins_ + i];
        values[i] = scaling == Logarithmic ? logValue(c) : uint32_t(std::min<uint64_t>(c, UINT32_MAX));
    }
    published_.scaling = scaling;
}

void HistogramKernelSet::copySnapshot(Snapshot& out) const
{
    std::lock_guard lock(publishLock_);
    out.bins = published_.bins;
    out.levels = published_.levels;
    out.numberOfPixels = published_.numberOfPixels;
    out.scaling = published_.scaling;
    // resize and assign reuse the storage of the caller's snapshot, so repeated copies of an
    // unchanged size need no new allocation.
    out.channels.resize(published_.channels.size());
    for (size_t c = 0; c < out.channels.size(); ++c)
        out.channels[c].assign(published_.channels[c].begin(), published_.channels[c].end());
}

std::shared_ptr<KTProcessingEngineOutput> HistogramKernelSet::output(size_t channel) const
{
    std::lock_guard lock(outputsLock_);
    return channel < outputs_.size() ? outputs_[channel] : nullptr;
}
