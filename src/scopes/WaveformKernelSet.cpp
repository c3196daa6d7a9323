/*
 * Translates the waveform's mode, filter, sampling and envelope settings into a kernel plan.
 * setSettings stores a cleaned copy under a lock; newSourceFormat takes that copy on the frame
 * thread, builds the plan from it and the source's size, and gives it to set_. Finished traces
 * come back through Forward to the sink. The name and row-length helpers follow the same rules as
 * the plan, so callers can size buffers to match.
 */
#include "scopes/WaveformKernelSet.h"

#include "foundation/KTMFVideoDescription.h"
#include "palettes/OVPaletteTrace.h"

#include <algorithm>

namespace {

// The order matters: the first three entries are indexed by Filter, and traceKernel picks Color
// and Mono as entries 3 and 4.
const char* const kTraceKernels[] = {"WaveformWeighted", "WaveformChromaWeighted", "WaveformFlatWeighted",
                                     "WaveformColor", "WaveformMono"};
// Pairs of minimum and maximum in Filter order, indexed as 2 * filter, plus 1 for the maximum.
const char* const kEnvelopeKernels[] = {"WaveformMinEnvelope",       "WaveformMaxEnvelope",
                                        "WaveformChromaMinEnvelope", "WaveformChromaMaxEnvelope",
                                        "WaveformFlatMinEnvelope",   "WaveformFlatMaxEnvelope"};

WaveformKernelSet::Settings sanitized(WaveformKernelSet::Settings s)
{
    s.sampling = std::max<uint32_t>(s.sampling, 1);
    if (s.mode != WaveformKernelSet::Weighted)
        s.filter = WaveformKernelSet::Luma; // only Weighted mode filters
    // The filter indexes both name tables, so a value outside 0..2 would read past them.
    if (s.filter < WaveformKernelSet::Luma || s.filter > WaveformKernelSet::Flat)
        s.filter = WaveformKernelSet::Luma;
    return s;
}

const char* traceKernel(WaveformKernelSet::Settings s)
{
    // Cleaned again because traceKernelName passes on settings that did not go through
    // setSettings.
    s = sanitized(s);
    switch (s.mode) {
    case WaveformKernelSet::Weighted: return kTraceKernels[s.filter];
    case WaveformKernelSet::Color: return kTraceKernels[3];
    case WaveformKernelSet::Mono: return kTraceKernels[4];
    default: return nullptr;
    }
}

} // namespace

// Just the pointer is kept, so the sink has to outlive the kernels or close() has to come first. A
// null sink drops the traces.
WaveformKernelSet::WaveformKernelSet(TraceSink* sink) : forward_(sink) {}

WaveformKernelSet::~WaveformKernelSet()
{
    set_.close();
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

QString WaveformKernelSet::traceKernelName(Settings s)
{
    const char* name = traceKernel(s);
    return name ? QString::fromLatin1(name) : QString();
}

QString WaveformKernelSet::minEnvelopeKernelName(int32_t filter)
{
    return kEnvelopeKernels[2 * std::clamp<int32_t>(filter, Luma, Flat)];
}

QString WaveformKernelSet::maxEnvelopeKernelName(int32_t filter)
{
    return kEnvelopeKernels[2 * std::clamp<int32_t>(filter, Luma, Flat) + 1];
}

// With 256 levels this gives 512 for Color and for Weighted with Flat, and 256 otherwise.
uint32_t WaveformKernelSet::traceRowLength(Settings s, uint32_t levels)
{
    s = sanitized(s);
    return (s.mode == Color || (s.mode == Weighted && s.filter == Flat)) ? 2 * levels : levels;
}

void WaveformKernelSet::newSourceFormat(const KTProcessingEngine::Ptr& engine, const KTMFVideoDescription& metaData)
{
    // One snapshot serves the whole plan, so a setting changed meanwhile on another thread cannot
    // mix two configurations; it is picked up on the next frame.
    const Settings wanted = settings();
    const uint32_t columns = uint32_t(std::max(metaData.width(), 0));
    const uint32_t levels = OVPaletteTrace::optimumPaletteBitDepthForMetaData(metaData);
    ScopeKernelSet::Plan plan;
    plan.levels = levels;
    plan.sampling = wanted.sampling;
    plan.columns = columns;
    // Flat envelopes are in the trace's 2B bins.
    plan.envelopeLevels = wanted.mode == Weighted && wanted.filter == Flat ? 2 * levels : levels;
    // A mode outside 0..2 has no trace kernel, so the plan gets no trace output; envelopes may
    // still be added.
    if (const char* kernel = traceKernel(wanted)) {
        ScopeKernelSet::Output trace;
        trace.kernel = kernel;
        // The output is transposed: bins run along a row and there is one row per source column,
        // the layout TraceSink promises.
        trace.width = traceRowLength(wanted, levels);
        trace.height = columns;
        trace.format = wanted.mode == Color ? KTProcessingEngineOutput::FormatColour32 : KTProcessingEngineOutput::FormatBytes;
        trace.transposed = true;
        trace.perColumn = wanted.mode != Color; // Color cells count into slice areas
        plan.add(trace);
    }
    if (wanted.envelopes)
        for (auto role : {ScopeKernelSet::Role::MinEnvelope, ScopeKernelSet::Role::MaxEnvelope}) {
            ScopeKernelSet::Output e;
            // Chroma's maximum is 2 * 1 + 1 = 3, "WaveformChromaMaxEnvelope". The filter is in
            // range because setSettings stored it cleaned.
            e.kernel = kEnvelopeKernels[2 * wanted.filter + (role == ScopeKernelSet::Role::MaxEnvelope)];
            e.role = role;
            e.width = columns;
            e.height = 1;
            e.format = KTProcessingEngineOutput::FormatUnsigned32;
            e.perColumn = true;
            plan.add(e);
        }
    set_.newSourceFormat(engine, plan);
}

std::shared_ptr<KTProcessingEngineOutput> WaveformKernelSet::traceOutput() const
{
    return set_.outputOf(ScopeKernelSet::Role::Trace, 0);
}
