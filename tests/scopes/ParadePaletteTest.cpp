// The YCbCr parade, RGB parade and channel plot contents without a display: registration, frames
// from a source's engine into traces and envelopes, what rebuilds and what only recompiles, panel
// and graticule geometry, and saved state (present keys only, hostile values).

#include "ParadeModel.h"
#include "ScopeTestFrames.h"

#include "foundation/FourCC.h"
#include "palettes/PaletteKinds.h"
#include "scopes/ChannelPlotContent.h"
#include "scopes/ChannelPlotPaletteGrats.h"
#include "scopes/RGBParadePaletteContent.h"
#include "scopes/RGBParadePaletteGrats.h"
#include "scopes/ScopeKernelOutput.h"
#include "scopes/ScopeKinds.h"
#include "scopes/YCbCrParadePaletteContent.h"
#include "scopes/YCbCrParadePaletteGrats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace scopetest;
using scopemodel::Component;

namespace {

// One source with its shared engine, released at the end.
struct Source {
    // Only the address of this byte matters: cast to a VideoSource pointer it gives each Source
    // its own key, and there is no real VideoSource behind it to dereference. It must stay
    // declared before source and engine, whose initialisers run in declaration order and build on
    // it.
    char identity = 0;
    VideoSource* source = reinterpret_cast<VideoSource*>(&identity);
    KTProcessingEngine::Ptr engine = KTProcessingEngine::sharedProcessingEngineForSource(source);
    // The destructor body runs before the members are destroyed, so this object's own engine
    // pointer is still held while the source's engines are released.
    ~Source() { KTProcessingEngine::releaseEnginesForSource(source); }
    // Announces the format to the palette before the frame runs, and gives both the same
    // description. Each call announces it again, even when nothing changed, which is why the tests
    // below can run an identical frame and expect the rebuild count to stand still.
    void run(VideoSourcePalette& palette, const TestFrame& f)
    {
        auto d = f.description();
        d->setSource(source);
        palette.newSourceFormat(nullptr, d);
        engine->runOneFrame(f.bytes.data(), f.bytes.size(), *d);
    }
};

std::vector<uint8_t> bytesOf(const KTProcessingEngineOutput& o)
{
    // The model's vectors hold rows without padding, so the outputs must be brought to that form
    // before they can be compared byte for byte.
    return ScopeKernelOutput::visibleCopy(o);
}

} // namespace

TEST(ParadePalettes, RegisteredUnderTheirNamesWithGraticules)
{
    registerScopeKinds();
    for (const char* name : {"YCbCrParadePaletteContent", "YUVParadePaletteContent"}) {
        auto p = PaletteKinds::makePalette(name);
        // The smart pointer p keeps ownership. A kind of the wrong class makes the cast null, and
        // the ASSERT then ends the test before parade is used.
        auto* parade = dynamic_cast<YCbCrParadePaletteContent*>(p.get());
        ASSERT_NE(parade, nullptr) << name;
        EXPECT_EQ(parade->findGratsPalette(), parade->graticule());
        parade->closePalette();
    }
    auto rgb = PaletteKinds::makePalette("RGBParadePaletteContent");
    ASSERT_NE(dynamic_cast<RGBParadePaletteContent*>(rgb.get()), nullptr);
    auto plot = PaletteKinds::makePalette("ChannelPlotContent");
    ASSERT_NE(dynamic_cast<ChannelPlotContent*>(plot.get()), nullptr);
}

// Runs one 10-bit noise frame and checks the three kernel outputs against the model, with index 0,
// 1, 2 standing for Y, Cb, Cr. Peak envelopes can be compared with a single frame's minimum and
// maximum because no earlier frame has widened them.
TEST(ParadePalettes, YCbCrParadeEnvelopesFollowEachComponent)
{
    Source s;
    // The model counts in a single pass, so its results must match however the engine shares the
    // 20 rows among its threads.
    s.engine->setConcurrentThreadCount(3);
    YCbCrParadePaletteContent parade;
    parade.setStateFromDict({{"peak", true}, {"sampling", 2}});
    const auto f = makeFrame(FourCC("v210"), Pattern::Noise, 60, 20, 4);
    s.run(parade, f);
    // Must agree with the palette's state and the frame: 1024 levels for the 10-bit v210 and a
    // step of 2 for the "sampling" set above.
    const scopemodel::Sampling sampling{1024, 2};
    const Component components[] = {Component::Y, Component::Cb, Component::Cr};
    for (int c = 0; c < 3; ++c) {
        ScopeKernelSet::Envelopes e;
        parade.kernels().copyEnvelopes(c, e);
        EXPECT_TRUE(e.valid);
        EXPECT_EQ(e.levels, 1024u);
        EXPECT_EQ(e.peakMax, scopemodel::componentMax(f.decoded, sampling, components[c], false)) << c;
        EXPECT_EQ(e.peakMin, scopemodel::componentMin(f.decoded, sampling, components[c], false)) << c;
        EXPECT_EQ(bytesOf(*parade.kernels().output(c)),
                  scopemodel::componentTrace(f.decoded, sampling, components[c], false, false));
    }
    parade.closePalette();
    // Closing the palette must leave none of its kernel parameters behind in the engine, which
    // outlives it here until s is destroyed.
    EXPECT_TRUE(s.engine->kernelParamsAsDictionary().isEmpty());
}

// Tells apart three costs of a change by the two counters: none for the layout, a recompile for
// the sampling, and a rebuild for transform, mode, width or depth. The counters accumulate, so
// each expectation depends on all the steps before it.
TEST(ParadePalettes, RGBParadeRebuildsForTransformAndModeNotForLayoutOrSampling)
{
    Source s;
    RGBParadePaletteContent parade;
    const auto f = makeFrame(FourCC("BGRA"), Pattern::RGBSweep, 40, 12);
    s.run(parade, f);
    EXPECT_EQ(parade.kernels().rebuildCount(), 1);

    parade.setStateFromDict({{"layout", 1}}); // drawing only
    s.run(parade, f);
    EXPECT_EQ(parade.kernels().rebuildCount(), 1);

    parade.setSampling(4); // folded in by a recompile
    s.run(parade, f);
    EXPECT_EQ(parade.kernels().rebuildCount(), 1);
    EXPECT_EQ(parade.kernels().recompileCount(), 1);
    // Output 0 is R. With a step of 4 only rows 0, 4 and 8 of the 12 are counted, so a column's
    // counts add up to 3.
    EXPECT_EQ(bytesOf(*parade.kernels().output(0)), scopemodel::componentTrace(f.decoded, {256, 4}, Component::R, false, false));

    parade.setTransform(1);
    s.run(parade, f);
    EXPECT_EQ(parade.kernels().rebuildCount(), 2);
    EXPECT_EQ(parade.graticule()->transform(), 1u);
    // Transform 1 corresponds to the model's studio flag, which puts black at 16 and white at 235
    // on 256 levels.
    EXPECT_EQ(bytesOf(*parade.kernels().output(2)), scopemodel::componentTrace(f.decoded, {256, 4}, Component::B, true, false));

    parade.setMode(2);
    s.run(parade, f);
    EXPECT_EQ(parade.kernels().rebuildCount(), 3);
    // Mode 2 corresponds to the model's mono. With three sampled rows a plain count could not
    // exceed 3, so the 255s here show that the mode took effect.
    EXPECT_EQ(bytesOf(*parade.kernels().output(1)), scopemodel::componentTrace(f.decoded, {256, 4}, Component::G, true, true));

    // A frame whose height alone changes keeps the outputs; a new width or depth rebuilds.
    s.run(parade, makeFrame(FourCC("BGRA"), Pattern::RGBSweep, 40, 30));
    EXPECT_EQ(parade.kernels().rebuildCount(), 3);
    s.run(parade, makeFrame(FourCC("r210"), Pattern::RGBSweep, 40, 30));
    // The size is the same as in the run before, so the change from 256 to 1024 levels is what
    // causes this rebuild.
    EXPECT_EQ(parade.kernels().rebuildCount(), 4);
    parade.closePalette();
}

TEST(ParadePalettes, ChannelPlotFollowsItsAxesByRecompilingAndItsDepthByRebuilding)
{
    Source s;
    ChannelPlotContent plot;
    EXPECT_EQ(plot.paletteTitle(), "Channel Plot: Cb x Cr");
    const auto f = makeFrame(FourCC("2vuy"), Pattern::Bars, 64, 10);
    s.run(plot, f);
    ASSERT_NE(plot.kernels().output(0), nullptr);
    // Twice the 256 levels, because value v is plotted in bin v + 128 and so needs room on both
    // sides.
    EXPECT_EQ(plot.kernels().output(0)->width(), 512u);
    EXPECT_EQ(bytesOf(*plot.kernels().output(0)), scopemodel::channelPlot(f.decoded, {256, 1}, 2, 3));

    plot.setXAxisSelection(4);
    plot.setYAxisSelection(4); // the same channel on both axes is allowed
    // Channels run from 1 to 6, so 0 and 7 lie just outside. Both axes must keep the 4 set before,
    // as the title "R x R" confirms.
    plot.setXAxisSelection(0); // refused: no such channel
    plot.setYAxisSelection(7);
    EXPECT_EQ(plot.paletteTitle(), "Channel Plot: R x R");
    EXPECT_EQ(plot.graticule()->xAxisLabel(), "R");
    s.run(plot, f);
    EXPECT_EQ(plot.kernels().rebuildCount(), 1);
    // The two accepted axis changes are taken up together at the next frame, so they cost one
    // recompile and not two.
    EXPECT_EQ(plot.kernels().recompileCount(), 1);
    EXPECT_EQ(bytesOf(*plot.kernels().output(0)), scopemodel::channelPlot(f.decoded, {256, 1}, 4, 4));

    const auto tenBit = makeFrame(FourCC("v210"), Pattern::Bars, 64, 10);
    s.run(plot, tenBit);
    EXPECT_EQ(plot.kernels().rebuildCount(), 2);
    EXPECT_EQ(plot.kernels().output(0)->width(), 2048u);
    // The axis selection has to survive the rebuild: both are still channel 4, now on 1024 levels.
    EXPECT_EQ(bytesOf(*plot.kernels().output(0)), scopemodel::channelPlot(tenBit.decoded, {1024, 1}, 4, 4));
    plot.closePalette();
}

TEST(ParadePalettes, PanelGeometry)
{
    const QRectF bounds(10, 20, 400.7, 200);
    const QPointF origin(5, 6);
    YCbCrParadePaletteContent ycc;
    // Works out to 334 / 3 = 111. Both operands are ints, so the fraction is dropped before the
    // value becomes a double; the panels then start at 48, 159 and 270.
    const double c = (400 - 66) / 3; // integer part of the width, then integer division
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ycc.panelRect(k, bounds, origin), QRectF(5 + 10 + 33 + k * double(int(c)), 26, int(c), 199)) << k;

    RGBParadePaletteContent rgb;
    // The left edge is 5 + 10 + 33 = 48. A third is 367 / 3 = 122 in whole numbers, so the panels
    // start at 48, 170 and 292; this parade has no right margin to subtract.
    const double x0 = 48, third = double((400 - 33) / 3);
    // Expected left edges of R, G and B with the shared width: 0 runs R, G, B from the left, 1 is
    // the reverse, and 2 lays all three over the full 367. The unknown layout 9 must still give a
    // usable rectangle, one third wide at the left edge for each channel.
    const struct {
        int layout;
        double r, g, b, width;
    } layouts[] = {{0, x0, x0 + third, x0 + 2 * third, third},
                   {1, x0 + 2 * third, x0 + third, x0, third},
                   {2, x0, x0, x0, 367},
                   {9, x0, x0, x0, third}};
    for (const auto& l : layouts) {
        rgb.setLayout(l.layout);
        EXPECT_EQ(rgb.panelRect(0, bounds, origin), QRectF(l.r, 26, l.width, 199)) << l.layout;
        EXPECT_EQ(rgb.panelRect(1, bounds, origin).x(), l.g) << l.layout;
        EXPECT_EQ(rgb.panelRect(2, bounds, origin).x(), l.b) << l.layout;
    }

    // A palette wider than high: the plot's square is centred with bands left and right.
    EXPECT_EQ(ChannelPlotContent::plotRect(QRectF(0, 0, 300, 100), QPointF(1, 2)), QRectF(101, 2, 100, 100));
}

// Combining works column by column, not channel by channel: the minima 5, 3, 7 of the first column
// give 3 and 9, 12, 8 of the second give 8, so the result mixes channels. The maxima give 60 and
// 95 in the same way.
TEST(ParadePalettes, OverlayEnvelopesAreTheOutermostOfTheChannels)
{
    ScopeKernelSet::Envelopes channels[3];
    const uint32_t mins[3][2] = {{5, 9}, {3, 12}, {7, 8}}, maxs[3][2] = {{50, 90}, {60, 80}, {40, 95}};
    for (int k = 0; k < 3; ++k) {
        channels[k].levels = 256;
        channels[k].valid = true;
        // Instant and peak get the same figures, so checking one minimum and one maximum
        // afterwards covers one of each kind.
        channels[k].instantMin = channels[k].peakMin = {mins[k][0], mins[k][1]};
        channels[k].instantMax = channels[k].peakMax = {maxs[k][0], maxs[k][1]};
    }
    ScopeKernelSet::Envelopes out;
    RGBParadePaletteContent::combineEnvelopes(channels, out);
    EXPECT_EQ(out.instantMin, (std::vector<uint32_t>{3, 8}));
    EXPECT_EQ(out.peakMax, (std::vector<uint32_t>{60, 95}));
}

TEST(ParadePalettes, Graticules)
{
    // YCbCr parade, 8-bit: luma "16" sits half a code below its value, "235" one above; chroma lines
    // span the Cb and Cr panels with labels at the right edge.
    const double w = 366, h = 256;
    // At 366 points wide the panels are (366 - 66) / 3 = 100 each, so the Y panel spans 33 to 133
    // and the chroma panels 133 to 333. At 256 high one 8-bit code is one point.
    const auto lines = YCbCrParadePaletteGrats::lines(YCbCrParadePaletteGrats::EightBit, w, h);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[1].label, "16");
    // The floor plus 0.5 centres a line on a pixel row: 16 less half a code is 15.5, which floors
    // to 15 and gives 15.5 again.
    EXPECT_EQ(lines[1].y, std::floor(15.5) + 0.5);
    EXPECT_EQ(lines[5].y, std::floor(236.0) + 0.5);
    EXPECT_EQ(lines[1].x1, 133.0);
    EXPECT_EQ(lines[7].label, "-127");
    EXPECT_TRUE(lines[7].chroma);
    EXPECT_EQ(lines[7].y, std::floor(0.5) + 0.5);
    EXPECT_EQ(lines[7].x0, 133.0);
    EXPECT_EQ(lines[7].x1, w - 33);
    EXPECT_EQ(lines[7].labelBox.x(), w - 30);
    const auto ten = YCbCrParadePaletteGrats::lines(YCbCrParadePaletteGrats::TenBit, w, h);
    EXPECT_EQ(ten[5].label, "940");
    // The offset is one code of the 10-bit scale here: 941 * 256 / 1024 = 235.25, drawn at 235.5.
    EXPECT_EQ(ten[5].y, std::floor(941.0 * 256 / 1024) + 0.5);

    // RGB parade: labels on their value, no offset; IRE from -7.5.
    const auto rgb = RGBParadePaletteGrats::lines(RGBParadePaletteGrats::IRE, 300, 117.5);
    EXPECT_EQ(rgb[0].label, "0");
    // Zero lies 7.5 units above the bottom of the scale, which at this height comes out 7.5 points
    // up.
    EXPECT_EQ(rgb[0].y, 7.5);
    // Compare the YCbCr parade, whose "235" line sits one point higher at 236.5.
    EXPECT_EQ(RGBParadePaletteGrats::lines(RGBParadePaletteGrats::EightBit, 300, 256)[5].y, 235.5);
    EXPECT_EQ(RGBParadePaletteGrats::lines(42, 300, 256)[1].label, "16") << "an unknown unit reads as 8-bit";

    // Channel plot: axes cross at the centre of the centred square, inner square half its side.
    const auto g = ChannelPlotPaletteGrats::geometry(300, 200);
    EXPECT_EQ(g.horizontal, QLineF(50, 100, 250, 100));
    EXPECT_EQ(g.vertical, QLineF(150, 0, 150, 200));
    EXPECT_EQ(g.innerSquare, QRectF(100, 50, 100, 100));
}

// Each round trip compares whole dictionaries, so a setting that is written but not read back, or
// the reverse, shows up as a difference when its value is not the default.
TEST(ParadePalettes, StateAppliesPresentKeysOnlyAndSurvivesHostileValues)
{
    YCbCrParadePaletteContent ycc;
    ycc.setStateFromDict({{"sampling", 4}, {"mode", 2}, {"intensity", 0.25}, {"instantaneous", true}, {"gratMode", 1}});
    YCbCrParadePaletteContent yccBack;
    yccBack.setStateFromDict(ycc.getStateAsDict());
    EXPECT_EQ(yccBack.getStateAsDict(), ycc.getStateAsDict());
    // The graticule's mode travels in the parade's own dictionary, so this one key must reach the
    // graticule without resetting the parade's settings.
    yccBack.setStateFromDict({{"gratMode", 0}});
    EXPECT_EQ(yccBack.graticule()->gratMode(), 0);
    EXPECT_EQ(yccBack.sampling(), 4u) << "keys not present leave their settings";
    EXPECT_EQ(yccBack.mode(), 2);

    RGBParadePaletteContent rgb;
    EXPECT_EQ(rgb.graticule()->gratMode(), RGBParadePaletteGrats::EightBit);
    rgb.setStateFromDict({{"transform", 1}, {"layout", 2}, {"peak", true}, {"gratMode", 0}});
    RGBParadePaletteContent rgbBack;
    rgbBack.setStateFromDict(rgb.getStateAsDict());
    EXPECT_EQ(rgbBack.getStateAsDict(), rgb.getStateAsDict());
    EXPECT_EQ(rgbBack.transform(), 1u);

    ChannelPlotContent plot;
    plot.setStateFromDict({{"xaxis", 1}, {"yaxis", 5}, {"sampling", 2}});
    ChannelPlotContent plotBack;
    plotBack.setStateFromDict(plot.getStateAsDict());
    EXPECT_EQ(plotBack.getStateAsDict(), plot.getStateAsDict());
    EXPECT_EQ(plotBack.paletteTitle(), "Channel Plot: Y x G");

    // Converting a NaN, an infinity or a double beyond the target's range to an integer is
    // undefined in C++, so such values need a check before the conversion and not after it.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const QVariantMap hostile[] = {
        {{"sampling", "many"}, {"mode", nan}, {"intensity", inf}, {"xaxis", -1}, {"yaxis", 1e30}, {"peak", "x"}},
        {{"sampling", -inf}, {"mode", 1e30}, {"intensity", -inf}, {"transform", -3}, {"layout", nan}, {"gratIntensity", nan}},
        {{"sampling", 1e12}, {"mode", QVariantList{1, 2}}, {"intensity", nan}, {"gratMode", 1e20}, {"xaxis", 0.5}},
        {{"sampling", 0}, {"transform", 4000000000.0}, {"xaxis", 7}, {"yaxis", QVariantMap{}}, {"gratIntensity", -2}},
    };
    // The palettes are not reset between rounds, so each dictionary lands on what the last one
    // left and the limits must hold after every round. All three receive every key, including
    // those that belong to another palette.
    for (const auto& state : hostile) {
        for (OrvanePalette* p : std::initializer_list<OrvanePalette*>{&ycc, &rgb, &plot})
            p->setStateFromDict(state);
        for (OVPaletteTrace* p : std::initializer_list<OVPaletteTrace*>{&ycc, &rgb, &plot}) {
            EXPECT_GE(p->sampling(), 1u);
            EXPECT_LE(p->sampling(), 8u);
        }
        // A NaN fails any ordered comparison, so these one-sided checks also catch a NaN that got
        // through.
        EXPECT_GE(ycc.intensity(), 0.0f);
        EXPECT_LE(rgb.intensity(), 1.0f);
        EXPECT_LE(rgb.transform(), 1u);
        EXPECT_GE(plot.xAxisSelection(), 1u);
        EXPECT_LE(plot.yAxisSelection(), 6u);
        EXPECT_GE(rgb.graticule()->gratIntensity(), 0.0f);
    }
}
