// Once warm, pushing and rendering allocate nothing: every operator new of the process is counted.
#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gAllocations{0};
}

void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace audiotest;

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
        const long before = gAllocations.load();
        for (int i = 0; i < 1000; ++i) {
            graph.newAudioSamples(pushes[size_t(i % 8)].list, format, 1);
            graph.offline()->pull(512);
        }
        EXPECT_EQ(gAllocations.load() - before, 0) << layout.rate << " Hz";
        EXPECT_GT(graph.readSampleLocation(), 500 * int64_t(block));
    }
}

} // namespace
