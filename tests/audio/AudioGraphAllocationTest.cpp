// Once warm, pushing and rendering allocate nothing: every operator new and every malloc of the
// process is counted (the resampler allocates with malloc).
#include "AudioTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace audiotest;
using namespace orvane::test;

namespace {


TEST(AudioGraphAllocation, ThousandRendersAllocateNothingOnceWarm)
{
    const PCMLayout layouts[] = {{48000, 8, 16}, {44100, 2, 24, false, true, true}};
    for (const PCMLayout& layout : layouts) {
        OfflineGraph graph(pcmFormat(layout));
        ASSERT_TRUE(graph.isRunning());
        const auto format = pcmFormat(layout);
        // 512 output frames need at most this many source frames.
        const auto block = uint32_t(std::ceil(512 * layout.rate / 48000));
        std::vector<PCMBuffers> pushes;
        for (int i = 0; i < 8; ++i)
            pushes.push_back(sine(layout, 1000, {0.5}, block, int64_t(i) * block));
        for (int i = 0; i < 8; ++i) {
            graph.newAudioSamples(pushes[size_t(i)].list, format, 1);
            graph.offline()->pull(512);
        }
        startAllocationCounting();
        for (int i = 0; i < 1000; ++i) {
            graph.newAudioSamples(pushes[size_t(i % 8)].list, format, 1);
            graph.offline()->pull(512);
        }
        stopAllocationCounting();
        EXPECT_EQ(allocationCount(), 0) << layout.rate << " Hz";
        EXPECT_GT(graph.readSampleLocation(), 500 * int64_t(block));
    }
}

} // namespace
