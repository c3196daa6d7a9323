/*
 * Registers a trace kernel and, when wanted, an envelope kernel per band with a processing engine,
 * and passes their results on. setSettings and resetPeaks just record a wish; newSourceFormat
 * compares the settings with what was built and returns, recompiles or rebuilds. The engine then
 * calls preProcessOutput and postProcessOutput with an output, which is matched by pointer to its
 * band: a trace goes to the sink, an envelope is smoothed into working_ and copied to published_
 * for copyEnvelopes. Rebuilding and closing exclude each other through rebuildLock_, while
 * separate locks cover the settings, the outputs and the published envelopes.
 */
#include "scopes/ChromaPlaneKernelSet.h"

#include "foundation/KTMFVideoDescription.h"
#include "palettes/OVPaletteTrace.h"
#include "scopes/ScopeKernelOutput.h"

#include <algorithm>

namespace SKO = ScopeKernelOutput;

namespace {

constexpr KernelPropertyId kLowProp = ('l' << 24) | ('o' << 16) | ('w' << 8) | '_';
constexpr KernelPropertyId kHighProp = ('h' << 24) | ('i' << 16) | ('g' << 8) | 'h';

ChromaPlaneKernelSet::Settings sanitized(ChromaPlaneKernelSet::Settings s)
{
    s.sampling = std::max<uint32_t>(s.sampling, 1);
    return s;
}

void clearEnvelopes(ChromaPlaneKernelSet::Envelopes& e)
{
    for (auto& s : e.instant)
        s.fill(0);
    for (auto& s : e.peak)
        s.fill(0);
    e.valid = false;
}

} // namespace

std::vector<ChromaPlaneKernelSet::Band> ChromaPlaneKernelSet::vectorscopeBands()
{
    return {{"VectorscopeWeighted", "VectorscopeMono", "VectorscopeMaxEnvelope", "VectorscopeColor", false, false}};
}

std::vector<ChromaPlaneKernelSet::Band> ChromaPlaneKernelSet::hmlBands()
{
    std::vector<Band> bands;
    for (const char* band : {"Low", "Mid", "High"}) {
        const QString b = band;
        // The two flags say which limits a band reads: Low gets the low one, High the high one,
        // and Mid lies between and gets both.
        bands.push_back({"HMLBalanceWeighted" + b + "Pass", "HMLBalanceMono" + b + "Pass",
                         "HMLBalanceMaxEnvelope" + b + "Pass", QString(), b != "High", b != "Low"});
    }
    return bands;
}

ChromaPlaneKernelSet::ChromaPlaneKernelSet(std::vector<Band> bands, TraceSink* sink)
    : bands_(std::move(bands)), sink_(sink)
{
    working_.instant.resize(bands_.size());
    working_.peak.resize(bands_.size());
    clearEnvelopes(working_);
    published_ = working_;
}

ChromaPlaneKernelSet::~ChromaPlaneKernelSet()
{
    close();
}

void ChromaPlaneKernelSet::setSettings(Settings settings)
{
    std::lock_guard lock(settingsLock_);
    wanted_ = sanitized(settings);
}

ChromaPlaneKernelSet::Settings ChromaPlaneKernelSet::settings() const
{
    std::lock_guard lock(settingsLock_);
    return wanted_;
}

void ChromaPlaneKernelSet::resetPeaks()
{
    // The flag is picked up by the next envelope output on the worker, so working_ is not touched
    // from the calling thread.
    peaksResetWanted_ = true;
}

void ChromaPlaneKernelSet::newSourceFormat(const KTProcessingEngine::Ptr& engine, const KTMFVideoDescription& metaData)
{
    std::lock_guard lock(rebuildLock_);
    const Settings wanted = settings();
    const uint32_t levels = OVPaletteTrace::optimumPaletteBitDepthForMetaData(metaData);
    const uint32_t slices = engine ? std::max<uint32_t>(engine->concurrentThreadCount(), 1) : 1;
    // Outputs registered with the old engine must leave it first, while engine_ still points
    // there; clearing hasBuilt_ then forces a full rebuild.
    if (engine != engine_) {
        leaveEngine();
        engine_ = engine;
        hasBuilt_ = false;
    }
    if (!engine_)
        return;
    // Fewer slices than the outputs were made for still fit: built for 8, a count of 4 keeps the
    // shape and 12 forces a rebuild.
    const bool shapeKept = hasBuilt_ && wanted.mode == built_.mode && wanted.envelopes == built_.envelopes &&
                           levels == builtLevels_.load() && slices <= slices_;
    if (shapeKept && wanted == built_)
        return;
    if (shapeKept) {
        // Sampling and thresholds are folded into the compiled kernels: a recompile is enough.
        built_ = wanted;
        applyThresholds(wanted);
        engine_->triggerRecompile();
        return;
    }
    rebuild(wanted, levels, slices);
}

// Clamps each threshold to the last bin, so at 256 levels a code of 300 becomes 255. traces_ and
// envelopes_ must already hold one entry per band, as rebuild leaves them; an entry is null where
// a band has no such output.
void ChromaPlaneKernelSet::applyThresholds(const Settings& s)
{
    const uint32_t top = std::max<uint32_t>(builtLevels_.load(), 1) - 1;
    std::lock_guard lock(outputsLock_);
    for (size_t b = 0; b < bands_.size(); ++b)
        for (const auto& o : {traces_[b], envelopes_[b]}) {
            if (!o)
                continue;
            o->setProperty(OVOutputBufferSubsamplingProp, s.sampling);
            if (bands_[b].low)
                o->setProperty(kLowProp, std::min(s.low, top));
            if (bands_[b].high)
                o->setProperty(kHighProp, std::min(s.high, top));
        }
}

void ChromaPlaneKernelSet::rebuild(const Settings& wanted, uint32_t levels, uint32_t slices)
{
    // The kernels leave the engine before any state changes, since the worker reads traces_,
    // envelopes_ and working_ without a lock.
    engine_->deleteKernelsWithDelegate(this);
    builtLevels_ = levels;
    slices_ = slices;
    built_ = wanted;
    hasBuilt_ = true;
    ++rebuilds_;

    const SKO::Shape plane{levels, levels, KTProcessingEngineOutput::FormatBytes, levels, wanted.sampling, slices, false};
    // Color cells: one '2vuy' pair each, counted per slice in 64-bit words (VectorscopeColor.c).
    const SKO::Shape cells{levels, levels, KTProcessingEngineOutput::FormatColour32, levels, wanted.sampling, slices,
                           false, 8 * levels * levels};
    const SKO::Shape sectors{36,     1,      KTProcessingEngineOutput::FormatUnsigned32,
                             levels, wanted.sampling, slices, false, levels * levels};
    std::vector<std::shared_ptr<KTProcessingEngineOutput>> traces(bands_.size()), envelopes(bands_.size());
    for (size_t b = 0; b < bands_.size(); ++b) {
        // An empty kernel name, as for an unknown mode or for Color in the HML bands, leaves this
        // band's trace null, and the later loops skip it.
        if (!traceKernelName(b, wanted.mode).isEmpty())
            traces[b] = SKO::make(wanted.mode == Color ? cells : plane, this);
        if (wanted.envelopes)
            envelopes[b] = SKO::make(sectors, this);
    }
    clearEnvelopes(working_);
    working_.levels = levels;
    {
        // Publishing the cleared copy drops valid, so a drawing thread does not scale old sectors
        // by the new level count.
        std::lock_guard lock(publishLock_);
        published_ = working_;
    }
    {
        std::lock_guard lock(outputsLock_);
        traces_ = traces;
        envelopes_ = envelopes;
    }
    // The properties go in before the kernels are registered, because sampling and thresholds are
    // compiled into them.
    applyThresholds(wanted);
    for (size_t b = 0; b < bands_.size(); ++b) {
        const QString traceKernel = traceKernelName(b, wanted.mode);
        if (traces[b] && SKO::kernelAvailable(traceKernel, "chroma plane"))
            engine_->addKernelNamed(traceKernel, traces[b]);
        if (envelopes[b] && SKO::kernelAvailable(bands_[b].envelope, "chroma plane"))
            engine_->addKernelNamed(bands_[b].envelope, envelopes[b]);
    }
}

void ChromaPlaneKernelSet::leaveEngine()
{
    if (engine_)
        engine_->deleteKernelsWithDelegate(this);
    std::lock_guard lock(outputsLock_);
    traces_.clear();
    envelopes_.clear();
}

void ChromaPlaneKernelSet::close()
{
    std::lock_guard lock(rebuildLock_);
    leaveEngine();
    engine_.reset();
    hasBuilt_ = false;
}

int ChromaPlaneKernelSet::envelopeBandOf(const KTProcessingEngineOutput& output) const
{
    // The worker calls only while the outputs are registered, and a rebuild first takes them out of
    // the engine, so the vectors are stable here.
    for (size_t b = 0; b < envelopes_.size(); ++b)
        if (envelopes_[b].get() == &output)
            return int(b);
    return -1;
}

void ChromaPlaneKernelSet::preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                            const KTMFVideoDescription&)
{
    // Clears the 36 four-byte sectors, 144 bytes, or less if the buffer is shorter, so a frame
    // does not start from values left in it.
    if (envelopeBandOf(output) >= 0)
        std::fill(ptr, ptr + std::min<uint32_t>(ptrLength, 36 * 4), 0);
}

void ChromaPlaneKernelSet::postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                             const KTMFVideoDescription&)
{
    for (size_t b = 0; b < traces_.size(); ++b)
        if (traces_[b].get() == &output) {
            const uint32_t levels = output.width();
            const uint32_t cellBytes = output.format() == KTProcessingEngineOutput::FormatBytes ? 1 : 4;
            // The product is taken in 64 bits, and a plane larger than the buffer is dropped: 1024
            // levels of 4-byte cells need 4194304 bytes.
            if (sink_ && levels && uint64_t(levels) * levels * cellBytes <= ptrLength)
                sink_->traceReady(b, ptr, levels, cellBytes);
            return;
        }
    const int band = envelopeBandOf(output);
    if (band < 0 || ptrLength < 36 * 4)
        return;
    // exchange consumes the request, so one call to resetPeaks clears all bands once; bands not
    // yet processed then read as zero until their own output arrives.
    if (peaksResetWanted_.exchange(false))
        clearEnvelopes(working_);
    OVPaletteTrace::processMaxEnvelopesFromKernelOutput(reinterpret_cast<const uint32_t*>(ptr), 36,
                                                        working_.instant[size_t(band)].data(),
                                                        working_.peak[size_t(band)].data());
    working_.valid = true;
    std::lock_guard lock(publishLock_);
    published_.instant = working_.instant; // same sizes: copies in place, no allocation
    published_.peak = working_.peak;
    published_.valid = true;
}

void ChromaPlaneKernelSet::copyEnvelopes(Envelopes& out) const
{
    std::lock_guard lock(publishLock_);
    out.levels = published_.levels;
    out.valid = published_.valid;
    // assign reuses the caller's storage, so an Envelopes kept between frames stops allocating
    // once it has grown.
    out.instant.assign(published_.instant.begin(), published_.instant.end());
    out.peak.assign(published_.peak.begin(), published_.peak.end());
}

QString ChromaPlaneKernelSet::traceKernelName(size_t band, int32_t mode) const
{
    if (band >= bands_.size())
        return {};
    switch (mode) {
    case Weighted: return bands_[band].weighted;
    case Mono: return bands_[band].mono;
    case Color: return bands_[band].color;
    default: return {};
    }
}

// Returns a shared pointer taken under the lock, so the output outlives a rebuild that replaces
// the vector meanwhile.
std::shared_ptr<KTProcessingEngineOutput> ChromaPlaneKernelSet::traceOutput(size_t band) const
{
    std::lock_guard lock(outputsLock_);
    return band < traces_.size() ? traces_[band] : nullptr;
}

std::shared_ptr<KTProcessingEngineOutput> ChromaPlaneKernelSet::envelopeOutput(size_t band) const
{
    std::lock_guard lock(outputsLock_);
    return band < envelopes_.size() ? envelopes_[band] : nullptr;
}
