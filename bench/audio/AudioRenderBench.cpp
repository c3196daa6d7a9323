// The audio render path. One second of the test pattern's audio (8 channels, 48 kHz, 16-bit) is
// pushed into a metering graph, converted and metered by pulling its offline output; the ratio to
// real time is the share of one core a graph costs (goal: 1/200). Anchors measured in the same run:
// memcpy of the same bytes and swr_convert of the same samples to float, which any conversion
// costs. The FFT block (8 channels, N 1024, hop 512, analysis and resynthesis) is compared with
// plain fftwf_execute of the same frames both ways (goal: 1.5x). Each benchmark prints the
// one-minute load average beside its ratios: a loaded machine makes them unreliable.
#include "foundation/KTMFFFmpeg.h"
#include "foundation/KTVUMeterAudioGraph.h"
#include "scopes/OverlapAddFFT.h"

#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kChannels = 8;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 480; // 10 ms, as the test pattern and the null output move audio

// The best of a few timed runs of `work`, in seconds.
template <class Work>
double bestOf(int runs, Work work)
{
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Runs the benchmark loop over `work` and answers the mean seconds of one run.
template <class Work>
double secondsPerIteration(benchmark::State& state, Work work)
{
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return seconds / double(state.iterations());
}

std::vector<int16_t> toneSecond()
{
    std::vector<int16_t> samples(size_t(kRate) * kChannels);
    for (uint32_t i = 0; i < kRate; ++i)
        for (uint32_t c = 0; c < kChannels; ++c)
            samples[size_t(i) * kChannels + c] = int16_t(16000 * std::sin(2 * M_PI * 1000 * i / kRate));
    return samples;
}

AudioStreamBasicDescription toneFormat()
{
    AudioStreamBasicDescription f;
    f.mSampleRate = kRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f.mBytesPerPacket = f.mBytesPerFrame = 2 * kChannels;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = kChannels;
    f.mBitsPerChannel = 16;
    return f;
}

void BM_MeteringGraphOneSecond(benchmark::State& state)
{
    const auto samples = toneSecond();
    const auto format = toneFormat();
    OfflineAudioOutput* output = nullptr;
    KTVUMeterAudioGraph graph(format, [&output](AudioOutputRenderer& renderer, uint32_t channels, double rate) {
        auto made = std::make_unique<OfflineAudioOutput>(renderer, channels, rate);
        output = made.get();
        return std::unique_ptr<AudioOutput>(std::move(made));
    });
    auto second = [&] {
        for (uint32_t at = 0; at < kRate; at += kBlock) {
            AudioBufferList list;
            list.mNumberBuffers = 1;
            list.mBuffers[0] = {kChannels, kBlock * 2 * kChannels,
                                const_cast<int16_t*>(samples.data() + size_t(at) * kChannels)};
            graph.newAudioSamples(list, format, 1);
            output->pull(kBlock);
        }
    };
    second(); // warm

    // Anchors on the same samples.
    std::vector<int16_t> copy(samples.size());
    const double memcpySeconds = bestOf(5, [&] {
        for (uint32_t at = 0; at < kRate; at += kBlock)
            std::memcpy(copy.data() + size_t(at) * kChannels, samples.data() + size_t(at) * kChannels,
                        size_t(kBlock) * 2 * kChannels);
        benchmark::DoNotOptimize(copy.data());
    });
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, kChannels);
    SwrContext* swr = nullptr;
    swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLTP, kRate, &layout, AV_SAMPLE_FMT_S16, kRate, 0, nullptr);
    swr_init(swr);
    std::vector<std::vector<float>> planes(kChannels, std::vector<float>(kBlock));
    uint8_t* out[kChannels];
    for (uint32_t c = 0; c < kChannels; ++c)
        out[c] = reinterpret_cast<uint8_t*>(planes[c].data());
    const double swrSeconds = bestOf(5, [&] {
        for (uint32_t at = 0; at < kRate; at += kBlock) {
            const auto* in = reinterpret_cast<const uint8_t*>(samples.data() + size_t(at) * kChannels);
            swr_convert(swr, out, int(kBlock), &in, int(kBlock));
        }
    });
    swr_free(&swr);

    const double perSecond = secondsPerIteration(state, second);
    state.counters["vs_realtime"] = perSecond; // one second of audio: goal 0.005
    state.counters["vs_swr_convert"] = perSecond / swrSeconds;
    state.counters["vs_memcpy"] = perSecond / memcpySeconds;
}
BENCHMARK(BM_MeteringGraphOneSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverlapAddFFTOneSecond(benchmark::State& state)
{
    constexpr uint32_t kN = 1024, kHop = 512;
    OverlapAddFFT block(kN, kHop, kChannels, kHop);
    std::vector<std::vector<float>> input(kChannels, std::vector<float>(kRate)), output = input;
    for (uint32_t c = 0; c < kChannels; ++c)
        for (uint32_t i = 0; i < kRate; ++i)
            input[c][i] = float(std::sin(2 * M_PI * (440 + 100 * c) * i / kRate));
    auto second = [&] {
        for (uint32_t at = 0; at + kHop <= kRate; at += kHop) {
            const float* in[kChannels];
            float* out[kChannels];
            for (uint32_t c = 0; c < kChannels; ++c) {
                in[c] = input[c].data() + at;
                out[c] = output[c].data() + at;
            }
            block.processWithResynthesis(in, out, kHop);
        }
    };
    second();

    // The same frames through FFTW alone, both ways, timed beside the block in every iteration, so
    // both figures see the same load.
    float* frame = fftwf_alloc_real(kN);
    fftwf_complex* bins = fftwf_alloc_complex(kN / 2 + 1);
    const fftwf_plan forward = fftwf_plan_dft_r2c_1d(int(kN), frame, bins, FFTW_ESTIMATE);
    const fftwf_plan inverse = fftwf_plan_dft_c2r_1d(int(kN), bins, frame, FFTW_ESTIMATE);
    auto anchor = [&] {
        for (uint32_t at = 0; at + kN <= kRate; at += kHop)
            for (uint32_t c = 0; c < kChannels; ++c) {
                std::memcpy(frame, input[c].data() + at, kN * sizeof(float));
                fftwf_execute(forward);
                fftwf_execute(inverse);
            }
        benchmark::DoNotOptimize(frame[0]);
    };
    anchor();
    double ours = 0, fftw = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        second();
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        anchor();
        fftw += std::chrono::duration<double>(Clock::now() - start).count();
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(bins);
    fftwf_free(frame);

    state.counters["vs_fftw_execute"] = ours / fftw; // goal 1.5
    state.counters["vs_realtime"] = ours / double(state.iterations());
}
BENCHMARK(BM_OverlapAddFFTOneSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

ORVANE_BENCHMARK_MAIN();
