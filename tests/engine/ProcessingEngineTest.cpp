// The processing engine: lazy compiles and their triggers, compiling for the frame being run, failed
// compiles, frame checks, slices, LUT tables, outputs and their owners, the registry, and
// registration racing frames (run under ThreadSanitizer too).

#include "EngineTestSupport.h"

#include "engine/EngineLutSource.h"
#include "engine/KTProcessingEngine.h"
#include "engine/KTProcessingEngineOutput.h"
#include "engine/KernelLocator.h"
#include "engine/SlicePool.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace enginetest;

namespace {

// The address serves only as an identity. There is no VideoSource behind it, so it must not be
// dereferenced, and n has to be 0 to 7.
VideoSource* fakeSource(int n)
{
    static char sources[8];
    return reinterpret_cast<VideoSource*>(&sources[n]);
}

// Fields not given here, such as the frame rate, keep their defaults. The result is shared and
// mutable, which lets a test change one field between frames.
KTMFVideoDescription::Ptr description(uint32_t codec, int width, int height, int rowBytes, int colorSpace = 2)
{
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setCodec(codec);
    d->setWidth(width);
    d->setHeight(height);
    d->setRowBytes(rowBytes);
    d->setColorSpace(colorSpace);
    return d;
}

// Counts the owner calls and checks, after every frame, what the counting kernel saw.
class CountingOwner : public KTProcessingEngineOutputDelegate {
public:
    std::atomic<int> pre{0}, post{0};
    std::atomic<uint32_t> pixelsAtPost{0};
    std::thread::id preThread, postThread;

    void preProcessOutput(KTProcessingEngineOutput&, uint8_t* ptr, uint32_t length, const KTMFVideoDescription&) override
    {
        // Zeroing the buffer before each frame makes the later sum a count for that frame alone.
        // Without an owner to do this, the counts add up from frame to frame.
        std::fill(ptr, ptr + length, 0);
        preThread = std::this_thread::get_id();
        ++pre;
    }
    void postProcessOutput(KTProcessingEngineOutput&, uint8_t* ptr, uint32_t length, const KTMFVideoDescription&) override
    {
        uint32_t sum = 0;
        // Reads the per-slice counts, at most eight words (32 bytes), and stops at the last whole
        // word of a shorter buffer.
        for (uint32_t i = 0; i + 4 <= std::min<uint32_t>(length, 32); i += 4)
            sum += *reinterpret_cast<uint32_t*>(ptr + i);
        pixelsAtPost = sum;
        postThread = std::this_thread::get_id();
        ++post;
    }
};

// One row of four-byte elements: 256 bytes give a width of 64. The owner is a plain pointer and
// may be null; one that is set has to stay alive while frames run.
std::shared_ptr<KTProcessingEngineOutput> countingOutput(KTProcessingEngineOutputDelegate* owner, uint32_t bytes = 256)
{
    auto output = std::make_shared<KTProcessingEngineOutput>();
    output->setDelegate(owner);
    output->setWidth(bytes / 4);
    output->setHeight(1);
    output->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
    output->generateInternalBuffersOfSize(bytes);
    return output;
}

// TestMainOnly counts pixels per slice in words 0 to 7.
uint32_t pixelsCounted(const void* storage)
{
    const auto* words = static_cast<const uint32_t*>(storage);
    uint32_t sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += words[i];
    return sum;
}

class ProcessingEngineTest : public testing::Test {
protected:
    void SetUp() override { KernelLocator::addSearchDirectory(ORVANE_TEST_KERNEL_DIR); }
    // Gives the engine exactly rowBytes * height bytes. The vector dies on return, which works
    // because runOneFrame is done with the pixels when it returns.
    void run(KTProcessingEngine& engine, const KTMFVideoDescription& d)
    {
        const auto frame = randomBytes(size_t(d.rowBytes()) * size_t(d.height()), 1);
        engine.runOneFrame(frame.data(), frame.size(), d);
    }
};

} // namespace

TEST(EngineOutput, DefaultsBufferAndDescription)
{
    KTProcessingEngineOutput output;
    // Ids 12 and 13 are present before anything is set. The params dump test further down counts
    // on these two.
    EXPECT_EQ(output.properties(), (std::map<KernelPropertyId, KernelPropertyValue>{{12, 1}, {13, 256}}));
    output.generateInternalBuffersOfSize(0);
    EXPECT_EQ(output.ptr1Length(), 0u);
    output.setProperty(OVTransformProp, 1);
    output.setProperty(OVTransformProp, 2);
    EXPECT_EQ(output.properties().at(OVTransformProp), 2u);
    output.setFormat(7);
    EXPECT_EQ(output.bytesPerElement(), 0u);
    output.setFormat(KTProcessingEngineOutput::FormatBytes);
    EXPECT_EQ(output.bytesPerElement(), 1u);

    CountingOwner owner;
    output.setDelegate(&owner);
    output.setKernelName("SlugAlert");
    EXPECT_TRUE(output.description().startsWith("SlugAlert(<")) << output.description().toStdString();
    // The class name is looked for anywhere in the text, since CountingOwner sits in an unnamed
    // namespace and a qualifier may stand in front of it.
    EXPECT_TRUE(output.description().contains("CountingOwner: 0x")) << output.description().toStdString();
    EXPECT_TRUE(output.description().endsWith(">)"));
    output.generateInternalBuffersOfSize(64);
    ASSERT_EQ(output.ptr1Length(), 64u);
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(output.ptr1()[i], 0);
}

TEST_F(ProcessingEngineTest, CompilesLazilyOnTheTriggersAndOnlyThen)
{
    LogCapture log;
    KTProcessingEngine engine(fakeSource(0));
    CountingOwner owner;
    // The steps below change this one description in place, so a frame differs from the one before
    // only in the field the step names.
    auto d = description(FourCC("2vuy"), 16, 8, 32);

    run(engine, *d);
    EXPECT_EQ(log.count("rebuilding engine"), 0) << "no outputs: nothing to compile";

    engine.addKernelNamed("TestMainOnly", countingOutput(&owner));
    run(engine, *d);
    EXPECT_EQ(log.count("wrong format, recompiling kernel"), 1);
    EXPECT_EQ(log.count("rebuilding engine"), 1);
    EXPECT_TRUE(engine.hasProgram());
    EXPECT_EQ(owner.pixelsAtPost, 16u * 8u);
    EXPECT_NE(engine.codeInFlight().indexOf("@Main("), -1);
    EXPECT_FALSE(engine.compiledCodeInFlight().isEmpty());

    // rebuilds and formatMessages are running totals since the start of the test, not counts per
    // step. A step expected to do nothing repeats the totals of the one before it.
    struct Step {
        const char* what;
        std::function<void()> change;
        int rebuilds;
        int formatMessages;
    };
    CountingOwner stranger;
    // The totals start at 1 and 1 from the first compile. New row bytes raise only the rebuild
    // total (3, 1), while a new colour space raises both (4, 2). A frame rate or a repeated slice
    // count raises neither.
    const Step steps[] = {
        {"same frame again", [] {}, 1, 1},
        {"triggerRecompile", [&] { engine.triggerRecompile(); }, 2, 1},
        {"delete an owner with no outputs", [&] { engine.deleteKernelsWithDelegate(&stranger); }, 2, 1},
        {"row bytes alone", [&] { d->setRowBytes(48); }, 3, 1},
        {"frame rate alone", [&] { d->setFramerate(25); }, 3, 1},
        {"colour space", [&] { d->setColorSpace(1); }, 4, 2},
        {"slice count", [&] { engine.setConcurrentThreadCount(2); }, 5, 2},
        {"same slice count", [&] { engine.setConcurrentThreadCount(2); }, 5, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A change takes effect at the next frame, so the run has to come before the counts are
        // read.
        step.change();
        run(engine, *d);
        EXPECT_EQ(log.count("rebuilding engine"), step.rebuilds);
        EXPECT_EQ(log.count("wrong format, recompiling kernel"), step.formatMessages);
        EXPECT_EQ(engine.currentState(), KTProcessingEngine::Ready);
    }
    EXPECT_EQ(owner.pixelsAtPost, 16u * 8u);
}

TEST_F(ProcessingEngineTest, CompilesForTheFrameItRunsAndRunsNothingAfterAFailedCompile)
{
    LogCapture log;
    KTProcessingEngine engine(fakeSource(1));
    CountingOwner owner;
    engine.addKernelNamed("TestMainOnly", countingOutput(&owner));

    run(engine, *description(FourCC("2vuy"), 64, 32, 128));
    EXPECT_EQ(owner.pixelsAtPost, 64u * 32u);
    // A smaller frame: the program is rebuilt for it, never run with the old geometry.
    run(engine, *description(FourCC("2vuy"), 8, 4, 16));
    EXPECT_EQ(owner.pixelsAtPost, 8u * 4u);

    // No main module: nothing runs, no owner calls, until the next change.
    const int before = owner.pre;
    // Eight pixels of four bytes fill the 32-byte rows, so the rows fit and it is the main module
    // that cannot be opened.
    run(engine, *description(FourCC("ABGR"), 8, 4, 32));
    EXPECT_FALSE(engine.hasProgram());
    EXPECT_TRUE(log.contains("err opening bitcode file"));
    run(engine, *description(FourCC("ABGR"), 8, 4, 32));
    EXPECT_EQ(owner.pre, before);
    // The three are the 64 x 32 frame, the 8 x 4 frame and the first ABGR frame; the repeated ABGR
    // frame adds none.
    EXPECT_EQ(log.count("rebuilding engine"), 3) << "a failed compile is not retried for every frame";

    // A missing kernel is the same case.
    CountingOwner other;
    // One unreadable kernel leaves the whole engine without a program, so the working TestMainOnly
    // output gets no owner call either. Deleting this owner's outputs lets the next frame compile
    // again.
    engine.addKernelNamed("NoSuchKernel", countingOutput(&other));
    run(engine, *description(FourCC("2vuy"), 8, 4, 16));
    EXPECT_FALSE(engine.hasProgram());
    engine.deleteKernelsWithDelegate(&other);
    run(engine, *description(FourCC("2vuy"), 8, 4, 16));
    EXPECT_TRUE(engine.hasProgram());
    EXPECT_EQ(owner.pre, before + 1);
}

TEST_F(ProcessingEngineTest, SkipsFramesWhoseRowsDoNotFitTheirBytes)
{
    LogCapture log;
    KTProcessingEngine engine(fakeSource(2));
    CountingOwner owner;
    engine.addKernelNamed("TestMainOnly", countingOutput(&owner));
    const auto d = description(FourCC("2vuy"), 16, 8, 32);
    const auto frame = randomBytes(32 * 8, 2);
    // The frame needs 32 * 8 = 256 bytes and is offered 255.
    engine.runOneFrame(frame.data(), frame.size() - 1, *d);
    EXPECT_EQ(owner.pre, 0);
    EXPECT_TRUE(log.contains("frame skipped"));
    // Rows narrower than the width needs.
    const auto narrow = description(FourCC("2vuy"), 16, 8, 30);
    // 30 * 8 = 240 bytes fit in the 256 given, so only the row check can refuse this frame: 16
    // pixels need 32 bytes.
    engine.runOneFrame(frame.data(), frame.size(), *narrow);
    EXPECT_EQ(owner.pre, 0);
    engine.runOneFrame(frame.data(), frame.size(), *d);
    EXPECT_EQ(owner.pre, 1);
}

TEST_F(ProcessingEngineTest, SlicesRunOnThePoolAndFinishBeforePostProcessing)
{
    for (uint32_t slices : {1u, 4u}) {
        SCOPED_TRACE(slices);
        KTProcessingEngine engine(fakeSource(3));
        engine.setConcurrentThreadCount(slices);
        CountingOwner owner, merges;
        engine.addKernelNamed("TestMainOnly", countingOutput(&owner));
        // The merge hook: once per slice, after every slice counted, before the finish.
        auto merged = countingOutput(&merges, 128);
        // The separate owner clears this buffer before each frame, so the words checked below do
        // not grow over the 20 rounds. The pointer taken next stays good because the buffer is not
        // generated again.
        engine.addKernelNamed("TestMergeSlice", merged);
        const auto* words = reinterpret_cast<const uint32_t*>(merged->ptr1());
        for (int i = 0; i < 20; ++i) {
            // v210 packs 6 pixels into 16 bytes, so 96 pixels take exactly 256. They are also two
            // units of 48 columns, so with four slices two have no columns, and those still merge.
            run(engine, *description(FourCC("v210"), 96, 30, 256));
            ASSERT_EQ(owner.pixelsAtPost, 96u * 30u);
            for (uint32_t s = 0; s < slices; ++s) {
                // Word 8 + s holds the total that slice s saw while merging. It reaches 96 * 30 =
                // 2880 only if no slice was still counting. Word 16 + s counts the merges of slice
                // s.
                ASSERT_EQ(words[8 + s], 96u * 30u) << "slice " << s << " merged after every slice counted";
                ASSERT_EQ(words[16 + s], 1u);
            }
            ASSERT_EQ(words[16 + slices], 0u);
            ASSERT_EQ(words[24], slices) << "every merge ran before the finish";
        }
        EXPECT_EQ(owner.preThread, std::this_thread::get_id());
        EXPECT_EQ(owner.postThread, std::this_thread::get_id());
        run(engine, *description(FourCC("v210"), 96, 2, 256));
        EXPECT_EQ(words[24], 0u) << "a frame without slices runs no merge";
    }

    // The pool's threads are not the caller's.
    std::mutex mutex;
    std::set<std::thread::id> threads;
    auto record = [&](int) {
        // record runs on several pool threads at once, so the set needs the lock. The read after
        // run needs none, because run returns only after its last slice.
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    };
    SlicePool::shared().run(4, record);
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

// Several callers at once on a pool with fewer threads than slices, jobs back to back (the threads
// still awake) and after pauses (asleep): every slice runs once, and a caller returns only after all
// of its slices have (their plain writes are visible to it, which ThreadSanitizer checks).
TEST(SlicePool, ConcurrentCallersGetEachSliceOnceAndReturnAfterAll)
{
    SlicePool pool(3);
    std::atomic<int> failures{0};
    auto caller = [&](int seed) {
        for (int round = 0; round < 150; ++round) {
            // Between 1 and 9 slices, with the callers one step apart: seed 2 in round 10 asks for
            // 1 + 12 % 9 = 4.
            const int count = 1 + (seed + round) % 9;
            // Nine entries whatever the count is, so a slice index at or beyond count shows up
            // where 0 is expected.
            int runs[9] = {};
            auto task = [&runs, round](int slice) {
                if ((slice + round) % 5 == 0)
                    std::this_thread::yield();
                ++runs[slice];
            };
            // runs and task live on this stack frame, so returning while a slice was still running
            // would let the pool write to dead memory.
            pool.run(count, task);
            for (int i = 0; i < 9; ++i)
                if (runs[i] != (i < count ? 1 : 0))
                    ++failures;
            // A caller pauses in five of its 150 rounds, for seed 1 in rounds 1, 31, 61, 91 and
            // 121, so the callers pause in different rounds.
            if (round % 30 == seed)
                std::this_thread::sleep_for(std::chrono::milliseconds(3)); // long enough for the pool to sleep
        }
    };
    std::vector<std::thread> callers;
    for (int seed = 0; seed < 4; ++seed)
        callers.emplace_back(caller, seed);
    for (std::thread& thread : callers)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(ProcessingEngineTest, FramesUnderThreeRowsRunOnlyTheLoopEnds)
{
    KTProcessingEngine engine(fakeSource(4));
    auto output = countingOutput(nullptr, 128);
    uint32_t counter = 0;
    // The two loop ends number themselves from this counter. With Main left out they draw 1 and 2,
    // with nothing in between.
    output->setProperty(OV_FOURCC('c', 't', 'r', '_'), reinterpret_cast<uintptr_t>(&counter));
    engine.addKernelNamed("TestOrder", output);
    run(engine, *description(FourCC("BGRA"), 8, 2, 32));
    const auto* words = reinterpret_cast<const uint32_t*>(output->ptr1());
    EXPECT_EQ(words[0], 1u) << "LoopStart ran";
    EXPECT_EQ(words[26], 2u) << "LoopFinish ran";
    EXPECT_EQ(words[2] + words[10] + words[18], 0u) << "Main did not";
}

TEST_F(ProcessingEngineTest, RunnerPropertiesFollowTheFrame)
{
    struct Case {
        const char* codec;
        int colorSpace;
        // Expected in words 8, 9, 10 and 16 of the TestProps output. Colour space 0 has to give
        // the same matrix value as 1, while 2 gives 2.
        uint64_t lane, range, matrix, pairs;
    };
    // An untagged frame of 4 rows is standard definition: Rec. 601. The 4:2:2 formats share a pair's
    // chroma between its pixels.
    const Case cases[] = {
        {"v210", 2, 3, 1024, 2, 1}, {"2vuy", 0, 4, 256, 1, 1}, {"yuvs", 1, 4, 256, 1, 1},
        {"R10k", 2, 4, 1024, 2, 0}, {"BGRA", 1, 4, 256, 1, 0},    {"v408", 1, 4, 256, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        KTProcessingEngine engine(fakeSource(5));
        auto output = countingOutput(nullptr, 256);
        engine.addKernelNamed("TestProps", output);
        // The cast turns the pointer back into the five-character array that FourCC is built from,
        // so codec must point to exactly four characters and a terminator. Rows of 256 bytes are
        // more than 12 pixels need in these formats.
        run(engine, *description(FourCC(*reinterpret_cast<const char(*)[5]>(c.codec)), 12, 4, 256, c.colorSpace));
        const auto* words = reinterpret_cast<const uint64_t*>(output->ptr1());
        EXPECT_EQ(words[8], c.lane);
        EXPECT_EQ(words[9], c.range);
        EXPECT_EQ(words[10], c.matrix);
        EXPECT_EQ(words[16], c.pairs);
        EXPECT_EQ(words[11], 256u);
        EXPECT_EQ(words[12], 4u);
        EXPECT_EQ(words[0], 4u) << "four slices by default";
        EXPECT_EQ(words[7], 1u) << "the output's subsampling default";
        EXPECT_EQ(words[15], 4u) << "format 2 elements are four bytes";
        EXPECT_EQ(words[1], reinterpret_cast<uintptr_t>(output->ptr1()));
        EXPECT_EQ(words[17], uint64_t(OVEngineProcessing)) << "an engine of its own runs scopes";
    }
    KTProcessingEngine alerts(fakeSource(5), KTProcessingEngine::AlertEngine);
    auto output = countingOutput(nullptr, 256);
    alerts.addKernelNamed("TestProps", output);
    run(alerts, *description(FourCC("2vuy"), 12, 4, 256));
    EXPECT_EQ(reinterpret_cast<const uint64_t*>(output->ptr1())[17], uint64_t(OVEngineAlert));
}

namespace {

class FakeLut : public EngineLutSource {
public:
    // Type 1 is a one-dimensional table and type 3 a cube. The depth is the number of entries, for
    // a cube along one edge.
    uint32_t type = 1, depth = 1024;
    std::array<float, 3> low{0, 0, 0}, high{1, 1, 1};
    uint32_t LUTType() const override { return type; }
    uint32_t LUTDepth() const override { return depth; }
    std::array<float, 3> minFloat() const override { return low; }
    std::array<float, 3> maxFloat() const override { return high; }
    // Entry i of a 1-D table is i / 10000 on every channel, so the index shows in the result.
    std::array<float, 3> getLUTatValue(uint32_t i) const override { return {i / 10000.f, i / 10000.f, i / 10000.f}; }
    std::array<float, 3> getLUTAt(uint32_t r, uint32_t g, uint32_t b) const override
    {
        // Together with scaleValue below, index 2 becomes 0.002 and then code 20: ten times the
        // index, where a 1-D entry gives the index itself.
        return {r / 1000.f, g / 1000.f, b / 1000.f};
    }
    // Keeps the value visible: code = value * 10000, rounded.
    uint32_t scaleValue(float value, int32_t) const override { return uint32_t(std::lround(value * 10000.f)); }
};

} // namespace

TEST_F(ProcessingEngineTest, LutTables)
{
    KTProcessingEngine engine(fakeSource(6));
    CountingOwner owner;
    engine.addKernelNamed("TestMainOnly", countingOutput(&owner));
    auto props = countingOutput(nullptr, 256);
    engine.addKernelNamed("TestProps", props);
    // The offset counts 64-bit words, so this points at word 16. It stays valid through the
    // recompiles below, because the buffer is not generated again, and shows the value from the
    // latest frame.
    const auto* pairs = reinterpret_cast<const uint64_t*>(props->ptr1()) + 16;
    auto lut = std::make_shared<FakeLut>();
    engine.setLocalLUT(lut);
    run(engine, *description(FourCC("2vuy"), 8, 4, 16));
    ASSERT_EQ(engine.LUTType(), 1u);
    EXPECT_EQ(*pairs, 0u) << "a LUT gives each pixel of a pair its own chroma";
    const auto red = engine.lutTable(0);
    ASSERT_EQ(red.size(), 256u);
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(red[1], 4) << "1024 entries on 8 bits: entries 0, 4, 8, ...";
    EXPECT_EQ(red[255], 1020);

    // The same object again changes nothing.
    LogCapture log;
    engine.setLocalLUT(lut);
    run(engine, *description(FourCC("2vuy"), 8, 4, 16));
    EXPECT_EQ(log.count("rebuilding engine"), 0);

    auto cube = std::make_shared<FakeLut>();
    cube->type = 3;
    cube->depth = 3;
    cube->low = {0.5f, 0, 0};
    cube->high = {0.5f, 2, 1}; // red has no range: taken as 1, not a division by zero
    engine.setLocalLUT(cube);
    run(engine, *description(FourCC("2vuy"), 8, 4, 16));
    ASSERT_EQ(engine.LUTType(), 3u);
    EXPECT_EQ(*pairs, 0u);
    const auto table = engine.lut3DTable();
    ASSERT_EQ(table.size(), 27u * 4u);
    // This is entry 21, word 84. Red comes out as 0.002 / 1 * 10000 = 20 and green as 0.001 / 2 *
    // 10000 = 5.
    const size_t at = ((2 * 3 + 1) * 3 + 0) * 4; // r = 2, g = 1, b = 0: blue fastest
    EXPECT_EQ(table[at], 20);
    EXPECT_EQ(table[at + 1], 5) << "green divided by its range of 2";
    EXPECT_EQ(table[at + 2], 0);
    EXPECT_EQ(table[at + 3], 0) << "the fourth word stays 0";

    auto hostile = std::make_shared<FakeLut>();
    hostile->type = 3;
    // 5000 cubed is 125 billion entries. The engine drops the LUT and still builds a program, so
    // the pixels of a pair share their chroma again.
    hostile->depth = 5000;
    engine.setLocalLUT(hostile);
    run(engine, *description(FourCC("2vuy"), 8, 4, 16));
    EXPECT_EQ(engine.LUTType(), 0u) << "an unbounded cube is not applied";
    EXPECT_EQ(*pairs, 1u);
    EXPECT_TRUE(engine.hasProgram());
}

TEST(EngineLutAdapter, ReadsAnyLutObjectWithTheseMethods)
{
    struct Entry {
        float r, g, b;
    };
    // Lut does not derive from EngineLutSource and returns its entries as a struct. The adapter
    // supplies the base class and turns r, g and b into an array.
    struct Lut {
        uint32_t LUTType() const { return 3; }
        uint32_t LUTDepth() const { return 2; }
        std::array<float, 3> minFloat() const { return {0, 0, 0}; }
        std::array<float, 3> maxFloat() const { return {1, 1, 1}; }
        Entry getLUTatValue(uint32_t) const { return {0, 0, 0}; }
        Entry getLUTAt(uint32_t r, uint32_t g, uint32_t b) const { return {float(r), float(g), float(b)}; }
        uint32_t scaleValue(float value, int32_t bits) const { return uint32_t(value) + uint32_t(bits); }
    };
    const EngineLutAdapter<Lut> adapter(std::make_shared<const Lut>());
    EXPECT_EQ(adapter.LUTType(), 3u);
    EXPECT_EQ(adapter.getLUTAt(1, 0, 1), (std::array<float, 3>{1, 0, 1}));
    EXPECT_EQ(adapter.scaleValue(2, 8), 10u);
}

TEST_F(ProcessingEngineTest, ReplacedBufferStaysAliveUntilTheProgramIsReplaced)
{
    KTProcessingEngine engine(fakeSource(7));
    auto output = countingOutput(nullptr, 64);
    engine.addKernelNamed("TestMainOnly", output);
    const auto d = description(FourCC("2vuy"), 8, 4, 16);
    run(engine, *d);
    std::weak_ptr<const void> old = output->storage();
    // A new buffer alone does not cause a recompile: the program keeps the old address until
    // triggerRecompile. With no owner to clear it, the old buffer adds up 32 pixels from each of
    // two frames.
    output->generateInternalBuffersOfSize(64);
    EXPECT_FALSE(old.expired()) << "the compiled program still writes there";
    run(engine, *d);
    EXPECT_EQ(pixelsCounted(old.lock().get()), 2u * 32u) << "two frames into the old buffer";
    engine.triggerRecompile();
    run(engine, *d);
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(pixelsCounted(output->ptr1()), 32u);
}

TEST_F(ProcessingEngineTest, OneOwnerMayRegisterOneKernelTwice)
{
    KTProcessingEngine engine(fakeSource(0));
    CountingOwner owner;
    // Owner and kernel name are the same for both outputs, and the runner refuses two equal unique
    // names with LinkFailed, so the engine has to tell the registrations apart by something more.
    auto first = countingOutput(&owner), second = countingOutput(&owner);
    engine.addKernelNamed("TestMainOnly", first);
    engine.addKernelNamed("TestMainOnly", second);
    run(engine, *description(FourCC("2vuy"), 8, 4, 16));
    ASSERT_TRUE(engine.hasProgram());
    EXPECT_EQ(pixelsCounted(first->ptr1()), 32u);
    EXPECT_EQ(pixelsCounted(second->ptr1()), 32u);
}

TEST_F(ProcessingEngineTest, ParamsDumpAndDescription)
{
    KTProcessingEngine engine(fakeSource(0));
    EXPECT_TRUE(engine.kernelParamsAsDictionary().isEmpty());
    CountingOwner owner;
    auto output = countingOutput(&owner);
    output->setProperty(OVTransformProp, 1);
    engine.addKernelNamed("TestMainOnly", output);
    const QVariantList dump = engine.kernelParamsAsDictionary();
    ASSERT_EQ(dump.size(), 1);
    const QVariantMap kernel = dump[0].toMap();
    EXPECT_EQ(kernel["Name"].toString(), "TestMainOnly");
    const QVariantList params = kernel["Params"].toList();
    // Ids 12 and 13 come from the output's defaults and the transform set above is the third.
    // properties() is a map, so the ids ascend and the transform comes last.
    ASSERT_EQ(params.size(), 3);
    EXPECT_EQ(params[0].toMap()["ParamID"].toInt(), 12);
    EXPECT_EQ(params[2].toMap()["ParamID"].toInt(), 0x7472616E);
    EXPECT_EQ(params[2].toMap()["Value"].toULongLong(), 1u);
    EXPECT_EQ(engine.description(), "(" + output->description() + ")");
}

TEST(EngineRegistry, OneEnginePerKindAndSourceUntilReleased)
{
    auto processing = KTProcessingEngine::sharedProcessingEngineForSource(fakeSource(1));
    EXPECT_EQ(processing, KTProcessingEngine::sharedProcessingEngineForSource(fakeSource(1)));
    EXPECT_NE(processing, KTProcessingEngine::sharedAlertEngineForSource(fakeSource(1)));
    EXPECT_EQ(processing->kind(), KTProcessingEngine::ProcessingEngine);
    EXPECT_EQ(KTProcessingEngine::sharedAlertEngineForSource(fakeSource(1))->kind(), KTProcessingEngine::AlertEngine);
    EXPECT_NE(processing, KTProcessingEngine::sharedProcessingEngineForSource(fakeSource(2)));
    KTProcessingEngine::releaseEnginesForSource(fakeSource(1));
    EXPECT_EQ(processing->currentState(), KTProcessingEngine::Dead);
    processing->addKernelNamed("TestMainOnly", countingOutput(nullptr));
    EXPECT_TRUE(processing->kernelParamsAsDictionary().isEmpty()) << "a dead engine ignores registrations";
    EXPECT_NE(processing, KTProcessingEngine::sharedProcessingEngineForSource(fakeSource(1)));
    // The registry is shared by the whole process, so engines left in it would carry over to later
    // tests that ask for the same fake source.
    KTProcessingEngine::releaseEnginesForSource(fakeSource(1));
    KTProcessingEngine::releaseEnginesForSource(fakeSource(2));
}

TEST_F(ProcessingEngineTest, RegistrationRacesFramesSafely)
{
    KTProcessingEngine engine(fakeSource(3));
    CountingOwner steady;
    engine.addKernelNamed("TestMainOnly", countingOutput(&steady));
    std::atomic<bool> stop{false};
    std::thread device([&] {
        // Lives inside the thread and is reused for 15 rounds. Each round deletes its outputs
        // again, so the engine must not call it once the last deleteKernelsWithDelegate has
        // returned.
        CountingOwner transient;
        for (int i = 0; i < 15; ++i) {
            engine.addKernelNamed("TestMainOnly", countingOutput(&transient));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            engine.deleteKernelsWithDelegate(&transient);
            engine.triggerRecompile();
        }
        stop = true;
    });
    const auto d = description(FourCC("2vuy"), 32, 16, 64);
    const auto frame = randomBytes(64 * 16, 4);
    int frames = 0;
    // Frames run on this thread for as long as the device thread keeps changing registrations;
    // stop is set after the last round.
    while (!stop) {
        engine.runOneFrame(frame.data(), frame.size(), *d);
        ++frames;
    }
    device.join();
    EXPECT_GT(frames, 0);
    // However many rebuilds came in between, the lasting registration still counts its last frame
    // in full: 32 * 16 = 512.
    EXPECT_EQ(steady.pixelsAtPost, 32u * 16u);
}
