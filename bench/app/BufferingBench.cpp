// The cost of a buffer report on the frame road, beside an anchor timed in the same iterations:
// one std::mutex lock with an unordered_map assignment (what any table kept under a lock costs).
// Targets: switched off <= 0.2 x the anchor, switched on <= 2 x. The "ratio" counter is the
// subject's time over the anchor's; the load average is printed with the results.
#include "app/BufferingWindow.h"
#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 1000;

struct Anchor {
    std::mutex lock;
    std::unordered_map<const void*, int> counts;
    void update(const void* object, int count)
    {
        std::lock_guard<std::mutex> guard(lock);
        counts[object] = count;
    }
};

void reportBuffers(benchmark::State& state, bool enabled)
{
    Buffering buffers;
    buffers.setEnabled(enabled);
    Anchor anchor;
    int objects[4] = {};
    const QString name = QStringLiteral("texture pool");
    double subject = 0, reference = 0;
    int i = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < kBatch; ++k)
            buffers.updateBuffer(&objects[(i + k) & 3], name, i + k);
        const auto t1 = Clock::now();
        for (int k = 0; k < kBatch; ++k)
            anchor.update(&objects[(i + k) & 3], i + k);
        const auto t2 = Clock::now();
        subject += std::chrono::duration<double>(t1 - t0).count();
        reference += std::chrono::duration<double>(t2 - t1).count();
        i += kBatch;
        benchmark::ClobberMemory();
    }
    state.counters["ratio"] = reference > 0 ? subject / reference : 0;
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_UpdateBufferOff(benchmark::State& state)
{
    reportBuffers(state, false);
}
void BM_UpdateBufferOn(benchmark::State& state)
{
    reportBuffers(state, true);
}

} // namespace

BENCHMARK(BM_UpdateBufferOff);
BENCHMARK(BM_UpdateBufferOn);

ORVANE_BENCHMARK_MAIN();
