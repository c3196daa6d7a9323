// The waveform content palette without a display: registration, settings and state dictionaries
// (missing keys, hostile values), and frames flowing from a source's engine into its envelopes.

#include "ScopeTestFrames.h"

#include "foundation/FourCC.h"
#include "palettes/PaletteKinds.h"
#include "scopes/ScopeKinds.h"
#include "scopes/WaveFormPaletteContent.h"
#include "scopes/WaveFormPaletteGrats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace scopetest;

TEST(WaveformPalette, RegisteredWithAGraticuleChild)
{
    // The kinds are registered first, since the palette is then made from its name alone.
    registerScopeKinds();
    auto palette = PaletteKinds::makePalette("WaveFormPaletteContent");
    auto* waveform = dynamic_cast<WaveFormPaletteContent*>(palette.get());
    // The cast gives null for any other palette type, and the test stops here rather than call
    // through it.
    ASSERT_NE(waveform, nullptr);
    EXPECT_NE(waveform->graticule(), nullptr);
    EXPECT_EQ(waveform->countOfSubPalettes(), 1u);
    waveform->closePalette();
}

TEST(WaveformPalette, StateDictionaries)
{
    WaveFormPaletteContent w;
    w.setStateFromDict({{"sampling", 4}, {"mode", 0}, {"intensity", 0.25}, {"scale", 1}, {"filter", 2},
                        {"instantaneous", true}, {"peak", false}});
    const auto state = w.getStateAsDict();
    WaveFormPaletteContent restored;
    restored.setStateFromDict(state);
    // What was read out, fed to a fresh palette, must read out the same again. The getters below
    // then check single values, so a key dropped on both ways would not pass unseen.
    EXPECT_EQ(restored.getStateAsDict(), state);
    EXPECT_EQ(restored.sampling(), 4u);
    EXPECT_EQ(restored.filtermode(), 2);
    EXPECT_EQ(restored.graticule()->scaleMode(), 1);

    // Every key missing: settings read as 0 or off; a missing sampling counts every row.
    restored.setStateFromDict({});
    // The palette held sampling 4 from the state before, so a missing key resets the setting
    // instead of leaving it as it was.
    EXPECT_EQ(restored.sampling(), 1u);
    EXPECT_EQ(restored.mode(), 0);
    EXPECT_FALSE(restored.showEnvelope());
    // The kernel set must get the corrected value as well, not the raw 0.
    EXPECT_EQ(restored.kernels().settings().sampling, 1u);

    // Hostile values: no crash, settings stay in range.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const QVariantMap hostile[] = {
        {{"sampling", "many"}, {"mode", nan}, {"intensity", inf}, {"filter", -5}, {"peak", "x"}},
        {{"sampling", -inf}, {"mode", 1e30}, {"intensity", -inf}, {"scale", 7}, {"gratIntensity", nan}},
        {{"sampling", 1e12}, {"mode", QVariantList{1, 2}}, {"intensity", nan}, {"filter", 1e20}},
    };
    // One palette takes all the dictionaries in turn, so each also meets what the one before left
    // behind.
    for (const auto& state : hostile) {
        restored.setStateFromDict(state);
        EXPECT_GE(restored.sampling(), 1u);
        EXPECT_LE(restored.sampling(), 8u);
        // A NaN fails every ordered comparison, so an intensity that let one through would fail
        // here too.
        EXPECT_GE(restored.intensity(), 0.0f);
        EXPECT_LE(restored.intensity(), 1.0f);
        EXPECT_GE(restored.filtermode(), 0);
        EXPECT_LE(restored.filtermode(), 2);
    }
}

TEST(WaveformPalette, FramesReachTheEnvelopesAndClosingLeavesTheEngine)
{
    // Only the address matters: it stands for a source and is never read through in this test.
    static char sourceIdentity;
    auto* source = reinterpret_cast<VideoSource*>(&sourceIdentity);
    // The engine is shared by source, so the palette can find this same one through the source set
    // in the description.
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(source);
    const auto f = makeFrame(FourCC("2vuy"), Pattern::Bars, 48, 12);
    auto d = f.description();
    d->setSource(source);
    {
        WaveFormPaletteContent w;
        w.setStateFromDict({{"sampling", 1}, {"mode", 2}, {"peak", true}});
        w.newSourceFormat(nullptr, d);
        engine->runOneFrame(f.bytes.data(), f.bytes.size(), *d);
        WaveformKernelSet::Envelopes e;
        w.kernels().copyEnvelopes(e);
        EXPECT_TRUE(e.valid);
        // The model gets 256 levels and step 1, matching the 8-bit frame and the sampling of 1
        // restored above.
        EXPECT_EQ(e.peakMax, scopemodel::waveformMaxEnvelope(f.decoded, {256, 1}));
        EXPECT_FALSE(engine->kernelParamsAsDictionary().isEmpty());
        // Closing alone must take the kernels out; the palette is destroyed only at the end of the
        // block, after the check.
        w.closePalette();
        EXPECT_TRUE(engine->kernelParamsAsDictionary().isEmpty());
    }
    // The palette is gone by now, so a kernel still registered would report to a destroyed object.
    engine->runOneFrame(f.bytes.data(), f.bytes.size(), *d);
    KTProcessingEngine::releaseEnginesForSource(source);
}
