// The FFT block: packed spectra against a plain DFT, ring sizes and timing of frames, resynthesis
// returning the input N samples late, and the sizes it refuses.
#include "scopes/OverlapAddFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace {

// The fixed seed makes every run see the same samples, within [-0.5, 0.5), so the tolerances below
// are checked against repeatable data. Giving each channel its own seed makes swapped channels
// show up as errors.
std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    std::vector<float> out(n);
    for (float& v : out)
        v = value(random);
    return out;
}

// One push of n samples with a hop of n completes exactly one frame, so the spectra can be
// compared with a DFT computed directly in double precision. No window is set, so this also pins
// the sine window as the default.
TEST(OverlapAddFFT, SpectraAreTwiceThePlainDFTInPackedForm)
{
    const uint32_t n = 64;
    OverlapAddFFT block(n, n, 2, n);
    const auto left = noise(n, 1), right = noise(n, 2);
    const float* input[] = {left.data(), right.data()};
    ASSERT_TRUE(block.process(input, n));
    for (int c = 0; c < 2; ++c) {
        const auto& x = c == 0 ? left : right;
        const DSPSplitComplex& s = block.spectra()[c];
        for (uint32_t k = 0; k <= n / 2; ++k) {
            double re = 0, im = 0;
            for (uint32_t i = 0; i < n; ++i) {
                // The denominator is n - 1, so both ends of the window reach zero: i = 0 gives
                // sin(0) and i = 63 gives sin(pi).
                const double w = std::sin(M_PI * i / (n - 1)) * x[i];
                re += w * std::cos(2 * M_PI * k * i / n);
                im -= w * std::sin(2 * M_PI * k * i / n);
            }
            // Bins 0 and n/2 of a real signal have no imaginary part, so the packed form keeps the
            // real value of bin n/2 in imagp[0]. Reading imagp[0] as the imaginary part of bin 0
            // would be wrong.
            if (k == 0) {
                EXPECT_NEAR(s.realp[0], 2 * re, 1e-4);
            } else if (k == n / 2) {
                EXPECT_NEAR(s.imagp[0], 2 * re, 1e-4);
            } else {
                EXPECT_NEAR(s.realp[k], 2 * re, 1e-4) << k;
                EXPECT_NEAR(s.imagp[k], 2 * im, 1e-4) << k;
            }
        }
    }
}

// The callback is a plain function, so the count lives in a global; a test must zero it before its
// first push.
int gFrames = 0;
void countFrame(DSPSplitComplex*, void*)
{
    ++gFrames;
}

TEST(OverlapAddFFT, SizesAndWhenFramesRun)
{
    // With N = 1024 and a hop of 512, the first push only half fills a window, the second
    // completes samples 0 to 1023, and the third completes 512 to 1535. That gives frame counts of
    // 0, 1 and 2.
    OverlapAddFFT block(1024, 512, 1, 512);
    EXPECT_EQ(block.ringSize(), 2048u);
    EXPECT_EQ(block.fftOrder(), 10u);
    block.setCallback(countFrame, nullptr);
    std::vector<float> ones(512, 1.f), out(512);
    const float* in[] = {ones.data()};
    float* o[] = {out.data()};
    gFrames = 0;
    block.processWithResynthesis(in, o, 512);
    EXPECT_EQ(gFrames, 0);
    EXPECT_EQ(out, std::vector<float>(512, 0.f));
    block.processWithResynthesis(in, o, 512);
    EXPECT_EQ(gFrames, 1);
    EXPECT_EQ(out, std::vector<float>(512, 0.f)); // the first N samples are 0
    block.processWithResynthesis(in, o, 512);
    EXPECT_EQ(gFrames, 2);
}

// The steps on their own take any count: a block longer than the ring keeps its newest ring's
// worth, and a longer read ends in silence; neither writes outside the rings (ASan watches) or the
// caller's buffers (guard values around them).
TEST(OverlapAddFFT, StepsOfAnyLengthStayInsideTheirRings)
{
    OverlapAddFFT block(256, 128, 1, 128);
    const uint32_t ring = block.ringSize();
    const uint32_t frames = 3 * ring + 17;
    std::vector<float> ramp(frames);
    for (uint32_t i = 0; i < frames; ++i)
        ramp[i] = float(i);
    const float* in[] = {ramp.data()};
    // Five samples first move the write position off the ring's start, so the long push that
    // follows has to wrap.
    block.pushInput(in, 5);
    block.pushInput(in, frames);
    // The newest frames are the ones analysed: the first frame taken starts a ring before the end.
    ASSERT_TRUE(block.takeFrame());
    // One guard value sits on each side, and the block is handed the address of the second
    // element, so a write one sample early or late changes a -7.
    std::vector<float> out(frames + 2, -7.f);
    float* o[] = {out.data() + 1};
    block.readOutput(o, frames);
    EXPECT_EQ(out.front(), -7.f);
    EXPECT_EQ(out.back(), -7.f);
    for (uint32_t i = ring; i < frames; ++i)
        ASSERT_EQ(out[1 + i], 0.f) << i;
}

TEST(OverlapAddFFT, ResynthesisReturnsTheInputDelayedByN)
{
    struct Row {
        OverlapAddFFT::Window window;
        uint32_t n, hop;
        double gain, tolerance;
    };
    // The gain is the sum of the squared window over all overlapping frames, as it is applied
    // before and after the transform. Four Hann frames at a hop of N/4 give 4 * 3/8 = 1.5. The N -
    // 1 denominator makes this inexact, more so for small N, hence the wide tolerance at 64.
    const Row rows[] = {
        {OverlapAddFFT::Window::Sine, 1024, 512, 1.0, 2e-3}, // sin² sums to 1 up to the N-1 denominator
        {OverlapAddFFT::Window::Hann, 1024, 256, 1.5, 1e-2},
        {OverlapAddFFT::Window::Sine, 64, 32, 1.0, 5e-2},
    };
    for (const Row& row : rows) {
        OverlapAddFFT block(row.n, row.hop, 2, 300);
        block.setWindow(row.window);
        const size_t total = 20 * row.n;
        const auto left = noise(total, 3), right = noise(total, 4);
        std::vector<float> outLeft(total), outRight(total);
        // Uneven pushes, one longer than the largest block.
        for (size_t at = 0; at < total;) {
            // Only the first push is 700 long: 700 leaves remainder 1 when divided by 3, and
            // adding 123 never changes that. The last push is cut to what remains.
            const size_t n = std::min<size_t>(total - at, at % 3 == 0 ? 700 : 123);
            const float* in[] = {left.data() + at, right.data() + at};
            float* out[] = {outLeft.data() + at, outRight.data() + at};
            block.processWithResynthesis(in, out, uint32_t(n));
            at += n;
        }
        for (size_t i = 0; i < row.n; ++i)
            ASSERT_EQ(outLeft[i], 0.f);
        double worst = 0;
        // Output i corresponds to input i - N. The first N input samples are skipped because the
        // earliest of them lie in fewer overlapping frames than the gain assumes.
        for (size_t i = 2 * row.n; i < total; ++i) {
            worst = std::max(worst, std::fabs(outLeft[i] - row.gain * left[i - row.n]));
            worst = std::max(worst, std::fabs(outRight[i] - row.gain * right[i - row.n]));
        }
        EXPECT_LT(worst, row.tolerance) << row.n << " " << row.hop;
    }
}

TEST(OverlapAddFFT, RefusesSizesThatWouldOverrunOrDivideByZero)
{
    // 1000 is not a power of two; the next three cover a length of 1, a length of 0 and a hop of
    // 0. The last line pins the smallest accepted setup.
    EXPECT_THROW(OverlapAddFFT(1000, 500, 1, 512), std::invalid_argument);
    EXPECT_THROW(OverlapAddFFT(1, 1, 1, 512), std::invalid_argument);
    EXPECT_THROW(OverlapAddFFT(0, 1, 1, 512), std::invalid_argument);
    EXPECT_THROW(OverlapAddFFT(1024, 0, 1, 512), std::invalid_argument);
    EXPECT_NO_THROW(OverlapAddFFT(2, 1, 1, 1));
}

TEST(OverlapAddFFT, MagnitudesAndBinFrequencies)
{
    const uint32_t n = 256;
    OverlapAddFFT block(n, n, 1, n);
    block.setWindow(OverlapAddFFT::Window::Hann);
    std::vector<float> tone(n);
    // Exactly 16 cycles fit in the 256 samples, so the peak belongs in bin 16. At 48000 Hz a bin
    // spans 48000 / 256 = 187.5 Hz, which puts it at 3000 Hz.
    for (uint32_t i = 0; i < n; ++i)
        tone[i] = float(std::sin(2 * M_PI * 16 * i / n));
    const float* in[] = {tone.data()};
    ASSERT_TRUE(block.process(in, n));
    std::vector<float> magnitudes(n / 2), frequencies(n / 2);
    float* m[] = {magnitudes.data()};
    float largest = 0, smallest = 0;
    block.magnitudes(m, &largest, &smallest);
    EXPECT_EQ(std::max_element(magnitudes.begin(), magnitudes.end()) - magnitudes.begin(), 16);
    EXPECT_EQ(largest, magnitudes[16]);
    EXPECT_LE(smallest, magnitudes[60]);
    block.binFrequencies(48000, frequencies.data());
    EXPECT_FLOAT_EQ(frequencies[16], 3000.f);
}

} // namespace
