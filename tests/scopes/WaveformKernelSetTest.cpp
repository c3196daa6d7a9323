// The waveform's engine side with the real engine: what a frame yields (trace handed over,
// envelopes published), when outputs are rebuilt, recompiled or kept, and leaving the engine.

#include "ParadeModel.h"
#include "ScopeTestFrames.h"

#include "foundation/FourCC.h"
#include "scopes/ScopeKernelOutput.h"
#include "scopes/WaveformKernelSet.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace scopetest;

namespace {

// Keeps the last trace's rows without their padding.
struct LastTrace : WaveformKernelSet::TraceSink {
    // Rows set end to end without padding, so they compare directly with the model's vectors.
    std::vector<uint8_t> bytes;
    // The sizes as the callback passed them, kept apart from the stripped copy so that a test can
    // check the row layout too.
    uint32_t usedBytes = 0, rowBytes = 0, rows = 0;
    void traceReady(const uint8_t* data, uint32_t used, uint32_t rb, uint32_t r) override
    {
        // The rows are copied during the callback, so no pointer to the caller's data is kept.
        bytes = ScopeKernelOutput::unpaddedRows(data, used, rb, r);
        usedBytes = used;
        rowBytes = rb;
        rows = r;
    }
};

// Members are destroyed in reverse order: the set goes first, while the sink it points to and the
// engine it may be registered with still exist.
struct Rig {
    KTProcessingEngine::Ptr engine = std::make_shared<KTProcessingEngine>(fakeSource());
    LastTrace sink;
    std::unique_ptr<WaveformKernelSet> set = std::make_unique<WaveformKernelSet>(&sink);
    void run(const TestFrame& f)
    {
        const auto d = f.description();
        // The set hears of the format before the frame runs, so its outputs fit that frame. Tests
        // change settings or slice counts between runs and look at the effect only after the next
        // one.
        set->newSourceFormat(engine, *d);
        engine->runOneFrame(f.bytes.data(), f.bytes.size(), *d);
    }
};

} // namespace

TEST(WaveformKernelSet, AFrameHandsOverTheTraceAndPublishesEnvelopes)
{
    Rig rig;
    rig.engine->setConcurrentThreadCount(4);
    rig.set->setSettings({WaveformKernelSet::Weighted, WaveformKernelSet::Luma, 2, true});
    const auto f = makeFrame(FourCC("v210"), Pattern::Noise, 60, 21, 9);
    rig.run(f);
    const scopemodel::Sampling s{1024, 2};
    // The trace has one row for each frame column and one byte for each level: a 60 x 21 frame of
    // 10 bits gives 60 rows of 1024 bytes. The frame's height does not enter.
    EXPECT_EQ(rig.sink.usedBytes, 1024u);
    EXPECT_EQ(rig.sink.rowBytes, ScopeKernelOutput::traceRowBytes(1024));
    EXPECT_EQ(rig.sink.rows, 60u);
    EXPECT_EQ(rig.sink.bytes, scopemodel::waveformWeighted(f.decoded, s));
    WaveformKernelSet::Envelopes e;
    rig.set->copyEnvelopes(e);
    EXPECT_TRUE(e.valid);
    EXPECT_EQ(e.peakMin, scopemodel::waveformMinEnvelope(f.decoded, s));
    EXPECT_EQ(e.peakMax, scopemodel::waveformMaxEnvelope(f.decoded, s));
    EXPECT_EQ(e.instantMax, e.peakMax) << "the first frame's maximum is taken at once";

    // Without the reset, maxima held from the noise frame could hide the lower ones of the flat
    // frame.
    rig.set->resetPeaks();
    const auto flat = makeFrame(FourCC("v210"), Pattern::Flat, 60, 21, 4);
    rig.run(flat);
    rig.set->copyEnvelopes(e);
    EXPECT_EQ(e.peakMax, scopemodel::waveformMaxEnvelope(flat.decoded, s)) << "peaks start afresh";
}

TEST(WaveformKernelSet, RebuildsOnlyWhenTheOutputsNoLongerFit)
{
    Rig rig;
    rig.engine->setConcurrentThreadCount(2);
    rig.set->setSettings({WaveformKernelSet::Mono, WaveformKernelSet::Luma, 1, false});
    // Each step compares the trace as well as the rebuild count, so outputs kept although they no
    // longer fit would show up as wrong bytes.
    auto check = [&](const TestFrame& f, uint32_t step) {
        rig.run(f);
        EXPECT_EQ(rig.sink.bytes, scopemodel::waveformMono(f.decoded, {f.levels(), step}));
    };
    check(makeFrame(FourCC("2vuy"), Pattern::Noise, 40, 30, 1), 1);
    EXPECT_EQ(rig.set->rebuildCount(), 1);

    // The trace stays 40 rows of 256 levels whether the frame has 30 or 50 rows.
    check(makeFrame(FourCC("2vuy"), Pattern::Noise, 40, 50, 2), 1);
    EXPECT_EQ(rig.set->rebuildCount(), 1) << "a height change alone keeps the outputs";

    rig.set->setSettings({WaveformKernelSet::Mono, WaveformKernelSet::Luma, 4, false});
    check(makeFrame(FourCC("2vuy"), Pattern::Noise, 40, 50, 3), 4);
    EXPECT_EQ(rig.set->rebuildCount(), 1) << "a sampling change recompiles only";

    rig.engine->setConcurrentThreadCount(7);
    check(makeFrame(FourCC("2vuy"), Pattern::Noise, 40, 50, 4), 4);
    EXPECT_EQ(rig.set->rebuildCount(), 1) << "more slices: a trace and envelopes have no slice areas";

    check(makeFrame(FourCC("BGRA"), Pattern::Noise, 40, 50, 5), 4);
    EXPECT_EQ(rig.set->rebuildCount(), 1) << "same width and depth in another format";

    // The levels go from 256 to 1024 at an unchanged 40 columns, so each trace row needs more
    // room.
    check(makeFrame(FourCC("r210"), Pattern::Noise, 40, 50, 6), 4);
    EXPECT_EQ(rig.set->rebuildCount(), 2) << "another bit depth";

    check(makeFrame(FourCC("r210"), Pattern::Noise, 44, 50, 7), 4);
    EXPECT_EQ(rig.set->rebuildCount(), 3) << "another width";

    // Color cells count into slice areas, one for each slice of the engine at the rebuild.
    rig.set->setSettings({WaveformKernelSet::Color, WaveformKernelSet::Luma, 1, false});
    // Same format and size as the frame before, so the format gives no cause for the rebuild
    // counted next.
    const auto f = makeFrame(FourCC("r210"), Pattern::Noise, 44, 50, 8);
    rig.run(f);
    EXPECT_EQ(rig.set->rebuildCount(), 4) << "another trace kernel";
    // The engine had 7 slices when the Color outputs were built. Going to 9 needs more areas and
    // takes the count from 4 to 5; going down to 3 fits in those 9 and leaves it at 5.
    for (uint32_t slices : {9u, 3u}) {
        rig.engine->setConcurrentThreadCount(slices);
        rig.run(f);
        const auto cells = scopemodel::waveformColor(f.decoded, {f.levels(), 1});
        // Each cell is four bytes. A size mismatch ends the test here, before memcmp could read
        // past the shorter buffer.
        ASSERT_EQ(rig.sink.bytes.size(), cells.size() * 4);
        EXPECT_EQ(std::memcmp(rig.sink.bytes.data(), cells.data(), rig.sink.bytes.size()), 0) << slices << " slices";
    }
    EXPECT_EQ(rig.set->rebuildCount(), 5) << "more slices than the Color cells' areas rebuild; fewer fit";
}

TEST(WaveformKernelSet, HostileSettingsAndLeavingTheEngine)
{
    Rig rig;
    const auto f = makeFrame(FourCC("yuvs"), Pattern::Bars, 30, 12, 1);
    // A restored state without "sampling" gives 0: counted as every row.
    rig.set->setSettings({WaveformKernelSet::Weighted, 77, 0, false});
    // The set corrects the values as it takes them, before a frame runs: sampling 0 becomes 1 and
    // the unknown filter 77 becomes Luma.
    EXPECT_EQ(rig.set->settings().sampling, 1u);
    EXPECT_EQ(rig.set->settings().filter, WaveformKernelSet::Luma);
    rig.run(f);
    EXPECT_EQ(rig.sink.bytes, scopemodel::waveformWeighted(f.decoded, {256, 1}));

    // A mode outside 0..2 registers no trace kernel: nothing more is handed over.
    rig.set->setSettings({9, WaveformKernelSet::Luma, 1, false});
    // The sink still holds the trace of the run above; only an emptied one can show that nothing
    // new arrived.
    rig.sink.bytes.clear();
    rig.run(f);
    EXPECT_TRUE(rig.sink.bytes.empty());
    EXPECT_EQ(rig.set->traceOutput(), nullptr);

    // Gone: the engine runs on without calling it.
    rig.set->setSettings({WaveformKernelSet::Weighted, WaveformKernelSet::Luma, 1, true});
    // A valid mode runs once more, so that the set has kernels in the engine when it is destroyed.
    rig.run(f);
    rig.set.reset();
    // The rig still owns the engine, so it outlives the set. A kernel left behind would be called
    // in this run and would be listed in the dictionary below.
    rig.engine->runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
    EXPECT_TRUE(rig.engine->kernelParamsAsDictionary().isEmpty());
}
