#include "scopes/WaveformKernelSet.h"

#include "engine/KernelLocator.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "palettes/OVPaletteTrace.h"
#include "scopes/ScopeKernelOutput.h"

#include <QFileInfo>

#include <algorithm>

namespace SKO = ScopeKernelOutput;

namespace {

const char* const kTraceKernels[] = {"WaveformWeighted", "WaveformChromaWeighted", "WaveformFlatWeighted",
                                     "WaveformColor", "WaveformMono"};
const char* const kEnvelopeKernels[] = {"WaveformMinEnvelope",       "WaveformMaxEnvelope",
                                        "WaveformChromaMinEnvelope", "WaveformChromaMaxEnvelope",
                                        "WaveformFlatMinEnvelope",   "WaveformFlatMaxEnvelope"};

WaveformKernelSet::Settings sanitized(WaveformKernelSet::Settings s)
{
    s.sampling = std::max<uint32_t>(s.sampling, 1);
    if (s.mode != WaveformKernelSet::Weighted)
        s.filter = WaveformKernelSet::Luma; // only Weighted mode filters
    if (s.filter < WaveformKernelSet::Luma || s.filter > WaveformKernelSet::Flat)
        s.filter = WaveformKernelSet::Luma;
    return s;
}

void resetEnvelopes(WaveformKernelSet::Envelopes& e, uint32_t columns)
{
    e.instantMin.assign(columns, OVPaletteTrace::kMinEnvelopeReset);
    e.peakMin.assign(columns, OVPaletteTrace::kMinEnvelopeReset);
    e.instantMax.assign(columns, 0);
    e.peakMax.assign(columns, 0);
    e.valid = false;
}

// A kernel whose bitcode is missing would fail the engine's whole compile and stop every other
// scope on the source: it is left out instead.
bool kernelAvailable(const QString& name)
{
    if (QFileInfo::exists(KernelLocator::pathForKernel(name)))
        return true;
    KTLOG(8, "waveform: no kernel \"%s\"; that trace stays empty", qUtf8Printable(name));
    return false;
}

} // namespace

WaveformKernelSet::WaveformKernelSet(TraceSink* sink) : sink_(sink) {}

WaveformKernelSet::~WaveformKernelSet()
{
    close();
}

void WaveformKernelSet::setSettings(Settings settings)
{
    std::lock_guard lock(settingsLock_);
    wanted_ = sanitized(settings);
}

WaveformKernelSet::Settings WaveformKernelSet::settings() const
{
    std::lock_guard lock(settingsLock_);
    return wanted_;
}

void WaveformKernelSet::resetPeaks()
{
    peaksResetWanted_ = true;
}

QString WaveformKernelSet::traceKernelName(Settings s)
{
    s = sanitized(s);
    switch (s.mode) {
    case Weighted: return kTraceKernels[s.filter];
    case Color: return kTraceKernels[3];
    case Mono: return kTraceKernels[4];
    default: return {};
    }
}

QString WaveformKernelSet::minEnvelopeKernelName(int32_t filter)
{
    return kEnvelopeKernels[2 * std::clamp<int32_t>(filter, Luma, Flat)];
}

QString WaveformKernelSet::maxEnvelopeKernelName(int32_t filter)
{
    return kEnvelopeKernels[2 * std::clamp<int32_t>(filter, Luma, Flat) + 1];
}

uint32_t WaveformKernelSet::traceRowLength(Settings s, uint32_t levels)
{
    s = sanitized(s);
    return (s.mode == Color || (s.mode == Weighted && s.filter == Flat)) ? 2 * levels : levels;
}

void WaveformKernelSet::newSourceFormat(const KTProcessingEngine::Ptr& engine, const KTMFVideoDescription& metaData)
{
    std::lock_guard lock(rebuildLock_);
    const Settings wanted = settings();
    const uint32_t width = uint32_t(std::max(metaData.width(), 0));
    const uint32_t levels = OVPaletteTrace::optimumPaletteBitDepthForMetaData(metaData);
    const uint32_t slices = engine ? std::max<uint32_t>(engine->concurrentThreadCount(), 1) : 1;
    if (engine != engine_) {
        leaveEngine();
        engine_ = engine;
        hasBuilt_ = false;
    }
    if (!engine_)
        return;
    const bool onlySamplingChanged = hasBuilt_ && wanted.sampling != built_.sampling &&
                                     Settings{wanted.mode, wanted.filter, built_.sampling, wanted.envelopes} == built_;
    if (onlySamplingChanged && width == width_ && levels == levels_ && slices <= slices_) {
        // Folded into the compiled kernels: a recompile is enough.
        std::lock_guard outputs(outputsLock_);
        for (const auto& o : {trace_, minimum_, maximum_})
            if (o)
                o->setProperty(OVOutputBufferSubsamplingProp, wanted.sampling);
        built_.sampling = wanted.sampling;
        engine_->triggerRecompile();
        return;
    }
    // A change of the frame height alone keeps everything; more slices than the scratch holds do not.
    if (hasBuilt_ && wanted == built_ && width == width_ && levels == levels_ && slices <= slices_)
        return;
    rebuild(metaData, wanted, slices);
}

void WaveformKernelSet::rebuild(const KTMFVideoDescription& metaData, const Settings& wanted, uint32_t slices)
{
    // Waits for a frame in flight; afterwards the worker does not call this set until the new
    // outputs are registered, below, after the arrays are ready.
    engine_->deleteKernelsWithDelegate(this);
    width_ = uint32_t(std::max(metaData.width(), 0));
    levels_ = OVPaletteTrace::optimumPaletteBitDepthForMetaData(metaData);
    slices_ = slices;
    built_ = wanted;
    hasBuilt_ = true;
    ++rebuilds_;

    const uint32_t rowLength = traceRowLength(wanted, levels_);
    const bool colour = wanted.mode == Color;
    SKO::Shape trace{rowLength, width_,
                     colour ? KTProcessingEngineOutput::FormatColour32 : KTProcessingEngineOutput::FormatBytes,
                     levels_, wanted.sampling, slices, true};
    SKO::Shape envelope{width_, 1, KTProcessingEngineOutput::FormatUnsigned32, levels_, wanted.sampling, slices, false};
    const QString traceKernel = traceKernelName(wanted);
    auto newTrace = traceKernel.isEmpty() ? nullptr : SKO::make(trace, this);
    auto newMin = wanted.envelopes ? SKO::make(envelope, this) : nullptr;
    auto newMax = wanted.envelopes ? SKO::make(envelope, this) : nullptr;

    resetEnvelopes(working_, width_);
    working_.levels = wanted.mode == Weighted && wanted.filter == Flat ? 2 * levels_ : levels_;
    {
        std::lock_guard lock(publishLock_);
        published_ = working_; // allocates here, at the rebuild, never per frame
    }
    {
        std::lock_guard lock(outputsLock_);
        trace_ = newTrace;
        minimum_ = newMin;
        maximum_ = newMax;
    }
    if (newTrace && kernelAvailable(traceKernel))
        engine_->addKernelNamed(traceKernel, newTrace);
    if (newMin && newMax && kernelAvailable(minEnvelopeKernelName(wanted.filter)) &&
        kernelAvailable(maxEnvelopeKernelName(wanted.filter))) {
        engine_->addKernelNamed(minEnvelopeKernelName(wanted.filter), newMin);
        engine_->addKernelNamed(maxEnvelopeKernelName(wanted.filter), newMax);
    }
}

void WaveformKernelSet::leaveEngine()
{
    if (engine_)
        engine_->deleteKernelsWithDelegate(this);
    std::lock_guard lock(outputsLock_);
    trace_.reset();
    minimum_.reset();
    maximum_.reset();
}

void WaveformKernelSet::close()
{
    std::lock_guard lock(rebuildLock_);
    leaveEngine();
    engine_.reset();
    hasBuilt_ = false;
}

void WaveformKernelSet::preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                         const KTMFVideoDescription&)
{
    if (&output != minimum_.get() && &output != maximum_.get())
        return;
    // Bound by the buffer as well as by the width, whatever the output claims.
    const uint32_t n = std::min(output.width(), ptrLength / 4);
    auto* words = reinterpret_cast<uint32_t*>(ptr);
    std::fill(words, words + n, &output == minimum_.get() ? OVPaletteTrace::kMinEnvelopeReset : 0u);
}

void WaveformKernelSet::postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                          const KTMFVideoDescription&)
{
    if (&output == trace_.get()) {
        const uint32_t rowBytes = output.width() * output.bytesPerElement();
        if (sink_ && rowBytes && uint64_t(rowBytes) * output.height() <= ptrLength)
            sink_->traceReady(ptr, rowBytes, output.height());
        return;
    }
    const bool isMin = &output == minimum_.get();
    if (!isMin && &output != maximum_.get())
        return;
    if (peaksResetWanted_.exchange(false))
        resetEnvelopes(working_, uint32_t(working_.instantMin.size()));
    const size_t n = std::min<size_t>({output.width(), ptrLength / 4, working_.instantMin.size()});
    const auto* values = reinterpret_cast<const uint32_t*>(ptr);
    if (isMin)
        OVPaletteTrace::processMinEnvelopesFromKernelOutput(values, n, working_.instantMin.data(), working_.peakMin.data());
    else
        OVPaletteTrace::processMaxEnvelopesFromKernelOutput(values, n, working_.instantMax.data(), working_.peakMax.data());
    working_.valid = true;
    std::lock_guard lock(publishLock_);
    std::copy(working_.instantMin.begin(), working_.instantMin.end(), published_.instantMin.begin());
    std::copy(working_.instantMax.begin(), working_.instantMax.end(), published_.instantMax.begin());
    std::copy(working_.peakMin.begin(), working_.peakMin.end(), published_.peakMin.begin());
    std::copy(working_.peakMax.begin(), working_.peakMax.end(), published_.peakMax.begin());
    published_.valid = true;
}

void WaveformKernelSet::copyEnvelopes(Envelopes& out) const
{
    std::lock_guard lock(publishLock_);
    out.levels = published_.levels;
    out.valid = published_.valid;
    out.instantMin.assign(published_.instantMin.begin(), published_.instantMin.end());
    out.instantMax.assign(published_.instantMax.begin(), published_.instantMax.end());
    out.peakMin.assign(published_.peakMin.begin(), published_.peakMin.end());
    out.peakMax.assign(published_.peakMax.begin(), published_.peakMax.end());
}

std::shared_ptr<KTProcessingEngineOutput> WaveformKernelSet::traceOutput() const
{
    std::lock_guard lock(outputsLock_);
    return trace_;
}
