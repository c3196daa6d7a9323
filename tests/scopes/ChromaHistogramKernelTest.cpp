// The vectorscope, HML balance and histogram kernels through the real processing engine against the
// reference model, bit for bit: every pixel format, sampling step and slice count, on bars, sweeps,
// flat fields and noise, plus the shapes that break slicing (two rows, more slices than rows, a
// 'v210' width inside a group, slices beyond the scratch).

#include "ChromaHistogramModel.h"
#include "ScopeTestFrames.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/FourCC.h"
#include "foundation/YCbCrMatrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace scopetest;
namespace SKO = ScopeKernelOutput;
using scopemodel::Band;

namespace {

// Takes the bytes from the top one down, so 0x32767579 reads "2vuy" in the failure trace.
std::string codecName(uint32_t c)
{
    return {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
}

// Registration sets this property to 0 on the envelope and histogram outputs; the weighted, mono
// and colour planes go without it.
constexpr KernelPropertyId kFill = OV_FOURCC('f', 'i', 'l', 'l');

// Copies the first width x height elements at ptr1() as one packed run, so T must have the size of
// the output's element: uint8_t for FormatBytes, uint32_t for the 32-bit formats.
template <typename T>
std::vector<T> visible(const KTProcessingEngineOutput& output)
{
    std::vector<T> v(size_t(output.width()) * output.height());
    std::memcpy(v.data(), output.ptr1(), v.size() * sizeof(T));
    return v;
}

// Returns -1 for equal vectors, -2 for different sizes, else the first differing index. A failure
// then prints one number instead of two planes of up to 1024 x 1024 values.
template <typename T>
long firstDifference(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size())
        return -2;
    // Equal planes are settled in one comparison; the element loop runs only to locate a
    // difference.
    if (std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0)
        return -1;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return long(i);
    return -1;
}

// HML thresholds of 10 and 90 IRE.
Band bandOf(Band::Kind kind, uint32_t levels)
{
    // With black at 16 and white at 235, 10 IRE is 16 + 21.9, cut to 37, and 90 IRE is 16 + 197.1,
    // cut to 213. At 10 bits the same sums are 151.6 and 852.4.
    return levels == 1024 ? Band{kind, 151, 852} : Band{kind, 37, 213};
}

// The outputs of one band, together with the thresholds they were registered with, so that the
// model can be asked for the same band later.
struct PlaneOutputs {
    Band band;
    std::shared_ptr<KTProcessingEngineOutput> weighted, mono, envelope;
    std::shared_ptr<KTProcessingEngineOutput> color; // the vectorscope's only
};

// Returns the undivided plane first, then Low, Mid and High. expectPlanesMatch relies on that
// order when it takes index 0 as the whole and index 1 for the thresholds.
std::vector<PlaneOutputs> registerPlanes(KTProcessingEngine& engine, FillingOwner& owner, uint32_t levels,
                                         uint32_t step, uint32_t slices, Band crossed = {})
{
    SKO::Shape plane{levels, levels, KTProcessingEngineOutput::FormatBytes, levels, step, slices, false};
    SKO::Shape sectors{36, 1, KTProcessingEngineOutput::FormatUnsigned32, levels, step, slices, false, levels * levels};
    std::vector<PlaneOutputs> all;
    const std::pair<Band::Kind, const char*> kinds[] = {
        {Band::All, ""}, {Band::Low, "LowPass"}, {Band::Mid, "MidPass"}, {Band::High, "HighPass"}};
    for (auto [kind, suffix] : kinds) {
        Band band = bandOf(kind, levels);
        // The kind of `crossed` is only a switch here: the default All keeps the 10 and 90 IRE
        // codes, and anything else puts its two thresholds on all four bands, each of which keeps
        // its own kind.
        if (crossed.kind != Band::All)
            band.low = crossed.low, band.high = crossed.high;
        PlaneOutputs o{band, SKO::make(plane, &owner), SKO::make(plane, &owner), SKO::make(sectors, &owner), nullptr};
        o.envelope->setProperty(kFill, 0);
        for (const auto& out : {o.weighted, o.mono, o.envelope}) {
            out->setProperty(OVLowThresholdProp, band.low);
            out->setProperty(OVHighThresholdProp, band.high);
        }
        // Kernel names are put together from parts: "VectorscopeWeighted" for the whole plane,
        // "HMLBalanceWeightedLowPass" for the low band.
        const QString prefix = kind == Band::All ? "Vectorscope" : "HMLBalance";
        engine.addKernelNamed(prefix + "Weighted" + suffix, o.weighted);
        engine.addKernelNamed(prefix + "Mono" + suffix, o.mono);
        engine.addKernelNamed(prefix + "MaxEnvelope" + suffix, o.envelope);
        if (kind == Band::All) {
            const SKO::Shape cells{levels, levels, KTProcessingEngineOutput::FormatColour32, levels, step, slices, false,
                                   8 * levels * levels};
            o.color = SKO::make(cells, &owner);
            engine.addKernelNamed("VectorscopeColor", o.color);
        }
        all.push_back(o);
    }
    return all;
}

// The expected values come from f.decoded while the engine was given f.bytes, so a mistake in
// unpacking a pixel format shows up here as well as one in counting.
void expectPlanesMatch(const std::vector<PlaneOutputs>& outputs, const TestFrame& f, uint32_t step)
{
    const scopemodel::Sampling s{f.levels(), step};
    std::vector<uint32_t> bandSum(size_t(s.levels) * s.levels, 0);
    for (const auto& o : outputs) {
        SCOPED_TRACE("band " + std::to_string(o.band.kind));
        const auto weighted = visible<uint8_t>(*o.weighted);
        EXPECT_EQ(firstDifference(weighted, scopemodel::chromaPlane(f.decoded, s, o.band, false)), -1) << "weighted";
        EXPECT_EQ(firstDifference(visible<uint8_t>(*o.mono), scopemodel::chromaPlane(f.decoded, s, o.band, true)), -1)
            << "mono";
        EXPECT_EQ(visible<uint32_t>(*o.envelope), scopemodel::chromaSectors(f.decoded, s, o.band)) << "sectors";
        if (o.color) {
            EXPECT_EQ(firstDifference(visible<uint32_t>(*o.color), scopemodel::vectorscopeColor(f.decoded, s)), -1)
                << "color";
        }
        // The sums are 32 bits wide because three byte cells can add up to 765.
        if (o.band.kind != Band::All)
            for (size_t i = 0; i < weighted.size(); ++i)
                bandSum[i] += weighted[i];
    }
    // Ordered thresholds split the pixels: where no cell saturates, the bands add up to the whole.
    const auto whole = visible<uint8_t>(*outputs[0].weighted);
    // With thresholds 200 and 50, a pixel of luma 100 is both below the first and above the
    // second, so Low and High each count it and the sum exceeds the whole. A cell at 255 may stand
    // for more hits than it shows, so it cannot be compared with a sum either.
    if (outputs[1].band.low <= outputs[1].band.high && std::find(whole.begin(), whole.end(), 255) == whole.end()) {
        EXPECT_EQ(firstDifference(std::vector<uint32_t>(whole.begin(), whole.end()), bandSum), -1) << "band split";
    }
}

struct HistogramOutputs {
    std::shared_ptr<KTProcessingEngineOutput> luma;
    std::shared_ptr<KTProcessingEngineOutput> rgb[3][3]; // [transform][channel]
};

// Each output is a single row of `slices` areas of `bins` counters, one area behind the other;
// summed() folds them into one histogram.
HistogramOutputs registerHistograms(KTProcessingEngine& engine, FillingOwner& owner, uint32_t levels, uint32_t step,
                                    uint32_t slices)
{
    HistogramOutputs o;
    auto make = [&](uint32_t bins) {
        auto out = std::make_shared<KTProcessingEngineOutput>();
        out->setDelegate(&owner);
        out->setWidth(slices * bins);
        out->setHeight(1);
        out->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
        // This property carries the number of levels, 256 or 1024, and not a count of bits.
        out->setProperty(OVOutputBufferBitDepthPerPixelProp, levels);
        out->setProperty(OVOutputBufferSubsamplingProp, step);
        out->setProperty(SKO::ScratchSlicesProp, slices);
        out->setProperty(kFill, 0);
        out->generateInternalBuffersOfSize(slices * bins * 4);
        return out;
    };
    o.luma = make(levels);
    engine.addKernelNamed("LumaHistogram", o.luma);
    const char* names[] = {"RGBHistogramRPass", "RGBHistogramGPass", "RGBHistogramBPass"};
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 3; ++c) {
            // The R, G and B histograms have twice as many bins as there are levels, because the
            // unclamped transform needs room below 0 and above the maximum.
            o.rgb[t][c] = make(2 * levels);
            // Each of the three kernel names is added three times, so the transform stored on the
            // output is what tells those instances apart.
            o.rgb[t][c]->setProperty(OVTransformProp, t);
            engine.addKernelNamed(names[c], o.rgb[t][c]);
        }
    return o;
}

// Relies on the output's width being a multiple of `bins`: with 256 bins, element 300 is bin 44 of
// the second area.
std::vector<uint32_t> summed(const KTProcessingEngineOutput& output, uint32_t bins)
{
    const auto all = visible<uint32_t>(output);
    std::vector<uint32_t> sum(bins, 0);
    for (size_t i = 0; i < all.size(); ++i)
        sum[i % bins] += all[i];
    return sum;
}

void expectHistogramsMatch(const HistogramOutputs& o, const TestFrame& f, uint32_t step)
{
    const scopemodel::Sampling s{f.levels(), step};
    EXPECT_EQ(summed(*o.luma, s.levels), scopemodel::lumaHistogram(f.decoded, s)) << "luma";
    // The matrix is read from the frame's own description, so that the model converts with the one
    // the engine was told of. Only transform 2 uses it.
    const int colorSpace = colorSpaceCodeOf(ycbcrMatrixOf(*f.description()));
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(firstDifference(summed(*o.rgb[t][c], 2 * s.levels),
                                      scopemodel::rgbHistogram(f.decoded, s, c, t, colorSpace)),
                      -1)
                << "transform " << t << " channel " << c;
}

// The frames are built in this order, so one index serves for both the frame and its pattern name.
const Pattern kPatterns[] = {Pattern::Bars, Pattern::RGBSweep, Pattern::LumaSweep, Pattern::Flat, Pattern::Noise};

} // namespace

// Checks the model by itself, without an engine. (1, 100) lies at 0.6 degrees and (-1, 100) at
// 359.4, the two sides of the wrap from sector 35 to 0; (100, 1) and (100, -1) lie on either side
// of 90 degrees. A pixel without chroma counts as angle 0.
TEST(ChromaPlaneKernels, SectorsRunClockwiseFromPlusCr)
{
    struct Case {
        int db, dr;
        uint32_t sector;
    } const cases[] = {{0, 5, 0}, {5, 0, 9}, {0, -5, 18}, {-5, 0, 27}, {1, 100, 0}, {-1, 100, 35},
                       {100, 1, 8}, {100, -1, 9}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(scopemodel::chromaSectorOf(c.db, c.dr), c.sector) << c.db << ", " << c.dr;
}

// Runs every pattern through an engine for each format's two (slice count, step) runs, with the
// outputs `registerAll` makes, and checks each frame with `expect`.
template <typename Register, typename Expect>
void forEveryFormatStepAndSliceCount(uint32_t seed, Register registerAll, Expect expect)
{
    // 100 pixels are 16 full 'v210' groups of six and a last one of four, so the main run also
    // covers a partly filled group.
    const int width = 100, height = 37;
    const auto& codecs = allCodecs();
    for (size_t i = 0; i < codecs.size(); ++i) {
        std::vector<TestFrame> frames;
        for (auto p : kPatterns)
            frames.push_back(makeFrame(codecs[i], p, width, height, seed));
        for (const auto [slices, step] : engineRunsOfFormat(i)) {
            SCOPED_TRACE(codecName(codecs[i]) + " slices " + std::to_string(slices) + " S " + std::to_string(step));
            KTProcessingEngine engine(fakeSource());
            // The engine and the outputs get the same slice count, so each slice has an area of
            // its own to count in.
            engine.setConcurrentThreadCount(slices);
            FillingOwner owner;
            const auto outputs = registerAll(engine, owner, frames[0].levels(), step, slices);
            // All patterns run through the same outputs, so counts left over from one frame would
            // make the next one differ from its model.
            for (size_t f = 0; f < frames.size(); ++f) {
                SCOPED_TRACE(patternName(kPatterns[f]));
                engine.runOneFrame(frames[f].bytes.data(), frames[f].bytes.size(), *frames[f].description());
                expect(outputs, frames[f], step);
            }
            // The owner is declared after the engine and is destroyed before it, so its kernels
            // have to leave the engine first.
            engine.deleteKernelsWithDelegate(&owner);
        }
    }
}

TEST(ChromaPlaneKernels, MatchTheModelForEveryFormatStepAndSliceCount)
{
    // The lambda is needed for the default argument: a plain pointer to registerPlanes would
    // demand `crossed` too. registerHistograms has no default and can be passed as it is.
    forEveryFormatStepAndSliceCount(
        11, [](auto&&... a) { return registerPlanes(a...); }, expectPlanesMatch);
}

TEST(HistogramKernels, MatchTheModelForEveryFormatStepAndSliceCount)
{
    forEveryFormatStepAndSliceCount(13, registerHistograms, expectHistogramsMatch);
}

TEST(ChromaPlaneAndHistogramKernels, EdgeShapes)
{
    struct Case {
        const char* what;
        uint32_t codec;
        int width, height;
        // `engineSlices` is how many slices the engine runs and `areas` how many the outputs are
        // sized for. They are equal in all these cases; the next test sets them apart.
        uint32_t step, engineSlices, areas;
        Band crossed;
    };
    const Case cases[] = {
        {"two rows run no slice: everything empty", FourCC("2vuy"), 16, 2, 1, 4, 4, {}},
        {"more slices than rows and than shares of columns", FourCC("BGRA"), 12, 3, 1, 7, 7, {}},
        {"step 0 counts as 1", FourCC("yuvs"), 20, 9, 0, 2, 2, {}},
        {"v210 width inside a group", FourCC("v210"), 50, 11, 1, 3, 3, {}},
        {"an odd 4:2:2 width leaves the last column without a pair", FourCC("v210"), 47, 9, 1, 2, 2, {}},
        {"'2vuy': an even count of pairs, then a lone pixel", FourCC("2vuy"), 45, 9, 1, 2, 2, {}},
        {"'yuvs': an odd count of pairs", FourCC("yuvs"), 46, 9, 1, 2, 2, {}},
        {"'2vuy': an odd count of pairs, then a lone pixel", FourCC("2vuy"), 47, 9, 1, 2, 2, {}},
        {"'yuvs': an odd count of pairs, then a lone pixel", FourCC("yuvs"), 43, 9, 1, 3, 3, {}},
        {"crossed thresholds follow the comparisons", FourCC("v408"), 40, 20, 1, 2, 2, {Band::Mid, 200, 50}},
        {"tall flat frame saturates at 255", FourCC("v408"), 4, 600, 1, 4, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the 600-row case is flat: its 4 x 600 pixels all fall into one cell, 2400 hits
        // where the byte stops at 255. Noise would scatter them.
        const auto f = makeFrame(c.codec, c.height > 300 ? Pattern::Flat : Pattern::Noise, c.width, c.height, 3);
        KTProcessingEngine engine(fakeSource());
        engine.setConcurrentThreadCount(c.engineSlices);
        FillingOwner owner;
        const auto planes = registerPlanes(engine, owner, f.levels(), c.step, c.areas, c.crossed);
        const auto histograms = registerHistograms(engine, owner, f.levels(), c.step, c.areas);
        engine.runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
        expectPlanesMatch(planes, f, c.step);
        expectHistogramsMatch(histograms, f, c.step);
        // Agreement with the model does not prove that the limit was reached, so the largest cell
        // is checked as well.
        if (c.height > 300) {
            const auto w = visible<uint8_t>(*planes[0].weighted);
            EXPECT_EQ(*std::max_element(w.begin(), w.end()), 255);
        }
        engine.deleteKernelsWithDelegate(&owner);
    }
}

TEST(ChromaPlaneAndHistogramKernels, SlicesBeyondTheAreasCountNothingAndCorruptNothing)
{
    // The engine has four slices, the outputs were sized for two: slices 2 and 3 (columns 96 to
    // 191 of 192, a share of 48 each) count nothing.
    const auto f = makeFrame(FourCC("2vuy"), Pattern::Noise, 192, 10, 5);
    KTProcessingEngine engine(fakeSource());
    engine.setConcurrentThreadCount(4);
    FillingOwner owner;
    const auto planes = registerPlanes(engine, owner, f.levels(), 1, 2);
    const auto histograms = registerHistograms(engine, owner, f.levels(), 1, 2);
    engine.runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
    // The left half becomes a frame of its own, so the model counts just what slices 0 and 1 see.
    // Rows are copied one at a time because the pixels lie row after row at the full width. Only
    // the decoded part is cut; the description stays, as the checks read nothing but its matrix.
    auto left = f;
    left.decoded.width = 96;
    left.decoded.pixels.clear();
    for (int y = 0; y < f.height; ++y) {
        const auto row = f.decoded.pixels.begin() + ptrdiff_t(y) * f.width;
        left.decoded.pixels.insert(left.decoded.pixels.end(), row, row + 96);
    }
    expectPlanesMatch(planes, left, 1);
    expectHistogramsMatch(histograms, left, 1);
    engine.deleteKernelsWithDelegate(&owner);
}
