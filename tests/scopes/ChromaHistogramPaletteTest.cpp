// The vectorscope, HML balance and histogram palettes without a display: registration, state
// dictionaries (missing keys, hostile values), the graticules' tables and geometry, the colour
// space of untagged frames, and frames flowing from a source's engine into what is drawn.

#include "ChromaHistogramModel.h"
#include "ScopeTestFrames.h"

#include "foundation/FourCC.h"
#include "palettes/PaletteKinds.h"
#include "scopes/ChromaPlaneDrawing.h"
#include "scopes/HMLBalancePaletteContent.h"
#include "scopes/HMLBalancePaletteGrats.h"
#include "scopes/HistogramPaletteContent.h"
#include "scopes/HistogramPaletteGrats.h"
#include "scopes/HistogramScale.h"
#include "scopes/ScopeKinds.h"
#include "scopes/VectorscopePaletteContent.h"
#include "scopes/VectorscopePaletteGrats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace scopetest;

namespace {

const double kInf = std::numeric_limits<double>::infinity(), kNaN = std::nan("");

// A source identity with its own shared engine, released at the end.
struct SharedSource {
    // Only the address of this byte matters: cast to a VideoSource pointer, it is the key of the
    // shared engine. No VideoSource lives there, so nothing may read through the pointer, and a
    // copy of this struct would stand for another source.
    char identity = 0;
    VideoSource* source() { return reinterpret_cast<VideoSource*>(&identity); }
    KTProcessingEngine::Ptr engine() { return KTProcessingEngine::sharedProcessingEngineForSource(source()); }
    // The tests declare the SharedSource before the palette, so the palette is destroyed first and
    // the engine is released after it.
    ~SharedSource() { KTProcessingEngine::releaseEnginesForSource(source()); }
    // Hands the frame to the palette, then runs it through the engine.
    template <typename Palette>
    void frame(Palette& palette, const TestFrame& f, int colorSpace = -1)
    {
        auto d = f.description();
        d->setSource(source());
        // -1 keeps the colour space that makeFrame put into the description; 0 marks the frame as
        // untagged, 1 as Rec. 601 and 2 as Rec. 709.
        if (colorSpace >= 0)
            d->setColorSpace(colorSpace);
        // The palette hears of the format before the frame runs, so that its kernels can be in the
        // engine by then. The tests that pass a single frame and read the result at once depend on
        // this order.
        palette.newSourceFormat(nullptr, d);
        engine()->runOneFrame(f.bytes.data(), f.bytes.size(), *d);
    }
};

} // namespace

TEST(ScopePalettes, RegisteredByNameWithAGraticuleChild)
{
    // The kinds have to be registered before makePalette can find them by name.
    registerScopeKinds();
    for (const char* name : {"VectorscopePaletteContent", "HMLBalancePaletteContent", "LumaHistogramContent",
                             "RGBHistogramContent"}) {
        auto palette = PaletteKinds::makePalette(name);
        ASSERT_NE(palette, nullptr) << name;
        EXPECT_EQ(palette->countOfSubPalettes(), 1u) << name;
        palette->closePalette();
    }
}

TEST(VectorscopePalette, StateDictionariesRoundTripAndSurviveHostileValues)
{
    // The values are chosen to be told apart from one another, and the numbers for "zoomVal" and
    // "yuvyiq" are choices rather than factors: 1 stands for a zoom of 1.875, and 0 for the NTSC
    // space with its stretch of 0.895 by 1.21.
    VectorscopePaletteContent v;
    v.setStateFromDict({{"sampling", 4}, {"mode", 2}, {"intensity", 0.25}, {"yuvyiq", 0}, {"zoomVal", 1},
                        {"instantaneous", true}, {"peak", true}, {"gratStyle", 1}, {"showHueLine", true},
                        {"hueLineDegree", 45.0}, {"hueLinePower", 0.3}, {"showFleshLine", false},
                        {"showColorBarTargets", false}, {"gratIntensity", 0.4}});
    const auto state = v.getStateAsDict();
    // A second palette, which never saw the first dictionary, shows that the values really travel
    // through the saved state.
    VectorscopePaletteContent restored;
    restored.setStateFromDict(state);
    EXPECT_EQ(restored.getStateAsDict(), state);
    EXPECT_FLOAT_EQ(restored.zoom(), 1.875f);
    EXPECT_FLOAT_EQ(restored.xScaleVal(), 0.895f);
    EXPECT_FLOAT_EQ(restored.yScaleVal(), 1.21f);

    // Missing keys keep what is set.
    restored.setStateFromDict({});
    EXPECT_EQ(restored.getStateAsDict(), state);

    // Wrong types, NaN, infinities and numbers far outside an int. Converting such a double to an
    // integer is undefined in C++, so the palette has to check the range before it converts.
    const QVariantMap hostile[] = {
        {{"sampling", "many"}, {"mode", kNaN}, {"intensity", kInf}, {"hueLineDegree", kInf}, {"zoomVal", -7}},
        {{"sampling", -kInf}, {"mode", 1e30}, {"intensity", -kInf}, {"hueLineDegree", 1e30}, {"hueLinePower", kNaN}},
        {{"sampling", 1e12}, {"mode", QVariantList{1, 2}}, {"yuvyiq", -1e9}, {"hueLineDegree", -3.4e38},
         {"gratIntensity", kNaN}, {"peak", "x"}},
    };
    // The dictionaries are applied one after another to the same palette, each on top of what the
    // last one left. Only ranges are checked, so both clamping a value and ignoring it will pass.
    for (const auto& h : hostile) {
        restored.setStateFromDict(h);
        const float hue = restored.graticule()->hueLineDegree();
        EXPECT_TRUE(hue >= 0 && hue <= 360) << hue;
        EXPECT_GE(restored.sampling(), 1u);
        EXPECT_LE(restored.sampling(), 8u);
        EXPECT_GE(restored.intensity(), 0.0f);
        EXPECT_LE(restored.intensity(), 1.0f);
        EXPECT_GE(restored.yuvyiq(), 0);
        EXPECT_LE(restored.yuvyiq(), 3);
        // The zoom is a choice of three steps, so being within a range would not be enough.
        EXPECT_TRUE(restored.zoom() == 1.0f || restored.zoom() == 1.875f || restored.zoom() == 2.0f);
    }
}

TEST(VectorscopeGraticule, HueLineSettersAndDrag)
{
    VectorscopePaletteGrats g;
    g.setBoundsRect(QRectF(0, 0, 300, 200));
    g.setYuvyiq(2);
    // Angles wrap into 0 to 360 with both ends allowed: -30 becomes 330 and 725 becomes 5, while
    // 360 stays as it is and is not turned into 0.
    const struct {
        float in, out;
    } degrees[] = {{-30, 330}, {725, 5}, {360, 360}, {0, 0}, {-720, 0}};
    for (const auto& d : degrees) {
        g.setHueLineDegree(d.in);
        EXPECT_FLOAT_EQ(g.hueLineDegree(), d.out) << d.in;
    }
    // Values where stepping by 360 never ends: a wrapped finite value, or no change.
    g.setHueLineDegree(1e30f);
    EXPECT_TRUE(g.hueLineDegree() >= 0 && g.hueLineDegree() <= 360);
    // 90 is set first so that the three values after it have something to leave unchanged.
    g.setHueLineDegree(90);
    g.setHueLineDegree(std::numeric_limits<float>::infinity());
    g.setHueLineDegree(-std::numeric_limits<float>::infinity());
    g.setHueLineDegree(std::nanf(""));
    EXPECT_FLOAT_EQ(g.hueLineDegree(), 90);
    // Powers are clamped to the range 0 to 1. The last one, 0.5, stays set and is the line length
    // that the grab square is measured with below.
    for (auto [in, out] : {std::pair{1.4f, 1.0f}, {-0.2f, 0.0f}, {0.5f, 0.5f}}) {
        g.setHueLinePower(in);
        EXPECT_FLOAT_EQ(g.hueLinePower(), out) << in;
    }

    // The grab square sits on the line's end; dropping on the centre gives power 0 and angle 0;
    // under the NTSC stretch a dropped end still lands under the pointer.
    EXPECT_FLOAT_EQ(VectorscopePaletteGrats::ringRadius({300, 200}), 93.75f);
    // With the line at 90 degrees and power 0.5, the end lies half a ring radius from the centre
    // (150, 100) along +y: 93.75 x 0.5 = 46.875, so y is 146.875.
    const QRectF grab = g.computeHueLineGrabPosition();
    EXPECT_NEAR(grab.center().x(), 150, 1e-4);
    EXPECT_NEAR(grab.center().y(), 100 + 93.75 * 0.5, 1e-4);
    EXPECT_EQ(grab.size(), QSizeF(6, 6));
    g.setHueLineGrabPosition({150, 100});
    EXPECT_FLOAT_EQ(g.hueLinePower(), 0);
    EXPECT_FLOAT_EQ(g.hueLineDegree(), 0);
    // The pointer position is turned into an angle and a power, and those back into a position.
    // Both ways have to apply the same stretch, or the square would jump away from the pointer on
    // release.
    g.setYuvyiq(0);
    g.setHueLineGrabPosition({180, 140});
    EXPECT_NEAR(g.computeHueLineGrabPosition().center().x(), 180, 1e-3);
    EXPECT_NEAR(g.computeHueLineGrabPosition().center().y(), 140, 1e-3);
}

TEST(VectorscopeGraticule, TargetsPerColourSpace)
{
    VectorscopePaletteGrats g;
    // The numbers are 2 for Rec. 709, 1 for Rec. 601 and 0 for NTSC.
    g.setYuvyiq(2);
    EXPECT_FLOAT_EQ(g.targets().degrees[VectorscopePaletteGrats::Red], 102.2f);
    EXPECT_FLOAT_EQ(g.targets().power[VectorscopePaletteGrats::Magenta], 0.82f);
    EXPECT_FLOAT_EQ(g.targets().fleshLineDegree, 130.0f);
    g.setYuvyiq(1);
    // `auto` makes a copy here, so these targets stay as they are when setYuvyiq is called again.
    const auto rec601 = g.targets();
    g.setYuvyiq(0);
    const auto ntsc = g.targets();
    EXPECT_EQ(ntsc.degrees, rec601.degrees) << "NTSC keeps the Rec. 601 angles";
    EXPECT_EQ(ntsc.power, rec601.power);
    EXPECT_FLOAT_EQ(rec601.xScaleVal, 1.0f);
    EXPECT_FLOAT_EQ(ntsc.xScaleVal, 0.895f);
    EXPECT_FLOAT_EQ(ntsc.yScaleVal, 1.21f);
    g.setYuvyiq(7); // no such space: the targets stay
    EXPECT_EQ(g.targets().degrees, ntsc.degrees);

    // A Rec. 709 red box: +-5 degrees and +-0.05 power around the target.
    const QSizeF size(200, 200);
    g.setYuvyiq(2);
    const QPointF c(100, 100);
    const QPointF red = g.computePoint(102.2f, 0.70f, size);
    // makeTargetRect takes the target as an offset from the centre but returns the box in the
    // coordinates of the whole area, which is why the points tested below are not shifted.
    const QPainterPath box = VectorscopePaletteGrats::makeTargetRect(red - c, size);
    EXPECT_TRUE(box.contains(red));
    // 6 degrees and 0.06 of power are each just outside the box; 4.5 degrees together with 0.04 is
    // still inside, near a corner.
    EXPECT_FALSE(box.contains(g.computePoint(102.2f + 6, 0.70f, size)));
    EXPECT_FALSE(box.contains(g.computePoint(102.2f, 0.76f, size)));
    EXPECT_TRUE(box.contains(g.computePoint(102.2f - 4.5f, 0.66f, size)));
}

TEST(VectorscopeDrawing, EnvelopeArcsAndOutline)
{
    // Radius 5 with scales 1 and 2 gives half axes of 5 and 10. The arc starts at (10, 20 + 10)
    // and its third point lies at 10 degrees; the second is the point at 5 degrees, halfway along.
    const auto a = ChromaPlaneDrawing::arc({10, 20}, 0, 10 * 0.01745328f, 5, 1, 2);
    EXPECT_NEAR(a[0].x(), 10, 1e-6);
    EXPECT_NEAR(a[0].y(), 30, 1e-6) << "angle 0 points up";
    EXPECT_NEAR(a[2].x(), 10 + std::sin(0.1745328) * 5, 1e-5) << "angles grow clockwise";
    EXPECT_NEAR(a[1].y(), 20 + std::cos(0.0872664) * 10, 1e-5);

    std::array<uint32_t, 36> values{};
    values[9] = 20; // a sector at 90 degrees (+Cb)
    std::vector<QPointF> outline;
    ChromaPlaneDrawing::envelopeOutline(values, {0, 0}, 0.5f, 1, 1, outline);
    // Three points for each of the 36 sectors and the first one again to close the line make 109.
    // Sector 9 therefore starts at index 27.
    ASSERT_EQ(outline.size(), 109u);
    EXPECT_EQ(outline.front(), outline.back());
    EXPECT_NEAR(std::hypot(outline[0].x(), outline[0].y()), 0.5, 1e-5) << "an empty sector is one cell out";
    // At half a unit per cell, (20 + 1) x 0.5 is 10.5, and an empty sector still gets (0 + 1) x
    // 0.5.
    EXPECT_NEAR(outline[27].x(), 10.5, 1e-4) << "sector 9 starts at +Cb, (20 + 1) cells out";
}

TEST(VectorscopePalette, AutoFollowsTheFramesMatrixAndAFormatBuildsOnce)
{
    SharedSource s;
    VectorscopePaletteContent v;
    // The peak envelope is switched on before the first frame because the end of this test reads
    // it.
    v.setStateFromDict({{"peak", true}});
    // Untagged frames: standard definition reads Rec. 601, 1080 rows Rec. 709; tags win.
    const struct {
        int width, height, tag, expected;
    } cases[] = {{720, 486, 0, 1}, {1920, 1080, 0, 2}, {720, 486, 2, 2}, {1920, 1080, 1, 1}};
    for (const auto& c : cases) {
        const auto f = makeFrame(FourCC("2vuy"), Pattern::Bars, c.width, c.height);
        s.frame(v, f, c.tag);
        EXPECT_EQ(v.incomingsignalcolorspace(), c.expected) << c.width << "x" << c.height << " tag " << c.tag;
        EXPECT_EQ(v.graticule()->yuvyiq(), c.expected);
    }
    // A space chosen by hand reaches the graticule at once, without waiting for another frame.
    v.setYuvyiq(0);
    EXPECT_EQ(v.graticule()->yuvyiq(), 0);

    const auto f = makeFrame(FourCC("2vuy"), Pattern::Noise, 64, 40, 6);
    for (int i = 0; i < 4; ++i)
        s.frame(v, f);
    // Eight frames of three sizes have passed by now, all of them 8-bit '2vuy'. A rebuild on a
    // mere change of size would show up here as a higher count.
    EXPECT_EQ(v.kernels().rebuildCount(), 1) << "one depth and mode, one build, whatever the frame size";
    ChromaPlaneKernelSet::Envelopes e;
    v.kernels().copyEnvelopes(e);
    // Envelopes has to be marked valid before its peaks mean anything.
    ASSERT_TRUE(e.valid);
    // The expected maxima are those of the noise frame alone, at 256 levels, step 1 and without a
    // band.
    EXPECT_EQ(std::vector<uint32_t>(e.peak[0].begin(), e.peak[0].end()),
              scopemodel::chromaSectors(f.decoded, {256, 1}, {}));
    v.closePalette();
    // Closing the palette has to take its kernels out of the shared engine, which lives on until
    // the source is released.
    EXPECT_TRUE(s.engine()->kernelParamsAsDictionary().isEmpty());
}

TEST(VectorscopeBars, EachBarLandsInOneCellInsideItsTargetBox)
{
    // 75 % bars: per bar one plane cell at the bar's 8-bit (Cb, Cr) from exact levels, times four at
    // 10 bits (Y'CbCr formats; R'G'B' formats carry 191 or 767 for 0.75, so chroma may move by up to
    // B / 256 codes). At 1080 rows (Rec. 709) every coloured bar lies in its target box. (The Rec. 601
    // table puts red and cyan at 103.6 and 283.6 degrees, while 75 % Rec. 601 red lies at 108.6:
    // on the box's edge, so 486 rows check the cells only.)
    const double barRGB[8][3] = {{1, 1, 1}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                                 {.75, 0, .75}, {.75, 0, 0}, {0, 0, .75}, {0, 0, 0}};
    // White and black have no target: neither has any chroma, so both fall on the centre cell.
    // That is why eight bars light seven cells.
    const int targetOfBar[8] = {-1, VectorscopePaletteGrats::Yellow, VectorscopePaletteGrats::Cyan,
                                VectorscopePaletteGrats::Green, VectorscopePaletteGrats::Magenta,
                                VectorscopePaletteGrats::Red, VectorscopePaletteGrats::Blue, -1};
    for (int height : {486, 1080}) {
        const bool rec709 = height > 600;
        const double kr = rec709 ? 0.2126 : 0.299, kb = rec709 ? 0.0722 : 0.114;
        VectorscopePaletteGrats::Targets targets;
        // An assertion and not an expectation, because the comparisons below would be meaningless
        // without a filled table.
        ASSERT_TRUE(VectorscopePaletteGrats::targetsFor(rec709 ? 2 : 1, targets));
        for (uint32_t codec : allCodecs()) {
            SCOPED_TRACE(std::to_string(height) + " rows, codec " + std::to_string(codec));
            const auto f = makeFrame(codec, Pattern::Bars, 96, height);
            const uint32_t b = f.levels();
            const double k = b / 256.0;
            KTProcessingEngine engine(fakeSource());
            engine.setConcurrentThreadCount(4);
            FillingOwner owner;
            auto plane = ScopeKernelOutput::make({b, b, KTProcessingEngineOutput::FormatBytes, b, 1, 4, false}, &owner);
            engine.addKernelNamed("VectorscopeWeighted", plane);
            engine.runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
            const uint8_t* cells = plane->ptr1();
            // These formats store R'G'B', so their chroma comes from rounded channel values and
            // needs the slack used further down.
            const bool rgb = codec == FourCC("BGRA") || codec == FourCC("ARGB") || codec == FourCC("RGBA") ||
                             codec == FourCC("r210") || codec == FourCC("R10k");
            size_t lit = 0;
            for (size_t i = 0; i < size_t(b) * b; ++i)
                lit += cells[i] != 0;
            EXPECT_EQ(lit, 7u) << "six colours and the centre";
            for (int bar = 0; bar < 8; ++bar) {
                const double* c = barRGB[bar];
                const double y = kr * c[0] + (1 - kr - kb) * c[1] + kb * c[2];
                // Rounded to the 8-bit code first and scaled afterwards, so the 10-bit cell is
                // exactly four times the 8-bit one. For Rec. 709 red at 0.75, luma is 0.159, Cb is
                // 128 - 19.2, rounded to 109, and Cr is 128 + 84 = 212; at 10 bits they are 436
                // and 848.
                const int cb = int(std::lround(128 + 112 * (c[2] - y) / (1 - kb)) * k);
                const int cr = int(std::lround(128 + 112 * (c[0] - y) / (1 - kr)) * k);
                int found = -1;
                // R'G'B' formats are searched over 3 x 3 cells at 8 bits and 9 x 9 at 10 bits. For
                // Y'CbCr the slack is 0 and the exact cell has to be lit.
                const int slack = rgb ? int(k) : 0;
                for (int dr = -slack; dr <= slack && found < 0; ++dr)
                    for (int db = -slack; db <= slack && found < 0; ++db)
                        if (cells[size_t(cr + dr) * b + size_t(cb + db)])
                            found = (cr + dr) * int(b) + cb + db;
                // Stops the test here, because the row and column are taken from `found` below and
                // -1 would give a false position.
                ASSERT_GE(found, 0) << "bar " << bar << " at Cb " << cb << " Cr " << cr;
                if (targetOfBar[bar] < 0 || !rec709)
                    continue;
                // Angle counter-clockwise from +Cb; power against the ring radius of 0.9375 x B / 2 codes.
                const double x = found % int(b) - b / 2.0, yy = found / int(b) - b / 2.0;
                double angle = std::atan2(yy, x) * 180 / M_PI;
                if (angle < 0)
                    angle += 360;
                const double power = std::hypot(x, yy) / (0.9375 * b / 2);
                const size_t t = size_t(targetOfBar[bar]);
                double dAngle = std::fabs(angle - targets.degrees[t]);
                // Takes the shorter way round the circle: 359 and 1 are 2 degrees apart, not 358.
                dAngle = std::min(dAngle, 360 - dAngle);
                EXPECT_LT(dAngle, 5.0) << "bar " << bar;
                EXPECT_LT(std::fabs(power - targets.power[t]), 0.05) << "bar " << bar;
            }
            engine.deleteKernelsWithDelegate(&owner);
        }
    }
}

TEST(HmlBalancePalette, ThresholdCodesLayoutAndState)
{
    // Codes are cut, not rounded, and clamped to the depth's range. -5 IRE at 10 bits is 64 - 43.8
    // = 20.2 and gives 20; -20 IRE at 8 bits would be -27.8 and gives 0; 200 IRE would be 454 and
    // gives 255.
    const struct {
        int32_t ire;
        uint32_t levels, code;
    } codes[] = {{10, 256, 37}, {90, 256, 213}, {10, 1024, 151}, {90, 1024, 852},
                 {-20, 256, 0},  {-5, 1024, 20}, {200, 256, 255}, {-1000, 1024, 0}};
    for (const auto& c : codes)
        EXPECT_EQ(HMLBalancePaletteContent::codePointForIRE(c.ire, c.levels), c.code) << c.ire << " " << c.levels;

    // One wide and one tall area, since the room for three touching circles is limited by the
    // height in one and by the width in the other.
    for (QSizeF area : {QSizeF(600, 200), QSizeF(200, 600)}) {
        const auto l = HMLBalancePaletteGrats::layout(area.width(), area.height(), 14);
        for (int i = 0; i < 2; ++i) {
            const QPointF d = l.squares[size_t(i + 1)].center() - l.squares[size_t(i)].center();
            EXPECT_NEAR(std::hypot(d.x(), d.y()), l.diameter, 1e-9) << "neighbouring circles touch";
        }
        const double left = l.squares[0].left(), right = area.width() - l.squares[2].right();
        EXPECT_NEAR(left, right, 1e-9) << "centred horizontally";
        const double available = area.height() - 14 - 10;
        // These work out to the upper edge of square 1 and the lower edge of square 0. For squares
        // of equal height, the two add up to the available height exactly when the pair is centred
        // in it.
        const double bottom = l.squares[1].bottom() - l.squares[1].height(), top = l.squares[0].top() + l.squares[0].height();
        EXPECT_NEAR(bottom, available - top, 1e-9) << "centred vertically in the available height";
    }

    HMLBalancePaletteContent h;
    h.setStateFromDict({{"sampling", 2}, {"mode", 1}, {"intensity", 0.7}, {"zoom", 2.5}, {"lowIREThreshold", 5},
                        {"highIREThreshold", 95}});
    const auto state = h.getStateAsDict();
    HMLBalancePaletteContent restored;
    restored.setStateFromDict(state);
    EXPECT_EQ(restored.getStateAsDict(), state);
    // The values that cannot be read, such as NaN for the mode or a map for the high threshold,
    // have to leave 1 and 95 from the earlier state. The finite but huge low threshold is taken
    // and clamped instead.
    restored.setStateFromDict({{"zoom", kInf}, {"mode", kNaN}, {"lowIREThreshold", -1e20}, {"sampling", "x"},
                               {"highIREThreshold", QVariantMap{}}, {"intensity", -kInf}});
    EXPECT_GE(restored.zoom(), 0.01f);
    EXPECT_LE(restored.zoom(), 10.0f);
    EXPECT_EQ(restored.mode(), 1);
    EXPECT_EQ(restored.highIREThreshold(), 95);
    EXPECT_EQ(restored.kernels().settings().low, 0u) << "a negative threshold clamps to code 0";
}

TEST(HmlBalancePalette, FramesSplitIntoBands)
{
    SharedSource s;
    HMLBalancePaletteContent h;
    // Set before the frame arrives, so that the envelopes are there to be copied after this single
    // frame.
    h.setShowPeakEnvelope(true);
    const auto f = makeFrame(FourCC("v210"), Pattern::Noise, 60, 20, 3);
    s.frame(h, f);
    ChromaPlaneKernelSet::Envelopes e;
    h.kernels().copyEnvelopes(e);
    ASSERT_TRUE(e.valid);
    const scopemodel::Band::Kind kinds[3] = {scopemodel::Band::Low, scopemodel::Band::Mid, scopemodel::Band::High};
    for (size_t b = 0; b < 3; ++b)
        EXPECT_EQ(std::vector<uint32_t>(e.peak[b].begin(), e.peak[b].end()),
                  scopemodel::chromaSectors(f.decoded, {1024, 1}, {kinds[b], 151, 852}))
            << b;
    h.closePalette();
}

TEST(HistogramScale, LogarithmicFullScaleAndPowers)
{
    // The logarithmic scale is 100 x log10 of the pixel count: 2073600 pixels, a 1920 x 1080
    // frame, give 631.67, and the full scale is that number cut to an integer.
    EXPECT_EQ(HistogramScale::logFullScale(2073600), 631u);
    EXPECT_NEAR(HistogramScale::logScale(2073600), 631.67, 0.01);
    EXPECT_EQ(HistogramScale::exponents(2073600), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(HistogramScale::exponents(1).empty());
    EXPECT_TRUE(HistogramScale::exponents(0).empty());
    // Only powers below the pixel count are listed: 10 pixels give 10^0 but not 10^1, and a single
    // pixel gives none.
    EXPECT_EQ(HistogramScale::exponents(10), (std::vector<int>{0}));
    EXPECT_EQ(HistogramScale::superScriptOf("1x0-9"), QString::fromUtf8("¹⁰⁹"));
    EXPECT_EQ(HistogramScale::powerLabel(6), QString::fromUtf8("10⁶"));

    LumaHistogramGrats luma;
    luma.setNumberOfPixels(2073600);
    luma.setScaleType(1);
    // 646.67 less the 15 below the baseline leaves 631.67, so one unit of the scale is one point
    // and 10^6 lies 600 above the baseline.
    const auto lines = luma.powerLines(646.67);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_DOUBLE_EQ(lines[0].y, 15);
    EXPECT_NEAR(lines[6].y, 15 + 600 / 631.67 * 631.67, 0.05);
    EXPECT_EQ(luma.guides(335)[0], 35.5);

    RGBHistogramGrats rgb;
    rgb.setNumberOfPixels(2073600);
    rgb.setScaleType(1);
    // 315 less the same 15 leaves 100 for each of the three panels, so their baselines lie at 15,
    // 115 and 215. The first line of each panel is its baseline: wider, and without a label.
    const auto panels = rgb.powerLines(315);
    ASSERT_EQ(panels.size(), 18u) << "10^0 to 10^5 in each of three panels";
    for (int p = 0; p < 3; ++p) {
        EXPECT_TRUE(panels[size_t(6 * p)].label.isEmpty());
        EXPECT_EQ(panels[size_t(6 * p)].width, 2.5);
        EXPECT_EQ(panels[size_t(6 * p + 1)].label, QString::fromUtf8("10¹"));
        EXPECT_EQ(panels[size_t(6 * p + 5)].label, QString::fromUtf8("10⁵"));
        EXPECT_DOUBLE_EQ(panels[size_t(6 * p)].y, 15 + 100.0 * p);
    }
    // Overlaid channels share one full-height panel, which has room for 10^6 again, hence seven
    // lines.
    rgb.setLayout(1);
    EXPECT_EQ(rgb.powerLines(315).size(), 7u);
    rgb.setScaleType(0);
    rgb.setMode(1);
    // At a width of 255 one point is one 8-bit code, so the studio guides for black and white lie
    // at 16 and 235.
    EXPECT_DOUBLE_EQ(rgb.guides(255)[0], 16);
    EXPECT_DOUBLE_EQ(rgb.guides(255)[2], 235);
    rgb.setMode(2);
    // The unclamped histogram has twice as many bins as levels and starts half the levels below 0,
    // so black lies at a quarter of the width and white at three quarters.
    EXPECT_DOUBLE_EQ(rgb.guides(400)[0], 100);
    EXPECT_DOUBLE_EQ(rgb.guides(400)[2], 300);
}

TEST(HistogramPalettes, StateAndFramesIntoTheDrawnSums)
{
    RGBHistogramContent r;
    r.setStateFromDict({{"sampling", 2}, {"mode", 2}, {"layout", 2}, {"scaling", 1}});
    EXPECT_EQ(r.layout(), 1) << "any non-zero layout overlays";
    EXPECT_EQ(r.graticule()->layout(), 1);
    EXPECT_EQ(r.graticule()->mode(), 2u);
    EXPECT_EQ(r.graticule()->scaleType(), 1);
    // None of these can be read as a number of the right kind, so the mode and the sampling from
    // the dictionary before must survive.
    r.setStateFromDict({{"mode", kNaN}, {"sampling", -kInf}, {"scaling", "log"}, {"layout", QVariantList{}}});
    EXPECT_EQ(r.getStateAsDict().value("mode").toUInt(), 2u);
    EXPECT_EQ(r.sampling(), 2u);

    SharedSource s;
    LumaHistogramContent l;
    // One column of 30 equal pixels puts the whole frame into a single bin, which makes the
    // largest count the same as the number of pixels.
    const auto flat = makeFrame(FourCC("v408"), Pattern::Flat, 1, 30);
    s.frame(l, flat);
    HistogramKernelSet::Snapshot snapshot;
    l.kernels().copySnapshot(snapshot);
    ASSERT_EQ(snapshot.channels.size(), 1u);
    EXPECT_EQ(snapshot.channels[0], scopemodel::lumaHistogram(flat.decoded, {256, 1}));
    EXPECT_EQ(HistogramPaletteBase::fullScale(snapshot), 30u) << "one bin holds the frame and reaches the top";
    EXPECT_EQ(l.graticule()->numberOfPixels(), 30);

    // The linear full scale takes every bin of every channel, the hidden ones too.
    HistogramKernelSet::Snapshot shared;
    shared.channels = {{1, 2, 0, 0}, {0, 3, 0, 9}, {4, 0, 0, 0}};
    EXPECT_EQ(HistogramPaletteBase::fullScale(shared), 9u);
    // With logarithmic scaling the full scale comes from the number of pixels and no longer from
    // the bins, so the 9 above has no say in it.
    shared.scaling = 1;
    shared.numberOfPixels = 2073600;
    EXPECT_EQ(HistogramPaletteBase::fullScale(shared), 631u);
    l.closePalette();
}

// Each bin stands in the middle of its step, and the strip closes down to the baseline at both
// ends: a bar in the first or last bin shows both its slopes, as a bar inside does (it was drawn
// with only one, half cut at the palette's edge).
TEST(HistogramStrip, EdgeBinsShowWholeInsideTheStrip)
{
    std::vector<QPointF> strip;
    // Four bins from x = 100 on the baseline y = 20, with a step of 5 points, a height of 50 and a
    // full scale of 10. A count of 10 therefore reaches 20 + 50 = 70.
    HistogramScale::barStrip({10, 0, 0, 10}, 4, 100, 20, 5, 50, 10, strip);
    // Four points for each bin and two more at either end.
    ASSERT_EQ(strip.size(), 2 + 4 * 4 + 2u);
    EXPECT_EQ(strip.front(), QPointF(100, 20));                 // starts on the baseline at x0
    EXPECT_EQ(strip[2], QPointF(102, 20));                      // bin 0 centred in its 5-point step
    EXPECT_EQ(strip[3], QPointF(102, 70));                      // full height
    // The last bin's step starts at 100 + 3 x 5 = 115. Its top is one point wide and centred in
    // the step, so it runs from 117 to 118.
    EXPECT_EQ(strip[2 + 3 * 4 + 3], QPointF(118, 70));          // the last bin's top, one point wide
    EXPECT_EQ(strip.back(), QPointF(120, 20));                  // and down to the baseline at x0 + 4 u
    for (const QPointF& p : strip) {
        EXPECT_GE(p.x(), 100);
        EXPECT_LE(p.x(), 120);
    }
    // A step of a point or less is not centred; nothing for a zero full scale.
    HistogramScale::barStrip({1, 1}, 2, 0, 0, 0.5, 10, 1, strip);
    EXPECT_EQ(strip[2].x(), 0);
    // The vector still holds the points of the call before, so finding it empty shows that
    // barStrip clears it even when there is nothing to draw.
    HistogramScale::barStrip({1, 1}, 2, 0, 0, 5, 10, 0, strip);
    EXPECT_TRUE(strip.empty());
}
