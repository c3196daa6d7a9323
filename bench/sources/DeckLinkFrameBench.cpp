// A 1080p 'v210' frame from a DeckLink card through the device to its source (described, copied
// once into a pooled picture and handed on), timed in every iteration beside a memcpy of the same
// frame (target: at most 2 x). Prints the ratio ("vs_anchor") and the load average.

#include "QuietDeviceDelegate.h"

#include "foundation/FourCC.h"
#include "sources/BlackMagicVideoDevice.h"
#include "sources/TestPatternFrameBuilder.h"
#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
using Clock = std::chrono::steady_clock;

// What a card hands the callback: the bytes and their stream time.
class CardFrame final : public decklink::VideoInputFrame {
public:
    std::vector<uint8_t> bytes;
    int32_t rowBytes = 0;
    int64_t index = 0;
    int32_t GetWidth() const override { return kWidth; }
    int32_t GetHeight() const override { return kHeight; }
    int32_t GetRowBytes() const override { return rowBytes; }
    uint32_t GetPixelFormat() const override { return FourCC("v210"); }
    decklink::Result GetBytes(void** out) const override
    {
        *out = const_cast<uint8_t*>(bytes.data());
        return decklink::kOk;
    }
    decklink::Result GetStreamTime(int64_t* time, int64_t* duration, int64_t scale) const override
    {
        *duration = 1001 * scale / 30000;
        *time = index * *duration;
        return decklink::kOk;
    }
    decklink::Result GetTimecode(uint32_t, std::shared_ptr<decklink::Timecode>*) const override
    {
        return decklink::kFail;
    }
};

// Keeps the last picture, as a source does until the next one comes.
class KeepingDelegate final : public QuietDeviceDelegate {
public:
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                        const std::shared_ptr<KTMFVideoDescription>& info) override
    {
        last = sample;
        lastInfo = info;
    }
    std::shared_ptr<KTMFVideoSampleData> last;
    std::shared_ptr<KTMFVideoDescription> lastInfo;
};

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void BM_DeckLinkV210FrameToSource(benchmark::State& state)
{
    CardFrame frame;
    frame.rowBytes = int32_t(TestPatternFrameBuilder::rowBytesForPixelFormat(FourCC("v210"), kWidth));
    frame.bytes.resize(size_t(frame.rowBytes) * kHeight);
    TestPatternFrameBuilder::buildColorBars(frame.bytes.data(), kHeight, kWidth, uint32_t(frame.rowBytes), FourCC("v210"));
    std::vector<uint8_t> copy(frame.bytes.size());

    BlackMagicVideoDevice device;
    KeepingDelegate delegate;
    device.setSourceDelegate(&delegate);
    device.setEnableVideo(true);
    double ours = 0;
    double anchor = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        device.videoInputFrameArrived(&frame, nullptr);
        ours += seconds(started);
        ++frame.index;
        started = Clock::now();
        std::memcpy(copy.data(), frame.bytes.data(), frame.bytes.size());
        benchmark::DoNotOptimize(copy.data());
        anchor += seconds(started);
    }
    device.setSourceDelegate(nullptr);
    state.counters["vs_anchor"] = ours / anchor;
}
BENCHMARK(BM_DeckLinkV210FrameToSource)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

ORVANE_BENCHMARK_MAIN();
