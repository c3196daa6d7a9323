// The kernel runner on LLVM 16: linking under unique names, hook order, property folding, failure
// statuses (nothing may end the process), slices and the two texts.

#include "EngineTestSupport.h"

#include "engine/ChromaTables.h"
#include "engine/MachineCodeListing.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>

using namespace enginetest;

namespace {

// Width, height and row bytes come first and the slice count last. Rows are tight: 16 pixels at 2
// bytes each make 32.
const FrameGeometry k2vuy16x12{16, 12, 32, 8, 1, 1};

// Every byte is 128, which gives mid-grey luma and neutral chroma. For the geometry above that is
// 32 * 12 = 384 bytes.
std::vector<uint8_t> grey2vuy(const FrameGeometry& g)
{
    return std::vector<uint8_t>(g.rowBytes * size_t(g.height), 128);
}

} // namespace

TEST(KernelRunner, SameKernelUnderTwoOwnersLinksTwiceAndHooksRunInRegistrationOrder)
{
    // Both TestOrder copies get the address of this one counter as a property, and their hooks
    // store the number they draw. The starts draw 1 and 2 and the finishes 3 and 4, so the order
    // shows across the copies. The kernels write through raw addresses, so the counter and the
    // arrays must outlive the run.
    uint32_t counter = 0;
    std::array<uint32_t, 32> first{}, second{}, mainOnly{};
    const auto frame = grey2vuy(k2vuy16x12);
    auto runner = compileRunner(productKernelPath("Main2vuy"),
                                {{"TestOrder", "TestOrder(<Owner: 0x1>)", first.data(),
                                  {{OV_FOURCC('c', 't', 'r', '_'), reinterpret_cast<uintptr_t>(&counter)}, {OVTransformProp, 0}}},
                                 {"TestMainOnly", "TestMainOnly(<Owner: 0x3>)", mainOnly.data(), {}},
                                 {"TestOrder", "TestOrder(<Owner: 0x2>)", second.data(),
                                  {{OV_FOURCC('c', 't', 'r', '_'), reinterpret_cast<uintptr_t>(&counter)}, {OVTransformProp, 1}}}},
                                k2vuy16x12);
    ASSERT_TRUE(runner->isCompiled()) << runner->errorText().toStdString();
    runWholeFrame(*runner, frame.data(), 1);

    EXPECT_EQ(first[0], 1u) << "the first registered kernel's KernelStart runs first";
    EXPECT_EQ(second[0], 2u);
    EXPECT_EQ(first[26], 3u);
    EXPECT_EQ(second[26], 4u);
    EXPECT_EQ(first[1], 0u) << "each copy folds its own owner's 'tran'";
    EXPECT_EQ(second[1], 1u);
    for (auto* out : {&first, &second}) {
        EXPECT_EQ((*out)[2], 1u) << "one pre-process per slice";
        EXPECT_EQ((*out)[10], 16u * 12u) << "one KernelMain per pixel";
        EXPECT_EQ((*out)[18], 1u);
    }
    EXPECT_EQ(mainOnly[0], 16u * 12u);

    // The KernelMain-only kernel appears in no other hook body.
    const std::string& ir = runner->IRText();
    // The unique name prefixes the hook's function name in the IR, so a stray definition or call
    // would turn up in this search.
    EXPECT_EQ(ir.find("TestMainOnly(<Owner: 0x3>).KernelStart"), std::string::npos);
    // The search covers the whole text, so a leftover declaration would fail it as well as a
    // leftover call.
    EXPECT_EQ(ir.find("OVGetProperty"), std::string::npos) << "every property read is folded";
    EXPECT_EQ(ir.find("OVGetKernelProperty"), std::string::npos);
}

TEST(KernelRunner, FoldsPropertiesAsSixtyFourBitConstants)
{
    std::array<uint64_t, 17> out{};
    std::array<uint32_t, 8> ignored{};
    const auto frame = grey2vuy(k2vuy16x12);
    FrameGeometry geometry = k2vuy16x12;
    // Word 0 below reads this count back as runner property 20, and runWholeFrame has to be given
    // the same number.
    geometry.slices = 3;
    const uint64_t magnitude = reinterpret_cast<uintptr_t>(ChromaTables::shared().magnitude());
    auto runner = compileRunner(productKernelPath("Main2vuy"),
                                {{"TestProps", "TestProps(a)", out.data(), {{OVTransformProp, 0x7472616E}}},
                                 {"TestMainOnly", "TestMainOnly(b)", ignored.data(), {}}},
                                geometry, {{OVMagnitudeTableProp, magnitude}});
    ASSERT_TRUE(runner->isCompiled()) << runner->errorText().toStdString();
    runWholeFrame(*runner, frame.data(), 3);

    EXPECT_EQ(out[0], 3u) << "runner property 20";
    // Folded as 32 bits, an address above 4 GiB would lose its upper half and this comparison
    // would fail.
    EXPECT_EQ(out[1], reinterpret_cast<uintptr_t>(out.data())) << "a 64-bit address survives folding";
    EXPECT_EQ(out[2], 0u) << "an id never set reads 0";
    EXPECT_EQ(out[3], 0x7472616Eu);
    EXPECT_EQ(out[4], 16u);
    EXPECT_EQ(out[5], 1u) << "identity transform default";
    EXPECT_EQ(out[6], magnitude);
    // The specs here go straight to the runner. In the engine tests word 7 reads 1, because
    // KTProcessingEngineOutput brings that default with it.
    EXPECT_EQ(out[7], 0u) << "the runner's kernel record has no subsampling default (the output adds it)";
}

TEST(KernelRunner, SurvivesComputedIdsAndSetterCalls)
{
    // Capturing starts before the compile, so the messages are caught whether they come from
    // compiling or from running.
    LogCapture log;
    std::array<uint64_t, 4> out{};
    const auto frame = grey2vuy(k2vuy16x12);
    auto runner = compileRunner(productKernelPath("Main2vuy"), {{"TestOddAccess", "TestOddAccess(a)", out.data(), {}}},
                                k2vuy16x12);
    ASSERT_TRUE(runner->isCompiled()) << runner->errorText().toStdString();
    runWholeFrame(*runner, frame.data(), 1);
    EXPECT_EQ(out[0], 5u) << "a computed id reads 0";
    EXPECT_EQ(out[1], 1u);
    EXPECT_TRUE(log.contains("not a constant"));
    EXPECT_TRUE(log.contains("OVSetKernelProperty"));
}

TEST(KernelRunner, KernelGlobalsOfTheSameNameStayApart)
{
    std::array<uint32_t, 4> a{}, b{};
    const auto frame = grey2vuy(k2vuy16x12);
    auto runner = compileRunner(productKernelPath("Main2vuy"),
                                {{"TestGlobalA", "TestGlobalA(x)", a.data(), {}}, {"TestGlobalB", "TestGlobalB(x)", b.data(), {}}},
                                k2vuy16x12);
    ASSERT_TRUE(runner->isCompiled()) << runner->errorText().toStdString();
    runWholeFrame(*runner, frame.data(), 1);
    EXPECT_EQ(a[0], 101u);
    EXPECT_EQ(b[0], 201u);
}

TEST(KernelRunner, FailuresReturnAStatusAndRunNothing)
{
    QTemporaryDir scratch;
    const QString garbage = scratch.filePath("Garbage.bc");
    {
        // The enclosing block closes the file, which flushes it, before a runner opens it.
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first four bytes are the LLVM bitcode signature, so the signature alone does not
        // give the file away and the content has to be found bad. The space after \xDE ends the
        // hex escape.
        file.write("BC\xC0\xDE this is not bitcode");
    }
    std::array<uint32_t, 32> out{};
    struct Case {
        const char* what;
        QString main;
        std::vector<KernelSpec> kernels;
        KernelRunnerStatus expected;
    };
    // An empty kernel list confines a case to its main module. An absent and an unparsable main
    // module share one status, while a clash of unique names gets through loading and fails at
    // linking.
    const std::vector<Case> cases = {
        {"missing main module", scratch.filePath("Missing.bc"), {}, KernelRunnerStatus::MainModuleUnreadable},
        {"unreadable main module", garbage, {}, KernelRunnerStatus::MainModuleUnreadable},
        {"missing kernel", productKernelPath("Main2vuy"), {{"NoSuchKernel", "NoSuchKernel(a)", out.data(), {}}},
         KernelRunnerStatus::KernelUnreadable},
        {"same unique name twice",
         productKernelPath("Main2vuy"),
         {{"TestMainOnly", "TestMainOnly(a)", out.data(), {}}, {"TestMainOnly", "TestMainOnly(a)", out.data(), {}}},
         KernelRunnerStatus::LinkFailed},
        {"main module defines a hook", testKernelPath("TestMainDefinesHook"), {}, KernelRunnerStatus::BadBitcode},
        {"main module without LoopFinish", testKernelPath("TestMainWithoutEntry"), {}, KernelRunnerStatus::BadBitcode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A capture per case keeps a message logged for one module from satisfying the check for
        // another.
        LogCapture log;
        auto runner = compileRunner(c.main, c.kernels, k2vuy16x12);
        EXPECT_EQ(runner->status(), c.expected);
        EXPECT_FALSE(runner->isCompiled());
        EXPECT_FALSE(runner->errorText().isEmpty());
        EXPECT_TRUE(runner->AsmText().empty());
        if (c.expected == KernelRunnerStatus::MainModuleUnreadable) {
            EXPECT_TRUE(log.contains("err opening bitcode file " + c.main));
        }
        // Nothing to call: these must be no-ops.
        runner->Start();
        // The frame pointer is null and the geometry asks for 12 rows, so a Run that did not check
        // for a program would read from address 0.
        runner->Run(nullptr, 0);
        runner->Finish();
    }
}

TEST(KernelRunner, StepsRefuseToRunOutOfOrder)
{
    // The path is that of a real module, so the refusal comes from calling Compile before the
    // earlier steps and not from a missing file.
    KernelRunner runner(productKernelPath("Main2vuy"));
    EXPECT_TRUE(runner.IRText().empty());
    EXPECT_FALSE(runner.Compile());
    EXPECT_EQ(runner.status(), KernelRunnerStatus::OutOfOrder);
}

TEST(KernelRunner, ConcurrentSlicesEqualOneThread)
{
    // With columns cut at multiples of 48, 64 columns are two units. The four slices then get
    // columns 0 to 47, none, 48 to 63 and none, so slices with nothing to do are covered too.
    const FrameGeometry geometry{64, 48, 128, 8, 2, 4};
    const auto frame = randomBytes(geometry.rowBytes * 48, 7);
    std::vector<uint32_t> single(64 * 48 * 8), sliced(64 * 48 * 8);
    // The reference differs only in its slice count. Kernel, unique name and frame bytes are the
    // same, so a difference between the buffers comes from the slicing.
    FrameGeometry one = geometry;
    one.slices = 1;
    auto reference = compileRunner(productKernelPath("Main2vuy"), {{"TestRecord", "R(a)", single.data(), {}}}, one);
    auto runner = compileRunner(productKernelPath("Main2vuy"), {{"TestRecord", "R(a)", sliced.data(), {}}}, geometry);
    ASSERT_TRUE(reference->isCompiled() && runner->isCompiled());
    runWholeFrame(*reference, frame.data(), 1);
    runner->Start();
    std::vector<std::thread> threads;
    // slice is captured by value because the loop changes it while threads start. The rest is
    // captured by reference and lives until the joins. Start comes before the first thread and
    // Finish after the last join.
    for (int slice = 0; slice < 4; ++slice)
        threads.emplace_back([&, slice] { runner->Run(frame.data(), slice); });
    for (auto& thread : threads)
        thread.join();
    runner->Finish();
    EXPECT_EQ(single, sliced);
}

TEST(KernelRunner, SliceCountsSplitEveryColumnExactlyOnce)
{
    // Slices take every row of a range of columns, cut on multiples of 48 and shared out as evenly
    // as whole units of 48 go (the earlier slices take the spare ones): 331 columns are 7 units.
    for (int slices : {1, 2, 3, 4, 7, 8}) {
        for (int width : {10, 100, 331}) {
            const int height = 5;
            SCOPED_TRACE(testing::Message() << slices << " slices, " << width << " columns");
            const FrameGeometry geometry{width, height, size_t(2 * width), 8, 1, slices};
            std::array<uint32_t, 8> counts{};
            const auto frame = randomBytes(geometry.rowBytes * size_t(height), 3);
            auto runner = compileRunner(productKernelPath("Main2vuy"), {{"TestMainOnly", "M(a)", counts.data(), {}}}, geometry);
            ASSERT_TRUE(runner->isCompiled());
            runWholeFrame(*runner, frame.data(), slices);
            const int units = (width + 47) / 48;
            // First column of slice s, rounded up to a whole unit and clamped to the width. For
            // 331 columns and 4 slices the cuts fall at units 0, 2, 4, 6 and 7, that is columns 0,
            // 96, 192, 288 and 331 (336 clamped), so the slices get 96, 96, 96 and 43. With more
            // slices than units, some are empty and count 0.
            const auto column = [&](int s) { return std::min(width, 48 * ((units * s + slices - 1) / slices)); };
            for (int s = 0; s < slices; ++s)
                EXPECT_EQ(counts[size_t(s)], uint32_t(height * (column(s + 1) - column(s)))) << "slice " << s;
        }
    }
}

TEST(KernelRunner, ListingAndIRText)
{
    std::array<uint32_t, 32> out{};
    auto runner = compileRunner(productKernelPath("Main2vuy"), {{"TestMainOnly", "M(a)", out.data(), {}}}, k2vuy16x12);
    ASSERT_TRUE(runner->isCompiled());
    const std::string& listing = runner->AsmText();
    for (const char* entry : {"Main\n", "LoopStart\n", "LoopFinish\n"})
        EXPECT_NE(listing.find(entry), std::string::npos) << entry;
    EXPECT_NE(listing.find("0x"), std::string::npos);
    EXPECT_NE(listing.find(":\t"), std::string::npos) << listing.substr(0, 400);
    EXPECT_NE(runner->IRText().find("@Main("), std::string::npos);
    EXPECT_GT(runner->compileMilliseconds(), 0.0);
}

TEST(KernelRunner, ListingMarksUndecodableBytesAndGoesOn)
{
    MachineCodeListing listing("x86_64-pc-linux-gnu", "", "");
    ASSERT_TRUE(listing.valid());
    // 0x06 (push es) does not exist in 64-bit mode; 0x90 is nop, 0xc3 ret.
    const uint8_t bytes[] = {0x06, 0x90, 0xc3};
    std::string out;
    // The bytes are listed as if loaded at 0x1000. The bad byte takes one address and decoding
    // resumes at 0x1001; skipping further would lose the nop there or the ret at 0x1002.
    listing.listBytes(bytes, sizeof bytes, 0x1000, out);
    EXPECT_NE(out.find("0x1000: invalid"), std::string::npos) << out;
    EXPECT_NE(out.find("nop"), std::string::npos) << out;
    EXPECT_NE(out.find("ret"), std::string::npos) << out;
}
