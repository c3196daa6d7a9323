/*
 * Keeps a group of engine outputs matched to the plan its owner passes in before each frame.
 * newSourceFormat() compares that plan with the one last built and either rebuilds every output or
 * sets properties on the existing ones and asks for a recompile. While the kernels are registered,
 * preProcessOutput() prepares envelope buffers, and postProcessOutput() passes traces straight to
 * the sink or folds envelopes into working_ and copies them to published_, which copyEnvelopes()
 * reads. rebuildLock_ is taken before outputsLock_ or publishLock_, and those two are not held
 * together.
 */
#include "scopes/ScopeKernelSet.h"

#include "palettes/OVPaletteTrace.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace SKO = ScopeKernelOutput;

namespace {

// Minima start at the same reset value that preProcessOutput() writes into the kernel's buffer,
// maxima at 0. Called with the current size and levels, it empties the values but keeps the shape,
// which is how a peak reset uses it.
void resetEnvelopes(ScopeKernelSet::Envelopes& e, uint32_t columns, uint32_t levels)
{
    e.instantMin.assign(columns, OVPaletteTrace::kMinEnvelopeReset);
    e.peakMin.assign(columns, OVPaletteTrace::kMinEnvelopeReset);
    e.instantMax.assign(columns, 0);
    e.peakMax.assign(columns, 0);
    e.levels = levels;
    e.valid = false;
}

bool sameOutput(const ScopeKernelSet::Output& a, const ScopeKernelSet::Output& b)
{
    // Names are compared as text, so equal names at different addresses match, and a null name
    // counts as an empty one.
    if (std::strcmp(a.kernel ? a.kernel : "", b.kernel ? b.kernel : "") != 0 || a.role != b.role ||
        a.component != b.component || a.width != b.width || a.height != b.height || a.format != b.format ||
        a.transposed != b.transposed || a.perColumn != b.perColumn)
        return false;
    // The ids and flags must agree, but a recompile-only value may differ: 3 against 5 still
    // counts as the same output, and newSourceFormat() then handles it without a rebuild.
    for (int i = 0; i < 2; ++i)
        if (a.propertyId[i] != b.propertyId[i] || a.recompileOnly[i] != b.recompileOnly[i] ||
            (!a.recompileOnly[i] && a.propertyValue[i] != b.propertyValue[i]))
            return false;
    return true;
}

// Kernels whose results are the same from the same settings: the waveform's luma trace and
// envelopes and the YCbCr parade's luma ones. Their outputs carry a key of the class, levels and
// sampling, so that an engine running both computes them once (the engine pairs only outputs of the
// same shape). They count per column into buffers without slice areas, so the key leaves the slice
// count out: two owners that last rebuilt at different slice counts still compute the same result.
// 0: a kernel of no class, or one with a property of its own.
uint64_t sameResultKey(const ScopeKernelSet::Output& o, uint32_t levels, uint32_t sampling)
{
    static const char* const kClasses[][2] = {{"WaveformWeighted", "YCbCrParadeWeightedYpass"},
                                              {"WaveformMono", "YCbCrParadeMonoYpass"},
                                              {"WaveformMinEnvelope", "YCbCrParadeMinEnvelopeYpass"},
                                              {"WaveformMaxEnvelope", "YCbCrParadeMaxEnvelopeYpass"}};
    // Levels must fit in 16 bits, because the key holds them in bits 8 to 23; a larger count gives
    // no key.
    if (!o.kernel || o.propertyId[0] || o.propertyId[1] || levels > 0xffff)
        return 0;
    // The class number starts at 1, so a real key is never 0. The first class with 256 levels and
    // sampling 2 gives 1 | 0x10000 | 0x200000000 = 0x200010001.
    for (uint64_t c = 0; c < std::size(kClasses); ++c)
        for (const char* name : kClasses[c])
            if (std::strcmp(o.kernel, name) == 0)
                return (c + 1) | uint64_t(levels) << 8 | uint64_t(sampling) << 32;
    return 0;
}

// The shape of one output of `plan`: per-column outputs get no slice areas.
SKO::Shape shapeOf(const ScopeKernelSet::Output& o, const ScopeKernelSet::Plan& plan, uint32_t slices)
{
    return {o.width, o.height, o.format, plan.levels, plan.sampling, o.perColumn ? SKO::kPerColumn : slices, o.transposed};
}

} // namespace

// At least one component is kept, so component 0 has an envelope entry even when the caller asks
// for 0 or fewer.
ScopeKernelSet::ScopeKernelSet(Sink* sink, int32_t components)
    : sink_(sink), components_(std::max(components, 1)), working_(size_t(components_)), published_(size_t(components_))
{
}

// The engine calls back through this object, so the kernels have to be out before the members are
// destroyed.
ScopeKernelSet::~ScopeKernelSet()
{
    close();
}

// Sampling is left out on purpose, as newSourceFormat() handles it with a recompile. Columns and
// envelope levels count, because rebuild() sizes and labels the envelope arrays from them.
bool ScopeKernelSet::sameLayout(const Plan& a, const Plan& b)
{
    if (a.count != b.count || a.levels != b.levels || a.columns != b.columns || a.envelopeLevels != b.envelopeLevels)
        return false;
    for (int i = 0; i < a.count; ++i)
        if (!sameOutput(a.outputs[size_t(i)], b.outputs[size_t(i)]))
            return false;
    return true;
}

bool ScopeKernelSet::hasScratch(const Plan& plan)
{
    for (int i = 0; i < plan.count; ++i)
        if (!plan.outputs[size_t(i)].perColumn)
            return true;
    return false;
}

bool ScopeKernelSet::newSourceFormat(const KTProcessingEngine::Ptr& engine, const Plan& wanted)
{
    std::lock_guard lock(rebuildLock_);
    Plan plan = wanted;
    // Raised before any comparison, so that a plan saying 0 and one saying 1 do not look like a
    // change.
    plan.sampling = std::max<uint32_t>(plan.sampling, 1);
    const uint32_t slices = engine ? std::max<uint32_t>(engine->concurrentThreadCount(), 1) : 1;
    // The old engine must be left while engine_ still points to it. Clearing hasBuilt_ then forces
    // a rebuild on the new engine even for an identical plan.
    if (engine != engine_) {
        leaveEngine();
        engine_ = engine;
        hasBuilt_ = false;
    }
    if (!engine_)
        return false;
    // Only growth in slices matters: going from 8 to 4 keeps the buffers, while 4 to 8 rebuilds if
    // some output has slice areas.
    if (!hasBuilt_ || !sameLayout(plan, built_) || (slices > slices_ && hasScratch(plan))) {
        rebuild(plan, slices);
        return true;
    }
    // Same outputs: a new sampling step or a recompile-only property is folded in by a recompile.
    bool changed = plan.sampling != built_.sampling;
    // sameLayout() has matched the counts and property ids by now, so the loop can pair plan
    // entries with built outputs by index and compare values alone. An empty slot still counts
    // towards a change but has nothing to set.
    std::lock_guard outputs(outputsLock_);
    for (int i = 0; i < plan.count; ++i) {
        const Output& o = plan.outputs[size_t(i)];
        const auto& out = outputs_[size_t(i)];
        for (int p = 0; p < 2; ++p)
            if (o.propertyId[p] && o.propertyValue[p] != built_.outputs[size_t(i)].propertyValue[p]) {
                changed = true;
                if (out)
                    out->setProperty(o.propertyId[p], o.propertyValue[p]);
            }
        // The same-result key contains the sampling step, so both are set together; a stale key
        // would pair this output with one counted at another step.
        if (out && plan.sampling != built_.sampling) {
            out->setProperty(OVOutputBufferSubsamplingProp, plan.sampling);
            if (const uint64_t key = sameResultKey(o, plan.levels, plan.sampling))
                out->setProperty(OVSameResultKeyProp, key);
        }
    }
    // Several changed properties end in one recompile. Storing the plan in built_ makes the next
    // frame with the same plan compare equal and trigger nothing.
    if (changed) {
        built_ = plan;
        ++recompiles_;
        engine_->triggerRecompile();
    }
    return false;
}

// The order matters: the kernels come out first, then the plan, envelopes and outputs are
// replaced, and the kernels go back in last. The caller holds rebuildLock_ and has set engine_.
void ScopeKernelSet::rebuild(const Plan& plan, uint32_t slices)
{
    // Waits for a frame in flight; the worker calls this set again only for the outputs added below.
    engine_->deleteKernelsWithDelegate(this);
    built_ = plan;
    hasBuilt_ = true;
    slices_ = slices;
    ++rebuilds_;

    // Built in a local array and copied in under the lock afterwards, so readers on other threads
    // see either the old outputs or the full new array. An output that could not be made leaves
    // its slot null, which keeps the indices in line with the plan.
    std::array<std::shared_ptr<KTProcessingEngineOutput>, kMaxOutputs> made;
    for (int i = 0; i < plan.count; ++i) {
        const Output& o = plan.outputs[size_t(i)];
        made[size_t(i)] = SKO::make(shapeOf(o, plan, slices), this);
        for (int p = 0; p < 2 && made[size_t(i)]; ++p)
            if (o.propertyId[p])
                made[size_t(i)]->setProperty(o.propertyId[p], o.propertyValue[p]);
        if (const uint64_t key = sameResultKey(o, plan.levels, plan.sampling); key && made[size_t(i)])
            made[size_t(i)]->setProperty(OVSameResultKeyProp, key);
    }
    for (auto& e : working_)
        resetEnvelopes(e, plan.columns, plan.envelopeLevels ? plan.envelopeLevels : plan.levels);
    {
        std::lock_guard lock(publishLock_);
        published_ = working_; // allocates at the rebuild, never per frame
    }
    {
        // The worker's copy, changed only while no kernel of this set is registered; readers off
        // the frame thread take the lock.
        std::lock_guard lock(outputsLock_);
        active_ = plan;
        outputs_ = made;
    }
    // Comes last because the worker may look up active_ and outputs_ as soon as a kernel is
    // registered. An entry without an output, a name or an available kernel is skipped and the
    // others still run.
    for (int i = 0; i < plan.count; ++i)
        if (made[size_t(i)] && plan.outputs[size_t(i)].kernel &&
            SKO::kernelAvailable(QString::fromLatin1(plan.outputs[size_t(i)].kernel), "scope"))
            engine_->addKernelNamed(QString::fromLatin1(plan.outputs[size_t(i)].kernel), made[size_t(i)]);
}

// Removes the kernels before dropping the outputs they write to. engine_ stays set, so the caller
// decides whether to replace or clear it.
void ScopeKernelSet::leaveEngine()
{
    if (engine_)
        engine_->deleteKernelsWithDelegate(this);
    std::lock_guard lock(outputsLock_);
    for (auto& o : outputs_)
        o.reset();
}

// Can be called repeatedly, since without an engine there is nothing to remove. A later
// newSourceFormat() with an engine builds everything again.
void ScopeKernelSet::close()
{
    std::lock_guard lock(rebuildLock_);
    leaveEngine();
    engine_.reset();
    hasBuilt_ = false;
}

// Matches by address, so an output that is not in this set gives -1 and both callbacks ignore it.
int ScopeKernelSet::indexOf(const KTProcessingEngineOutput& output) const
{
    // Called on the worker while the outputs are registered, so the array is not being replaced.
    for (int i = 0; i < active_.count; ++i)
        if (outputs_[size_t(i)].get() == &output)
            return i;
    return -1;
}

void ScopeKernelSet::preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                      const KTMFVideoDescription&)
{
    const int i = indexOf(output);
    if (i < 0 || active_.outputs[size_t(i)].role == Role::Trace)
        return;
    // Limited by both the width and the buffer: a width of 1920 with only 4000 bytes fills 1000
    // words.
    const uint32_t n = std::min(output.width(), ptrLength / 4);
    auto* words = reinterpret_cast<uint32_t*>(ptr);
    std::fill(words, words + n,
              active_.outputs[size_t(i)].role == Role::MinEnvelope ? OVPaletteTrace::kMinEnvelopeReset : 0u);
}

void ScopeKernelSet::postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                       const KTMFVideoDescription&)
{
    const int i = indexOf(output);
    if (i < 0)
        return;
    const Output& o = active_.outputs[size_t(i)];
    if (o.role == Role::Trace) {
        const uint32_t usedBytes = output.width() * output.bytesPerElement();
        const uint32_t rowBytes = SKO::rowBytes(shapeOf(o, active_, 1)); // the slice count does not change it
        // The product is taken in 64 bits because 65536 rows of 65536 bytes would wrap to 0 in 32
        // bits and pass the check. A trace that does not fit its buffer is dropped for this frame.
        if (sink_ && usedBytes && rowBytes >= usedBytes && uint64_t(rowBytes) * output.height() <= ptrLength)
            sink_->traceReady(o.component, ptr, usedBytes, rowBytes, output.height());
        return;
    }
    if (o.component < 0 || o.component >= components_)
        return;
    // resetPeaks() only sets a flag; the reset happens here on the worker, so working_ needs no
    // lock. The exchange consumes the request once, which is why every component is emptied now
    // and not just the one at hand.
    if (peaksResetWanted_.exchange(false))
        for (auto& e : working_)
            resetEnvelopes(e, uint32_t(e.instantMin.size()), e.levels);
    Envelopes& e = working_[size_t(o.component)];
    // The smallest of the three lengths bounds the reads and the writes; columns past it keep
    // their earlier values.
    const size_t n = std::min<size_t>({output.width(), ptrLength / 4, e.instantMin.size()});
    const auto* values = reinterpret_cast<const uint32_t*>(ptr);
    if (o.role == Role::MinEnvelope)
        OVPaletteTrace::processMinEnvelopesFromKernelOutput(values, n, e.instantMin.data(), e.peakMin.data());
    else
        OVPaletteTrace::processMaxEnvelopesFromKernelOutput(values, n, e.instantMax.data(), e.peakMax.data());
    // Minima and maxima arrive as separate outputs, and either one marks the component valid. All
    // four arrays are published each time, with the other role's values as they last stood.
    e.valid = true;
    std::lock_guard lock(publishLock_);
    Envelopes& p = published_[size_t(o.component)];
    // rebuild() gave both sides the same sizes and a peak reset keeps them, so these copies stay
    // in bounds without allocating.
    std::copy(e.instantMin.begin(), e.instantMin.end(), p.instantMin.begin());
    std::copy(e.instantMax.begin(), e.instantMax.end(), p.instantMax.begin());
    std::copy(e.peakMin.begin(), e.peakMin.end(), p.peakMin.begin());
    std::copy(e.peakMax.begin(), e.peakMax.end(), p.peakMax.begin());
    p.valid = true;
}

// An unknown component only clears `valid` and leaves the rest of `out` as it was. Otherwise
// assign() reuses the caller's storage, so passing the same object each time avoids allocating
// once it is large enough.
void ScopeKernelSet::copyEnvelopes(int32_t component, Envelopes& out) const
{
    std::lock_guard lock(publishLock_);
    if (component < 0 || size_t(component) >= published_.size()) {
        out.valid = false;
        return;
    }
    const Envelopes& p = published_[size_t(component)];
    out.levels = p.levels;
    out.valid = p.valid;
    out.instantMin.assign(p.instantMin.begin(), p.instantMin.end());
    out.instantMax.assign(p.instantMax.begin(), p.instantMax.end());
    out.peakMin.assign(p.peakMin.begin(), p.peakMin.end());
    out.peakMax.assign(p.peakMax.begin(), p.peakMax.end());
}

// The index is the position in the plan. The returned pointer keeps the output alive even if a
// rebuild replaces it meanwhile; an empty slot or an index out of range gives null.
std::shared_ptr<KTProcessingEngineOutput> ScopeKernelSet::output(int index) const
{
    std::lock_guard lock(outputsLock_);
    return index >= 0 && index < kMaxOutputs ? outputs_[size_t(index)] : nullptr;
}

std::vector<std::pair<QString, std::shared_ptr<KTProcessingEngineOutput>>> ScopeKernelSet::namedOutputs() const
{
    std::lock_guard lock(outputsLock_);
    std::vector<std::pair<QString, std::shared_ptr<KTProcessingEngineOutput>>> named;
    for (int i = 0; i < active_.count; ++i)
        if (outputs_[size_t(i)] && active_.outputs[size_t(i)].kernel)
            named.emplace_back(QString::fromLatin1(active_.outputs[size_t(i)].kernel), outputs_[size_t(i)]);
    return named;
}

// The first match in plan order wins, and the result is null if that slot has no output.
std::shared_ptr<KTProcessingEngineOutput> ScopeKernelSet::outputOf(Role role, int32_t component) const
{
    std::lock_guard lock(outputsLock_);
    for (int i = 0; i < active_.count; ++i)
        if (active_.outputs[size_t(i)].role == role && active_.outputs[size_t(i)].component == component)
            return outputs_[size_t(i)];
    return nullptr;
}
