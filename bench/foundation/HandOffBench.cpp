// The cost of a frame's trip between threads: a producer thread hands frame carriers to a consumer
// through the thread-safe queue and through the synchronized sample buffer (items_per_second is
// frames per second through enqueue and dequeue). The producer stays at most 64 frames ahead, as
// a device ahead of its writer would. References in the same run: copying one 1080p 4:2:2 frame
// (memcpy), which every raw frame costs anyway, and the sample source's pooled copy of that frame.
#include "foundation/FourCC.h"
#include "foundation/KTMFSyncronizedSampleBuffer.h"
#include "foundation/KTMFThreadSafeQueue.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTMFVideoSampleSource.h"

#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kAhead = 64;
constexpr size_t kFrameBytes = 1920 * 2 * 1080;

// A frame as the recorder buffers it: its carrier and the bytes it keeps alive.
struct BufferedFrame : KTMFSyncronizedSampleBufferItem {
    explicit BufferedFrame(KTMFVideoSampleDataRef s) : sample(std::move(s)) {}
    uint64_t sampleByteSize() const override { return sample->getSampleLength(); }
    KTMFVideoSampleDataRef sample;
};

// A few carriers that the producer cycles through, so the benchmark measures the hand-off and not
// the making of carriers.
std::vector<KTMFVideoSampleDataRef> someCarriers()
{
    std::vector<KTMFVideoSampleDataRef> carriers;
    for (int i = 0; i < kAhead * 2; ++i)
        carriers.push_back(KTMFVideoSampleData::initWithNSData(QByteArray(64, char(i))));
    return carriers;
}

void BM_ThreadSafeQueueHandOff(benchmark::State& state)
{
    KTMFThreadSafeQueue<KTMFVideoSampleDataRef> queue;
    const auto carriers = someCarriers();
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        size_t i = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            if (queue.getQueuedCount() >= kAhead) {
                std::this_thread::yield();
                continue;
            }
            queue.enqueue(carriers[i++ % carriers.size()]);
        }
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.dequeue());
    stop = true;
    producer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadSafeQueueHandOff)->UseRealTime();

void BM_SampleBufferHandOff(benchmark::State& state)
{
    KTMFSyncronizedSampleBuffer buffer;
    buffer.createNewTrack(QStringLiteral("video"));
    buffer.createNewTrack(QStringLiteral("audio"));
    buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimTimeWindow, 10000000);
    std::vector<KTMFSyncronizedSampleBufferItemRef> frames;
    for (const auto& carrier : someCarriers())
        frames.push_back(std::make_shared<BufferedFrame>(carrier));
    std::atomic<bool> stop{false};
    const QString keys[2] = {QStringLiteral("video"), QStringLiteral("audio")};
    std::thread producer([&] {
        uint64_t syncTime = 1;
        size_t i = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            if (buffer.totalSampleCountAllTracks() >= kAhead) {
                std::this_thread::yield();
                continue;
            }
            // Video and audio interleaved, as a recording delivers them.
            buffer.enqueueSample(frames[i % frames.size()], keys[i % 2], syncTime);
            ++i;
            syncTime += 16683;
        }
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(buffer.dequeueFirstSampleForAnyTrack());
    stop = true;
    producer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleBufferHandOff)->UseRealTime();

void BM_SampleSourcePooledFrame(benchmark::State& state)
{
    KTMFVideoSampleSource source;
    KTMFVideoDescription description;
    description.setCodec(FourCC("2vuy"));
    description.setWidth(1920);
    description.setHeight(1080);
    std::vector<uint8_t> frame(kFrameBytes, 0x80);
    for (auto _ : state)
        benchmark::DoNotOptimize(source.videoSampleDataForData(frame.data(), uint32_t(frame.size()), description));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_SampleSourcePooledFrame);

void BM_ReferenceMemcpyOfFrame(benchmark::State& state)
{
    std::vector<uint8_t> source(kFrameBytes, 0x80);
    std::vector<uint8_t> target(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_ReferenceMemcpyOfFrame);

} // namespace

ORVANE_BENCHMARK_MAIN()
