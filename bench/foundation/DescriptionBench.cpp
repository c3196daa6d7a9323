// The per-frame work on descriptions: every holder that keeps a frame's description copies it,
// devices make a timecode per frame from a count, and transcoders look codecs up per stream.
// memcpy of a description-sized block is the reference for the copy.
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"

#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

KTMFVideoDescription::Ptr typicalDescription()
{
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setCodec(FourCC("2vuy"));
    d->setWidth(1920);
    d->setHeight(1080);
    d->setRowBytes(3840);
    d->setTimeScale(30000);
    d->setFrameDuration(1001);
    d->setSyncTime(123456789);
    d->setTimecode(KTMFTimeCodeDescription::timecodeWithFrames(107892, 5));
    return d;
}

void BM_VideoDescriptionCopy(benchmark::State& state)
{
    const auto original = typicalDescription();
    for (auto _ : state)
        benchmark::DoNotOptimize(original->copy());
}
BENCHMARK(BM_VideoDescriptionCopy);

void BM_ReferenceMemcpyOfDescriptionSize(benchmark::State& state)
{
    alignas(16) char source[sizeof(KTMFVideoDescription)] = {};
    alignas(16) char target[sizeof(KTMFVideoDescription)];
    for (auto _ : state) {
        std::memcpy(target, source, sizeof(target));
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceMemcpyOfDescriptionSize);

void BM_DropFrameTimecodeFromCount(benchmark::State& state)
{
    int32_t count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(KTMFTimeCodeDescription::timecodeWithFrames(count++ & 0xfffff, 5));
}
BENCHMARK(BM_DropFrameTimecodeFromCount);

void BM_ChooseCodecExactRow(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(KTMFVideoDescription::chooseFourCCforCodecFamily(
            int32_t(FourCC("mp2*")), int32_t(FourCC("1910")), int32_t(FourCC("f60p")), false));
}
BENCHMARK(BM_ChooseCodecExactRow);

} // namespace

ORVANE_BENCHMARK_MAIN()
