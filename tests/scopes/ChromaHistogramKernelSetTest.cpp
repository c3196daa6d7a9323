// The engine side of the vectorscope, HML balance and histograms with the real engine: what a frame
// yields, when outputs are rebuilt, recompiled or kept (many frames of one format build once), and
// histogram areas that follow a grown slice count without leaving their buffer.

#include "ChromaHistogramModel.h"
#include "ScopeTestFrames.h"

#include "foundation/FourCC.h"
#include "scopes/ChromaPlaneKernelSet.h"
#include "scopes/HistogramKernelSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace scopetest;
using scopemodel::Band;

namespace {

struct LastPlanes : ChromaPlaneKernelSet::TraceSink {
    std::vector<std::vector<uint8_t>> planes{3};
    int calls = 0;
    void traceReady(size_t band, const uint8_t* plane, uint32_t levels, uint32_t cellBytes) override
    {
        planes.at(band).assign(plane, plane + size_t(levels) * levels * cellBytes);
        ++calls;
    }
};

template <typename Set>
void run(const KTProcessingEngine::Ptr& engine, Set& set, const TestFrame& f)
{
    const auto d = f.description();
    set.newSourceFormat(engine, *d);
    engine->runOneFrame(f.bytes.data(), f.bytes.size(), *d);
}

} // namespace

TEST(ChromaPlaneKernelSet, VectorscopeFramesBuildOnceAndPublishPlaneAndSectors)
{
    auto engine = std::make_shared<KTProcessingEngine>(fakeSource());
    engine->setConcurrentThreadCount(3);
    LastPlanes sink;
    ChromaPlaneKernelSet set(ChromaPlaneKernelSet::vectorscopeBands(), &sink);
    set.setSettings({ChromaPlaneKernelSet::Weighted, 2, true, 0, 0});
    const auto f = makeFrame(FourCC("2vuy"), Pattern::Noise, 64, 30, 4);
    for (int i = 0; i < 5; ++i)
        run(engine, set, f);
    EXPECT_EQ(set.rebuildCount(), 1) << "a steady format never rebuilds";
    const scopemodel::Sampling s{256, 2};
    EXPECT_EQ(sink.planes[0], scopemodel::chromaPlane(f.decoded, s, {}, false));
    ChromaPlaneKernelSet::Envelopes e;
    set.copyEnvelopes(e);
    ASSERT_TRUE(e.valid);
    const auto sectors = scopemodel::chromaSectors(f.decoded, s, {});
    EXPECT_EQ(std::vector<uint32_t>(e.peak[0].begin(), e.peak[0].end()), sectors);

    // Sampling alone recompiles; mode, depth and more slices than the scratch rebuild.
    set.setSettings({ChromaPlaneKernelSet::Weighted, 1, true, 0, 0});
    run(engine, set, f);
    EXPECT_EQ(set.rebuildCount(), 1);
    EXPECT_EQ(sink.planes[0], scopemodel::chromaPlane(f.decoded, {256, 1}, {}, false));
    set.setSettings({ChromaPlaneKernelSet::Mono, 1, true, 0, 0});
    run(engine, set, f);
    EXPECT_EQ(set.rebuildCount(), 2);
    EXPECT_EQ(sink.planes[0], scopemodel::chromaPlane(f.decoded, {256, 1}, {}, true));
    engine->setConcurrentThreadCount(5);
    run(engine, set, f);
    EXPECT_EQ(set.rebuildCount(), 3);
    const auto tenBit = makeFrame(FourCC("v210"), Pattern::Bars, 64, 30);
    run(engine, set, tenBit);
    EXPECT_EQ(set.rebuildCount(), 4);
    EXPECT_EQ(sink.planes[0].size(), 1024u * 1024u);
    // Color rebuilds into 4-byte cells, handed over whole.
    set.setSettings({ChromaPlaneKernelSet::Color, 1, true, 0, 0});
    run(engine, set, tenBit);
    EXPECT_EQ(set.rebuildCount(), 5);
    const auto cells = scopemodel::vectorscopeColor(tenBit.decoded, {1024, 1});
    ASSERT_EQ(sink.planes[0].size(), cells.size() * 4);
    EXPECT_EQ(std::memcmp(sink.planes[0].data(), cells.data(), sink.planes[0].size()), 0);

    set.close();
    EXPECT_TRUE(engine->kernelParamsAsDictionary().isEmpty());
}

TEST(ChromaPlaneKernelSet, HmlThresholdsRecompileKeepHistoryAndClampToTheCodes)
{
    auto engine = std::make_shared<KTProcessingEngine>(fakeSource());
    engine->setConcurrentThreadCount(2);
    LastPlanes sink;
    ChromaPlaneKernelSet set(ChromaPlaneKernelSet::hmlBands(), &sink);
    const auto f = makeFrame(FourCC("v408"), Pattern::Noise, 48, 24, 8);
    set.setSettings({ChromaPlaneKernelSet::Weighted, 1, true, 37, 213});
    run(engine, set, f);
    ChromaPlaneKernelSet::Envelopes before;
    set.copyEnvelopes(before);
    const Band::Kind kinds[3] = {Band::Low, Band::Mid, Band::High};
    for (size_t b = 0; b < 3; ++b)
        EXPECT_EQ(sink.planes[b], scopemodel::chromaPlane(f.decoded, {256, 1}, {kinds[b], 37, 213}, false)) << b;

    // Codes past the top are clamped to the last code (the content clamps negatives to 0).
    set.setSettings({ChromaPlaneKernelSet::Weighted, 1, true, 100, 4000000000u});
    run(engine, set, f);
    EXPECT_EQ(set.rebuildCount(), 1) << "thresholds only recompile";
    EXPECT_TRUE(set.traceKernelName(0, ChromaPlaneKernelSet::Color).isEmpty()) << "HML bands have no Color trace";
    for (size_t b = 0; b < 3; ++b)
        EXPECT_EQ(sink.planes[b], scopemodel::chromaPlane(f.decoded, {256, 1}, {kinds[b], 100, 255}, false)) << b;
    ChromaPlaneKernelSet::Envelopes after;
    set.copyEnvelopes(after);
    for (size_t b = 0; b < 3; ++b)
        for (size_t k = 0; k < 36; ++k)
            EXPECT_GE(after.peak[b][k], before.peak[b][k]) << "the peak history is kept";
}

TEST(HistogramKernelSet, SumsFollowTheSliceCountWithinTheBuffer)
{
    auto engine = std::make_shared<KTProcessingEngine>(fakeSource());
    engine->setConcurrentThreadCount(2);
    HistogramKernelSet set(HistogramKernelSet::rgbKernels(), true);
    set.setSettings({1, 2, HistogramKernelSet::Linear});
    const auto f = makeFrame(FourCC("2vuy"), Pattern::Noise, 40, 30, 2);
    const int colorSpace = 1;
    auto expectModel = [&](const char* what, int transform) {
        HistogramKernelSet::Snapshot s;
        set.copySnapshot(s);
        ASSERT_EQ(s.channels.size(), 3u);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(s.channels[size_t(c)], scopemodel::rgbHistogram(f.decoded, {256, 1}, c, transform, colorSpace))
                << what << " channel " << c;
    };
    run(engine, set, f);
    expectModel("two slices", 2);
    EXPECT_EQ(set.output(0)->width(), 2u * 512u);

    // The engine grows to six slices: the next frame rebuilds for six areas before it runs.
    engine->setConcurrentThreadCount(6);
    run(engine, set, f);
    EXPECT_EQ(set.rebuildCount(), 2);
    EXPECT_EQ(set.output(0)->width(), 6u * 512u);
    expectModel("six slices", 2);

    // A transform change recompiles into the same buffers; fewer slices keep them.
    const auto buffer = set.output(0)->ptr1();
    set.setSettings({1, 1, HistogramKernelSet::Linear});
    engine->setConcurrentThreadCount(3);
    run(engine, set, f);
    EXPECT_EQ(set.rebuildCount(), 2);
    EXPECT_EQ(set.output(0)->ptr1(), buffer);
    expectModel("studio on three slices", 1);
}

TEST(HistogramKernelSet, LogarithmicValues)
{
    struct Case {
        uint64_t count;
        uint32_t value;
    } const cases[] = {{0, 0}, {1, 0}, {9, 95}, {10, 100}, {2073600, 631}, {1000000, 600}};
    for (const auto& c : cases)
        EXPECT_EQ(HistogramKernelSet::logValue(c.count), c.value) << c.count;

    // A flat frame puts every sampled pixel in one bin: in the log scale it reaches the full scale
    // only when every pixel of the frame is sampled.
    auto engine = std::make_shared<KTProcessingEngine>(fakeSource());
    HistogramKernelSet set({"LumaHistogram"}, false);
    const auto f = makeFrame(FourCC("v408"), Pattern::Flat, 1, 100);
    for (uint32_t step : {1u, 2u}) {
        set.setSettings({step, 0, HistogramKernelSet::Logarithmic});
        run(engine, set, f);
        HistogramKernelSet::Snapshot s;
        set.copySnapshot(s);
        const uint32_t top = *std::max_element(s.channels[0].begin(), s.channels[0].end());
        EXPECT_EQ(top == HistogramKernelSet::logValue(100), step == 1) << step;
        EXPECT_EQ(s.numberOfPixels, 100);
    }
}

TEST(ChromaPlaneAndHistogramKernelSets, SettingsFlipWhileFramesFlowAndDrawingCopies)
{
    // A frame thread (binding, rebuilds, frames), a settings thread flipping mode, sampling,
    // thresholds, scale and transform, and a drawing thread copying what is published. Run under
    // ThreadSanitizer this shows the hand-overs; here it must end with sound results.
    auto engine = std::make_shared<KTProcessingEngine>(fakeSource());
    engine->setConcurrentThreadCount(2);
    LastPlanes sink;
    ChromaPlaneKernelSet planes(ChromaPlaneKernelSet::hmlBands(), &sink);
    HistogramKernelSet histograms(HistogramKernelSet::rgbKernels(), true);
    const auto f = makeFrame(FourCC("2vuy"), Pattern::Noise, 48, 24, 12);
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread frameThread([&] {
        for (int i = 0; i < 60; ++i) {
            if (i % 20 == 10)
                engine->setConcurrentThreadCount(uint32_t(2 + i % 3));
            const auto d = f.description();
            planes.newSourceFormat(engine, *d);
            histograms.newSourceFormat(engine, *d);
            engine->runOneFrame(f.bytes.data(), f.bytes.size(), *d);
            ++frames;
        }
        done = true;
    });
    std::thread settingsThread([&] {
        for (uint32_t i = 0; !done.load(); ++i) {
            planes.setSettings({i % 3 == 0 ? ChromaPlaneKernelSet::Mono : ChromaPlaneKernelSet::Weighted, 1 + i % 4,
                                i % 2 == 0, 20 + i % 50, 200 - i % 30});
            histograms.setSettings({1 + i % 8, i % 3, int32_t(i % 2)});
            if (i % 7 == 0)
                planes.resetPeaks();
            std::this_thread::yield();
        }
    });
    ChromaPlaneKernelSet::Envelopes envelopes;
    HistogramKernelSet::Snapshot snapshot;
    while (!done.load()) {
        planes.copyEnvelopes(envelopes);
        histograms.copySnapshot(snapshot);
        std::this_thread::yield();
    }
    frameThread.join();
    settingsThread.join();
    EXPECT_EQ(frames.load(), 60);

    // Settled settings: the next frame gives the model's results.
    planes.setSettings({ChromaPlaneKernelSet::Weighted, 1, true, 37, 213});
    histograms.setSettings({1, 0, HistogramKernelSet::Linear});
    run(engine, planes, f);
    histograms.newSourceFormat(engine, *f.description());
    engine->runOneFrame(f.bytes.data(), f.bytes.size(), *f.description());
    EXPECT_EQ(sink.planes[1], scopemodel::chromaPlane(f.decoded, {256, 1}, {Band::Mid, 37, 213}, false));
    histograms.copySnapshot(snapshot);
    EXPECT_EQ(snapshot.channels[0], scopemodel::rgbHistogram(f.decoded, {256, 1}, 0, 0, 1));
}
