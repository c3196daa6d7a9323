// The YCbCr parade, RGB parade (both transforms), channel plot and waveform Color kernels through
// the real processing engine against the reference model, bit for bit, over every pixel format,
// sampling step and slice count (engineRunsOfFormat) on bars, sweeps, flat fields and noise; and
// the parade's luma passes taking the luma waveform's results in an engine that runs both.

#include "ParadeModel.h"
#include "ScopeTestFrames.h"

#include "foundation/FourCC.h"
#include "scopes/ScopeKernelSet.h"
#include "scopes/WaveformKernelSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

using namespace scopetest;
using scopemodel::Component;
namespace SKO = ScopeKernelOutput;

namespace {

std::string codecName(uint32_t c)
{
    return {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
}

template <typename T>
std::vector<T> visible(const KTProcessingEngineOutput& output)
{
    const std::vector<uint8_t> bytes = SKO::visibleCopy(output);
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

template <typename T>
long firstDifference(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size())
        return 0;
    if (std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0)
        return -1;
    const auto m = std::mismatch(a.begin(), a.end(), b.begin());
    return m.first == a.end() ? -1 : long(m.first - a.begin());
}

// One registered output and what the model says it must hold.
struct Check {
    std::string what;
    std::shared_ptr<KTProcessingEngineOutput> output;
    std::function<long(const TestFrame&, scopemodel::Sampling)> compare;
};

class Rig {
public:
    Rig(uint32_t slices, uint32_t step, int width, uint32_t levels)
        : engine_(fakeSource()), step_(step), width_(uint32_t(width)), levels_(levels), slices_(slices)
    {
        engine_.setConcurrentThreadCount(slices);
    }
    ~Rig() { engine_.deleteKernelsWithDelegate(&owner_); }

    void addComponent(const char* prefix, const char* pass, Component c, bool studio, uint32_t tran)
    {
        SKO::Shape trace{levels_, width_, KTProcessingEngineOutput::FormatBytes, levels_, step_, SKO::kPerColumn, true};
        SKO::Shape envelope{width_, 1, KTProcessingEngineOutput::FormatUnsigned32, levels_, step_, SKO::kPerColumn, false};
        for (bool mono : {false, true}) {
            auto o = add(QString("%1%2%3").arg(prefix, mono ? "Mono" : "Weighted", pass), trace, tran);
            checks_.push_back({std::string(prefix) + pass + (mono ? " mono" : " weighted") + (studio ? " studio" : ""), o,
                               [=](const TestFrame& f, scopemodel::Sampling s) {
                                   return firstDifference(visible<uint8_t>(*o),
                                                          scopemodel::componentTrace(f.decoded, s, c, studio, mono));
                               }});
        }
        auto lo = add(QString("%1MinEnvelope%2").arg(prefix, pass), envelope, tran);
        lo->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), 2147483647u);
        auto hi = add(QString("%1MaxEnvelope%2").arg(prefix, pass), envelope, tran);
        hi->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), 0u);
        checks_.push_back({std::string(prefix) + pass + " min", lo, [=](const TestFrame& f, scopemodel::Sampling s) {
                               return firstDifference(visible<uint32_t>(*lo), scopemodel::componentMin(f.decoded, s, c, studio));
                           }});
        checks_.push_back({std::string(prefix) + pass + " max", hi, [=](const TestFrame& f, scopemodel::Sampling s) {
                               return firstDifference(visible<uint32_t>(*hi), scopemodel::componentMax(f.decoded, s, c, studio));
                           }});
    }

    void addChannelPlot(uint32_t xChannel, uint32_t yChannel)
    {
        SKO::Shape plane{2 * levels_, 2 * levels_, KTProcessingEngineOutput::FormatBytes, levels_, step_, slices_, false};
        auto o = SKO::make(plane, &owner_);
        o->setProperty(OVXSelectProp, xChannel);
        o->setProperty(OVYSelectProp, yChannel);
        engine_.addKernelNamed("ChannelPlotWeighted", o);
        checks_.push_back({"channel plot " + std::to_string(xChannel) + " x " + std::to_string(yChannel), o,
                           [=](const TestFrame& f, scopemodel::Sampling s) {
                               return firstDifference(visible<uint8_t>(*o),
                                                      scopemodel::channelPlot(f.decoded, s, xChannel, yChannel));
                           }});
    }

    void addWaveformColor()
    {
        SKO::Shape trace{2 * levels_, width_, KTProcessingEngineOutput::FormatColour32, levels_, step_, slices_, true};
        auto o = SKO::make(trace, &owner_);
        engine_.addKernelNamed("WaveformColor", o);
        checks_.push_back({"waveform color", o, [=](const TestFrame& f, scopemodel::Sampling s) {
                               return firstDifference(visible<uint32_t>(*o), scopemodel::waveformColor(f.decoded, s));
                           }});
    }

    void runAndCompare(const TestFrame& f)
    {
        engine_.runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
        for (const auto& c : checks_)
            EXPECT_EQ(c.compare(f, {levels_, step_}), -1) << c.what;
    }

private:
    std::shared_ptr<KTProcessingEngineOutput> add(const QString& kernel, const SKO::Shape& shape, uint32_t tran)
    {
        auto o = SKO::make(shape, &owner_);
        o->setProperty(OVTransformProp, tran);
        engine_.addKernelNamed(kernel, o);
        return o;
    }

    KTProcessingEngine engine_;
    FillingOwner owner_;
    uint32_t step_, width_, levels_, slices_;
    std::vector<Check> checks_;
};

// Every kernel family. A format's two engine runs split the RGB transforms and the channel pairs
// between them (`run` 0 or 1), so each format meets all of them once; the edge shapes take both.
void addEveryKernel(Rig& rig, int run)
{
    rig.addComponent("YCbCrParade", "Ypass", Component::Y, false, 0);
    rig.addComponent("YCbCrParade", "Upass", Component::Cb, false, 0);
    rig.addComponent("YCbCrParade", "Vpass", Component::Cr, false, 0);
    for (uint32_t tran : {0u, 1u}) {
        if (run >= 0 && tran != uint32_t(run))
            continue;
        rig.addComponent("RGBParade", "Rpass", Component::R, tran == 1, tran);
        rig.addComponent("RGBParade", "Gpass", Component::G, tran == 1, tran);
        rig.addComponent("RGBParade", "Bpass", Component::B, tran == 1, tran);
    }
    // Cb x Cr (the default), one channel against itself and a number outside 1..6; R x B, G x Y.
    const std::pair<uint32_t, uint32_t> pairs[] = {{2u, 3u}, {1u, 1u}, {7u, 2u}, {4u, 6u}, {5u, 1u}};
    for (size_t i = 0; i < std::size(pairs); ++i)
        if (run < 0 || (i < 3) == (run == 0))
            rig.addChannelPlot(pairs[i].first, pairs[i].second);
    rig.addWaveformColor();
}

} // namespace

TEST(ParadeKernels, MatchTheModelForEveryFormatStepAndSliceCount)
{
    const int width = 100, height = 37; // a 'v210' width inside a group, a 96-column band plus a rest
    const auto& codecs = allCodecs();
    for (size_t i = 0; i < codecs.size(); ++i) {
        std::vector<TestFrame> frames;
        for (auto p : {Pattern::Bars, Pattern::RGBSweep, Pattern::LumaSweep, Pattern::Flat, Pattern::Noise})
            frames.push_back(makeFrame(codecs[i], p, width, height, 11));
        const auto runs = engineRunsOfFormat(i);
        for (int r = 0; r < 2; ++r) {
            SCOPED_TRACE(codecName(codecs[i]) + " slices " + std::to_string(runs[r].slices) + " S " +
                         std::to_string(runs[r].step));
            Rig rig(runs[r].slices, runs[r].step, width, frames[0].levels());
            addEveryKernel(rig, r);
            for (const auto& f : frames)
                rig.runAndCompare(f);
        }
    }
}

TEST(ParadeKernels, EdgeShapes)
{
    struct Case {
        const char* what;
        uint32_t codec;
        int width, height;
        uint32_t step, slices;
    };
    const Case cases[] = {
        {"two rows run no slice: empty traces and plane, envelopes keep their fill", FourCC("2vuy"), 16, 2, 1, 4},
        {"more slices than rows and than shares of columns", FourCC("BGRA"), 12, 3, 1, 7},
        {"step 0 counts as 1", FourCC("r210"), 20, 9, 0, 2},
        {"a tall flat column saturates every count at 255", FourCC("v408"), 4, 600, 1, 4},
        {"an odd 4:2:2 width leaves the last column without a pair", FourCC("v210"), 47, 9, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto f = makeFrame(c.codec, c.height > 300 ? Pattern::Flat : Pattern::Noise, c.width, c.height, 3);
        Rig rig(c.slices, c.step, c.width, f.levels());
        addEveryKernel(rig, -1);
        rig.runAndCompare(f);
    }
}

TEST(ParadeKernels, StudioRGBPutsFullRangeBlackAndWhiteAt16And235)
{
    for (uint32_t levels : {256u, 1024u}) {
        const double unit = levels / 256.0;
        EXPECT_EQ(scopemodel::componentValue({0, 0, 0, 0, 0, 0}, Component::R, levels, true), uint32_t(16 * unit));
        EXPECT_EQ(scopemodel::componentValue({0, 0, 0, levels - 1, 0, 0}, Component::R, levels, true),
                  uint32_t(235 * unit));
    }
}

namespace {

// The YCbCr parade's kernel set as its palette drives it, with what it hands over.
struct ParadeTraces : ScopeKernelSet::Sink, WaveformKernelSet::TraceSink {
    std::array<std::vector<uint8_t>, 3> traces;
    std::vector<uint8_t> waveform;
    void traceReady(int32_t c, const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes, uint32_t rows) override
    {
        traces[size_t(c)] = SKO::unpaddedRows(data, usedBytes, rowBytes, rows);
    }
    void traceReady(const uint8_t* data, uint32_t usedBytes, uint32_t rowBytes, uint32_t rows) override
    {
        waveform = SKO::unpaddedRows(data, usedBytes, rowBytes, rows);
    }
};

ScopeKernelSet::Plan yCbCrParadePlan(bool mono, uint32_t step, uint32_t columns, uint32_t levels)
{
    const char* const passes[] = {"Ypass", "Upass", "Vpass"};
    static std::vector<std::string> names; // the plan keeps the pointers
    ScopeKernelSet::Plan p;
    p.levels = levels;
    p.sampling = step;
    p.columns = columns;
    for (int c = 0; c < 3; ++c) {
        for (const char* kind : {mono ? "Mono" : "Weighted", "MinEnvelope", "MaxEnvelope"}) {
            const std::string name = std::string("YCbCrParade") + kind + passes[c];
            auto known = std::find(names.begin(), names.end(), name);
            if (known == names.end())
                known = names.insert(names.end(), name);
            ScopeKernelSet::Output o;
            o.kernel = known->c_str();
            o.component = c;
            if (std::strcmp(kind, "MinEnvelope") == 0 || std::strcmp(kind, "MaxEnvelope") == 0) {
                o.role = kind[1] == 'i' ? ScopeKernelSet::Role::MinEnvelope : ScopeKernelSet::Role::MaxEnvelope;
                o.width = columns;
                o.height = 1;
                o.format = KTProcessingEngineOutput::FormatUnsigned32;
            } else {
                o.width = levels;
                o.height = columns;
                o.transposed = true;
            }
            o.perColumn = true;
            p.add(o);
        }
    }
    return p;
}

// Whether the engine gives `later` the result of `earlier` to copy: the same non-zero same-result
// key and the same shape (from the same settings a copy and a count agree, so the results cannot
// tell; ALaterOutputOfOneKeyAndShapeCopiesRatherThanCounts checks that the kernels copy).
bool takesResultOf(const KTProcessingEngineOutput& later, const KTProcessingEngineOutput& earlier)
{
    const auto key = [](const KTProcessingEngineOutput& o) {
        const auto p = o.properties();
        const auto k = p.find(OVSameResultKeyProp);
        return k == p.end() ? KernelPropertyValue(0) : k->second;
    };
    return key(later) != 0 && key(later) == key(earlier) && later.width() == earlier.width() &&
           later.height() == earlier.height() && later.bytesPerElement() == earlier.bytesPerElement();
}

} // namespace

// With the luma waveform in the same engine at the same levels and sampling, the parade's luma
// trace and envelopes copy the waveform's results instead of counting every pixel again; each
// counts on its own again once the two differ or the waveform leaves.
TEST(ParadeKernels, LumaPassesBesideTheWaveformTakeItsResults)
{
    struct Case {
        uint32_t codec;
        int width, height;
        uint32_t slices, step;
    };
    const Case cases[] = {{FourCC("v210"), 53, 29, 3, 1}, {FourCC("2vuy"), 40, 31, 2, 2}, {FourCC("BGRA"), 24, 9, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(codecName(c.codec) + " slices " + std::to_string(c.slices));
        const auto f = makeFrame(c.codec, Pattern::Noise, c.width, c.height, 5);
        const scopemodel::Sampling s{f.levels(), c.step};
        auto engine = std::make_shared<KTProcessingEngine>(fakeSource());
        engine->setConcurrentThreadCount(c.slices);
        ParadeTraces sink;
        auto waveform = std::make_unique<WaveformKernelSet>(&sink);
        ScopeKernelSet parade(&sink, 3);
        // `wave` null: the waveform has left the engine.
        auto run = [&](WaveformKernelSet::Settings* wave, bool paradeMono) {
            parade.resetPeaks(); // the peaks of this frame alone
            if (wave) {
                waveform->resetPeaks();
                waveform->setSettings(*wave);
                waveform->newSourceFormat(engine, *f.description());
            }
            parade.newSourceFormat(engine, yCbCrParadePlan(paradeMono, c.step, uint32_t(c.width), f.levels()));
            engine->runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
            EXPECT_EQ(sink.traces[0], scopemodel::componentTrace(f.decoded, s, Component::Y, false, paradeMono));
            EXPECT_EQ(sink.traces[1], scopemodel::componentTrace(f.decoded, s, Component::Cb, false, paradeMono));
            ScopeKernelSet::Envelopes e;
            parade.copyEnvelopes(0, e);
            EXPECT_EQ(e.peakMin, scopemodel::componentMin(f.decoded, s, Component::Y, false));
            EXPECT_EQ(e.peakMax, scopemodel::componentMax(f.decoded, s, Component::Y, false));
            if (wave) {
                const scopemodel::Sampling ws{f.levels(), wave->sampling};
                EXPECT_EQ(sink.waveform, wave->mode == WaveformKernelSet::Mono ? scopemodel::waveformMono(f.decoded, ws)
                                                                               : scopemodel::waveformWeighted(f.decoded, ws));
                WaveformKernelSet::Envelopes w;
                waveform->copyEnvelopes(w);
                EXPECT_EQ(w.peakMax, scopemodel::waveformMaxEnvelope(f.decoded, ws));
            }
            // Whether the parade's luma trace takes the waveform's result instead of counting.
            return wave && takesResultOf(*parade.outputOf(ScopeKernelSet::Role::Trace, 0), *waveform->traceOutput());
        };
        WaveformKernelSet::Settings weighted{WaveformKernelSet::Weighted, WaveformKernelSet::Luma, c.step, true};
        EXPECT_TRUE(run(&weighted, false)) << "the waveform counted for both";
        EXPECT_FALSE(takesResultOf(*parade.outputOf(ScopeKernelSet::Role::Trace, 1), *waveform->traceOutput()))
            << "the parade's chroma counts";

        WaveformKernelSet::Settings mono{WaveformKernelSet::Mono, WaveformKernelSet::Luma, c.step, true};
        EXPECT_FALSE(run(&mono, false)) << "Mono beside Weighted: both count";
        EXPECT_TRUE(run(&mono, true)) << "Mono beside Mono";

        WaveformKernelSet::Settings otherStep{WaveformKernelSet::Mono, WaveformKernelSet::Luma, c.step + 1, true};
        run(&otherStep, true); // another sampling: both count

        waveform.reset();
        run(nullptr, true);
        parade.close();
    }
}

// Outputs of one same-result key but of other shapes never share: a narrower luma trace beside
// the waveform's counts on its own. It samples every other row, which the key here (set by hand)
// does not tell apart, so a copy of the waveform's rows would show.
TEST(ParadeKernels, ASameResultKeyPairsOnlyOutputsOfOneShape)
{
    const auto f = makeFrame(FourCC("v210"), Pattern::Noise, 50, 13, 8);
    const uint32_t levels = f.levels(), narrow = 40;
    KTProcessingEngine engine(fakeSource());
    engine.setConcurrentThreadCount(2);
    FillingOwner owner;
    auto full = SKO::make({levels, 50, KTProcessingEngineOutput::FormatBytes, levels, 1, SKO::kPerColumn, true}, &owner);
    auto part = SKO::make({levels, narrow, KTProcessingEngineOutput::FormatBytes, levels, 2, SKO::kPerColumn, true}, &owner);
    // As `full`, but with packed rows (an owner that gave it a slice area): another stride.
    auto packed = SKO::make({levels, 50, KTProcessingEngineOutput::FormatBytes, levels, 2, 1, true}, &owner);
    ASSERT_NE(SKO::rowBytesOf(*packed), SKO::rowBytesOf(*full));
    for (const auto& o : {full, part, packed})
        o->setProperty(OVSameResultKeyProp, 7);
    engine.addKernelNamed("WaveformWeighted", full);
    engine.addKernelNamed("YCbCrParadeWeightedYpass", part);
    engine.addKernelNamed("YCbCrParadeWeightedYpass", packed);
    engine.runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
    EXPECT_EQ(visible<uint8_t>(*full), scopemodel::waveformWeighted(f.decoded, {levels, 1}));
    const auto sampled = scopemodel::waveformWeighted(f.decoded, {levels, 2});
    EXPECT_EQ(visible<uint8_t>(*part), std::vector<uint8_t>(sampled.begin(), sampled.begin() + ptrdiff_t(narrow * levels)));
    EXPECT_EQ(visible<uint8_t>(*packed), sampled);
    engine.deleteKernelsWithDelegate(&owner);
}

// A later output of one key and shape holds the earlier one's result, copied rather than counted
// again: here the later ones sample every other row, which the keys (set by hand) do not tell
// apart, so a result of their own would differ from the copy. Byte traces are copied share by
// share on the slice pool, envelopes whole, so one slice and several.
TEST(ParadeKernels, ALaterOutputOfOneKeyAndShapeCopiesRatherThanCounts)
{
    const auto f = makeFrame(FourCC("v210"), Pattern::Noise, 100, 13, 4);
    const uint32_t levels = f.levels(), width = uint32_t(f.width);
    struct Pair {
        const char *earlier, *later;
        bool envelope;
        uint32_t fill;
        std::function<std::vector<uint8_t>(uint32_t step)> model; // the result's bytes
    };
    auto resultBytes = [](const KTProcessingEngineOutput& o) { return SKO::visibleCopy(o); };
    auto bytesOf = [](const std::vector<uint32_t>& words) {
        std::vector<uint8_t> b(words.size() * 4);
        std::memcpy(b.data(), words.data(), b.size());
        return b;
    };
    const Pair pairs[] = {
        {"WaveformWeighted", "YCbCrParadeWeightedYpass", false, 0,
         [&](uint32_t step) { return scopemodel::waveformWeighted(f.decoded, {levels, step}); }},
        {"WaveformMono", "YCbCrParadeMonoYpass", false, 0,
         [&](uint32_t step) { return scopemodel::waveformMono(f.decoded, {levels, step}); }},
        {"WaveformMinEnvelope", "YCbCrParadeMinEnvelopeYpass", true, 2147483647u,
         [&](uint32_t step) { return bytesOf(scopemodel::waveformMinEnvelope(f.decoded, {levels, step})); }},
        {"WaveformMaxEnvelope", "YCbCrParadeMaxEnvelopeYpass", true, 0,
         [&](uint32_t step) { return bytesOf(scopemodel::waveformMaxEnvelope(f.decoded, {levels, step})); }},
    };
    for (uint32_t slices : {1u, 3u}) {
        SCOPED_TRACE("slices " + std::to_string(slices));
        KTProcessingEngine engine(fakeSource());
        engine.setConcurrentThreadCount(slices);
        FillingOwner owner;
        std::vector<std::pair<std::shared_ptr<KTProcessingEngineOutput>, std::shared_ptr<KTProcessingEngineOutput>>> made;
        for (const auto& p : pairs) {
            SKO::Shape shape = p.envelope ? SKO::Shape{width, 1, KTProcessingEngineOutput::FormatUnsigned32, levels, 1,
                                                       SKO::kPerColumn, false}
                                          : SKO::Shape{levels, width, KTProcessingEngineOutput::FormatBytes, levels, 1,
                                                       SKO::kPerColumn, true};
            auto earlier = SKO::make(shape, &owner);
            shape.sampling = 2;
            auto later = SKO::make(shape, &owner);
            for (const auto& o : {earlier, later}) {
                o->setProperty(OVSameResultKeyProp, KernelPropertyValue(made.size() + 1));
                if (p.envelope)
                    o->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), p.fill);
            }
            engine.addKernelNamed(p.earlier, earlier);
            engine.addKernelNamed(p.later, later);
            made.emplace_back(earlier, later);
        }
        engine.runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
        for (size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(pairs[i].later);
            const auto earlier = resultBytes(*made[i].first), later = resultBytes(*made[i].second);
            ASSERT_EQ(firstDifference(earlier, pairs[i].model(1)), -1);
            ASSERT_NE(firstDifference(earlier, pairs[i].model(2)), -1) << "the frame must tell a copy from a count";
            EXPECT_EQ(firstDifference(later, earlier), -1);
        }
        engine.deleteKernelsWithDelegate(&owner);
    }
}
