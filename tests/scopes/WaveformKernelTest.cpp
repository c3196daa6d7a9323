// The waveform kernels (Luma, Chroma and Flat traces and envelopes, Mono) through the real
// processing engine against the reference model, bit for bit: every pixel format, sampling step and slice count, on bars, sweeps, flat fields, noise, a
// 'v210' width that ends inside a group and a frame too short to run any slice.

#include "ScopeTestFrames.h"

#include "engine/KTProcessingEngine.h"
#include "engine/KernelLocator.h"
#include "foundation/FourCC.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace scopetest;
namespace SKO = ScopeKernelOutput;

namespace {

std::string codecName(uint32_t c)
{
    return {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
}

struct FilteredOutputs {
    scopemodel::Filter filter;
    std::shared_ptr<KTProcessingEngineOutput> trace, minimum, maximum;
};

struct WaveformOutputs {
    std::shared_ptr<KTProcessingEngineOutput> weighted, mono, minimum, maximum;
    std::vector<FilteredOutputs> filtered; // Chroma and Flat
};

// Every waveform kernel with `columns` rows of trace and elements of envelope, sized as the waveform
// scope sizes them (no slice areas).
WaveformOutputs registerWaveform(KTProcessingEngine& engine, FillingOwner& owner, int columns, uint32_t levels,
                                 uint32_t step)
{
    SKO::Shape trace{levels, uint32_t(columns), KTProcessingEngineOutput::FormatBytes, levels, step, SKO::kPerColumn, true};
    SKO::Shape envelope{uint32_t(columns), 1, KTProcessingEngineOutput::FormatUnsigned32, levels, step, SKO::kPerColumn,
                        false};
    WaveformOutputs o{SKO::make(trace, &owner), SKO::make(trace, &owner), SKO::make(envelope, &owner),
                      SKO::make(envelope, &owner), {}};
    o.minimum->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), 2147483647u);
    o.maximum->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), 0u);
    engine.addKernelNamed("WaveformWeighted", o.weighted);
    engine.addKernelNamed("WaveformMono", o.mono);
    engine.addKernelNamed("WaveformMinEnvelope", o.minimum);
    engine.addKernelNamed("WaveformMaxEnvelope", o.maximum);
    for (auto [filter, name] : {std::pair{scopemodel::Filter::Chroma, "Chroma"}, {scopemodel::Filter::Flat, "Flat"}}) {
        SKO::Shape t = trace, e = envelope;
        t.width = filter == scopemodel::Filter::Flat ? 2 * levels : levels;
        FilteredOutputs f{filter, SKO::make(t, &owner), SKO::make(e, &owner), SKO::make(e, &owner)};
        f.minimum->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), 2147483647u);
        f.maximum->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), 0u);
        engine.addKernelNamed(QString("Waveform%1Weighted").arg(name), f.trace);
        engine.addKernelNamed(QString("Waveform%1MinEnvelope").arg(name), f.minimum);
        engine.addKernelNamed(QString("Waveform%1MaxEnvelope").arg(name), f.maximum);
        o.filtered.push_back(f);
    }
    return o;
}

template <typename T>
std::vector<T> visible(const KTProcessingEngineOutput& output)
{
    const std::vector<uint8_t> bytes = SKO::visibleCopy(output);
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

// First differing index, or -1.
template <typename T>
long firstDifference(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return long(i);
    return -1;
}

// The first element of a per-column result of `rows` rows (or elements) past its first `columns`
// that does not hold `empty`, or -1.
long firstStrayPast(const KTProcessingEngineOutput& o, uint32_t rows, int columns, uint32_t empty)
{
    const std::vector<uint8_t> bytes = SKO::visibleCopy(o);
    const size_t n = size_t(o.width()) * o.height(), from = n / rows * size_t(columns);
    for (size_t i = from; i < n; ++i) {
        uint32_t v = bytes[i];
        if (o.bytesPerElement() == 4)
            std::memcpy(&v, bytes.data() + i * 4, 4);
        if (v != empty)
            return long(i);
    }
    return -1;
}

void expectMatchesModel(const WaveformOutputs& o, const TestFrame& f, uint32_t step)
{
    const scopemodel::Sampling s{f.levels(), step};
    const auto& frame = f.decoded;
    EXPECT_EQ(firstDifference(visible<uint8_t>(*o.weighted), scopemodel::waveformWeighted(f.decoded, s)), -1)
        << "weighted";
    EXPECT_EQ(firstDifference(visible<uint8_t>(*o.mono), scopemodel::waveformMono(f.decoded, s)), -1) << "mono";
    EXPECT_EQ(firstDifference(visible<uint32_t>(*o.minimum), scopemodel::waveformMinEnvelope(f.decoded, s)), -1)
        << "min envelope";
    EXPECT_EQ(firstDifference(visible<uint32_t>(*o.maximum), scopemodel::waveformMaxEnvelope(f.decoded, s)), -1)
        << "max envelope";
    for (const auto& f : o.filtered) {
        SCOPED_TRACE(f.filter == scopemodel::Filter::Flat ? "flat" : "chroma");
        EXPECT_EQ(firstDifference(visible<uint8_t>(*f.trace), scopemodel::waveformFiltered(frame, s, f.filter)), -1);
        EXPECT_EQ(firstDifference(visible<uint32_t>(*f.minimum), scopemodel::waveformFilteredMin(frame, s, f.filter)), -1);
        EXPECT_EQ(firstDifference(visible<uint32_t>(*f.maximum), scopemodel::waveformFilteredMax(frame, s, f.filter)), -1);
    }
}

} // namespace

TEST(WaveformKernels, MatchTheModelForEveryFormatStepAndSliceCount)
{
    // 100 columns: not a whole number of 'v210' groups, and one 96-column band plus a remainder.
    const int width = 100, height = 37;
    for (uint32_t codec : allCodecs()) {
        std::vector<TestFrame> frames;
        for (auto p : {Pattern::Bars, Pattern::RGBSweep, Pattern::LumaSweep, Pattern::Flat, Pattern::Noise})
            frames.push_back(makeFrame(codec, p, width, height, 7));
        for (uint32_t slices : {1u, 2u, 4u, 7u}) {
            for (uint32_t step : {1u, 2u, 4u, 8u}) {
                SCOPED_TRACE(codecName(codec) + " slices " + std::to_string(slices) + " S " +
                             std::to_string(step));
                KTProcessingEngine engine(fakeSource());
                engine.setConcurrentThreadCount(slices);
                FillingOwner owner;
                const auto o = registerWaveform(engine, owner, width, frames[0].levels(), step);
                for (size_t i = 0; i < frames.size(); ++i) {
                    SCOPED_TRACE(i);
                    engine.runOneFrame(frames[i].bytes.data(), frames[i].bytes.size(), *frames[i].description());
                    expectMatchesModel(o, frames[i], step);
                }
                engine.deleteKernelsWithDelegate(&owner);
            }
        }
    }
}

TEST(WaveformKernels, EdgeShapes)
{
    struct Case {
        const char* what;
        uint32_t codec;
        int width, height;
        uint32_t step, slices;
    };
    const Case cases[] = {
        {"two rows run no slice: empty trace, envelopes keep their fill", FourCC("2vuy"), 16, 2, 1, 4},
        {"more slices than rows and than shares of columns", FourCC("BGRA"), 12, 3, 1, 7},
        {"step 0 counts as 1", FourCC("yuvs"), 20, 9, 0, 2},
        {"v210 width inside a group, 10-bit bins", FourCC("v210"), 50, 11, 1, 3},
        {"tall column saturates at 255", FourCC("v408"), 4, 600, 1, 4},
        {"an odd 4:2:2 width leaves the last column without a pair", FourCC("v210"), 47, 9, 1, 2},
        {"uneven column shares: 96, 96, 96 and a last one of 42", FourCC("v210"), 330, 9, 1, 4},
        {"'2vuy': an even count of pairs, then a lone pixel", FourCC("2vuy"), 45, 9, 1, 2},
        {"'yuvs': an odd count of pairs", FourCC("yuvs"), 46, 9, 1, 2},
        {"'2vuy': an odd count of pairs, then a lone pixel", FourCC("2vuy"), 47, 9, 1, 2},
        {"'yuvs': an odd count of pairs, then a lone pixel", FourCC("yuvs"), 43, 9, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto f = makeFrame(c.codec, c.height > 300 ? Pattern::Flat : Pattern::Noise, c.width, c.height, 3);
        KTProcessingEngine engine(fakeSource());
        engine.setConcurrentThreadCount(c.slices);
        FillingOwner owner;
        const auto o = registerWaveform(engine, owner, c.width, f.levels(), c.step);
        engine.runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
        expectMatchesModel(o, f, c.step);
        if (c.height > 300) {
            const auto w = visible<uint8_t>(*o.weighted);
            EXPECT_EQ(*std::max_element(w.begin(), w.end()), 255);
        }
        engine.deleteKernelsWithDelegate(&owner);
    }
}

TEST(WaveformKernels, EverySliceCountsItsOwnShareWithoutSliceAreas)
{
    // Buffers of the visible result alone ('slcs' 0): each slice counts its own columns into it.
    // 192 columns: one share of 48 for each of the four slices.
    const auto f = makeFrame(FourCC("2vuy"), Pattern::Noise, 192, 9, 5);
    KTProcessingEngine engine(fakeSource());
    engine.setConcurrentThreadCount(4);
    FillingOwner owner;
    const auto o = registerWaveform(engine, owner, f.width, f.levels(), 1);
    engine.runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
    expectMatchesModel(o, f, 1);
    engine.deleteKernelsWithDelegate(&owner);
}

// A walk that handed on a pixel past the frame's last column would count it in a row past the
// visible ones, which in the scopes' buffers (one row per column, nothing behind) lies outside the
// buffer. Here the outputs keep rows to spare past the frame's width: they must stay empty (the
// envelopes keep their fill), on one slice and on several, for widths that end inside a 'v210'
// group, a step of two 8-bit pairs and a batch of four one-word pixels.
TEST(WaveformKernels, NoCountLandsPastTheFramesLastColumn)
{
    struct Case {
        uint32_t codec;
        int width;
    };
    const Case cases[] = {{FourCC("v210"), 331}, {FourCC("2vuy"), 45}, {FourCC("yuvs"), 43},
                          {FourCC("v408"), 43},  {FourCC("BGRA"), 43}, {FourCC("r210"), 139}};
    const int spare = 64;
    for (const auto& c : cases) {
        const auto f = makeFrame(c.codec, Pattern::Noise, c.width, 7, 2);
        for (uint32_t slices : {1u, 3u}) {
            SCOPED_TRACE(codecName(c.codec) + " width " + std::to_string(c.width) + " slices " + std::to_string(slices));
            KTProcessingEngine engine(fakeSource());
            engine.setConcurrentThreadCount(slices);
            FillingOwner owner;
            const auto o = registerWaveform(engine, owner, c.width + spare, f.levels(), 1);
            engine.runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
            const auto weighted = visible<uint8_t>(*o.weighted);
            EXPECT_EQ(std::vector<uint8_t>(weighted.begin(), weighted.begin() + ptrdiff_t(c.width) * f.levels()),
                      scopemodel::waveformWeighted(f.decoded, {f.levels(), 1}))
                << "the frame's columns count as ever";
            struct Past {
                const char* what;
                std::shared_ptr<KTProcessingEngineOutput> output;
                uint32_t empty;
            };
            std::vector<Past> outputs = {
                {"weighted", o.weighted, 0}, {"mono", o.mono, 0}, {"min", o.minimum, 2147483647u}, {"max", o.maximum, 0}};
            for (const auto& filtered : o.filtered) {
                const bool flat = filtered.filter == scopemodel::Filter::Flat;
                outputs.push_back({flat ? "flat" : "chroma", filtered.trace, 0});
                outputs.push_back({flat ? "flat min" : "chroma min", filtered.minimum, 2147483647u});
                outputs.push_back({flat ? "flat max" : "chroma max", filtered.maximum, 0});
            }
            for (const auto& p : outputs)
                EXPECT_EQ(firstStrayPast(*p.output, uint32_t(c.width + spare), c.width, p.empty), -1) << p.what;
            engine.deleteKernelsWithDelegate(&owner);
        }
    }
}
