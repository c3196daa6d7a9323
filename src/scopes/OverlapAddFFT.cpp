/*
 * Cuts ring-buffered audio into overlapping frames, transforms them and can rebuild the signal
 * from the spectra. The channels have their own rings and frames but share one set of positions,
 * so they advance in step. runFrames drives the steps in order: take and window a frame, transform
 * it, call the callback and, if asked, transform back and overlap-add, until less than a frame is
 * unread. The transforms share one bin buffer and only planning is locked, so one object must not
 * be driven by two threads at once.
 */
#include "scopes/OverlapAddFFT.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

// FFTW's planner is not thread-safe: every plan is made and destroyed under this lock.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

// Memory from fftwf_malloc must go back through fftwf_free, not delete[], hence the custom
// deleter.
struct FFTWFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <class T>
using FFTWArray = std::unique_ptr<T[], FFTWFree>;

template <class T>
FFTWArray<T> allocate(size_t count)
{
    // At least one element is requested, so a null result can only mean failure, even for a count
    // of 0.
    auto* p = static_cast<T*>(fftwf_malloc(sizeof(T) * std::max<size_t>(count, 1)));
    if (!p)
        throw std::bad_alloc();
    std::memset(p, 0, sizeof(T) * count);
    return FFTWArray<T>(p);
}

bool isPowerOfTwo(uint32_t n)
{
    // n & (n - 1) clears the lowest set bit: 1024 & 1023 is 0, but 1536 & 1535 leaves 1024. Zero
    // is excluded separately.
    return n && !(n & (n - 1));
}

} // namespace

// The input and output are rings of m_ringSize floats. The frame and spectrum hold N floats, the
// spectrum as N/2 real parts followed by N/2 imaginary ones.
struct OverlapAddFFT::Channel {
    FFTWArray<float> input, output, frame, spectrum;
};

// Either plan can still be null when the constructor throws after creating this object, so the
// destructor tests both. It destroys them before the bins they were planned on are freed.
struct OverlapAddFFT::FFTWPlans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    FFTWArray<fftwf_complex> bins;
    ~FFTWPlans()
    {
        std::lock_guard lock(plannerLock());
        if (forward)
            fftwf_destroy_plan(forward);
        if (inverse)
            fftwf_destroy_plan(inverse);
    }
};

OverlapAddFFT::OverlapAddFFT(uint32_t frameSize, uint32_t hop, uint32_t channelCount, uint32_t largestBlock)
    : m_frameSize(frameSize), m_hop(hop), m_channelCount(channelCount), m_largestBlock(largestBlock)
{
    // The sizes are checked before anything is derived from them. The limits of 2^24 keep N +
    // block - 1 below 2^25, so the shifts that size the ring cannot overflow 32 bits.
    if (!isPowerOfTwo(frameSize) || frameSize < 2 || frameSize > (1u << 24))
        throw std::invalid_argument("OverlapAddFFT: the frame size must be a power of two from 2 to 2^24");
    if (hop == 0 || hop > frameSize)
        throw std::invalid_argument("OverlapAddFFT: the hop must be from 1 to the frame size");
    if (largestBlock == 0 || largestBlock > (1u << 24))
        throw std::invalid_argument("OverlapAddFFT: the largest block must be from 1 to 2^24");
    while ((1u << m_order) < frameSize)
        ++m_order;
    // Up to N - 1 samples can stay unread between blocks, so the ring must hold those plus a whole
    // block. With N = 1024 and blocks of 512 that is 1535, giving a ring of 2048. A power of two
    // lets positions wrap with a mask.
    m_ringSize = 1;
    while (m_ringSize <= frameSize + largestBlock - 1)
        m_ringSize <<= 1;
    m_ringMask = m_ringSize - 1;

    m_window.resize(frameSize);
    m_synthesisWindow.resize(frameSize);
    setWindow(Window::Sine);
    for (uint32_t c = 0; c < channelCount; ++c) {
        auto channel = std::make_unique<Channel>();
        channel->input = allocate<float>(m_ringSize);
        channel->output = allocate<float>(m_ringSize);
        channel->frame = allocate<float>(frameSize);
        channel->spectrum = allocate<float>(frameSize);
        // Both pointers look into the channel's one spectrum array. They stay valid when the
        // channel pointer moves into the vector, since the array itself does not move.
        m_spectra.push_back({channel->spectrum.get(), channel->spectrum.get() + frameSize / 2});
        m_channels.push_back(std::move(channel));
    }
    m_plans = std::make_unique<FFTWPlans>();
    m_plans->bins = allocate<fftwf_complex>(frameSize / 2 + 1);
    // This frame serves only for planning. The plans later run on the channels' own frames, which
    // FFTW permits because they have the same size and come from the same aligned allocator.
    auto frame = allocate<float>(frameSize);
    {
        std::lock_guard lock(plannerLock());
        m_plans->forward = fftwf_plan_dft_r2c_1d(int(frameSize), frame.get(), m_plans->bins.get(), FFTW_ESTIMATE);
        m_plans->inverse = fftwf_plan_dft_c2r_1d(int(frameSize), m_plans->bins.get(), frame.get(), FFTW_ESTIMATE);
    }
    if (!m_plans->forward || !m_plans->inverse)
        throw std::bad_alloc();
    // Needed even though the buffers are already zero: it places the output read position N
    // samples behind.
    reset();
}

OverlapAddFFT::~OverlapAddFFT() = default;

void OverlapAddFFT::setCallback(Callback callback, void* userData)
{
    m_callback = callback;
    m_userData = userData;
}

void OverlapAddFFT::setWindow(Window window)
{
    // Dividing by N - 1 makes the window symmetric and about zero at both ends; N = 1 would divide
    // by zero.
    const double denominator = double(m_frameSize - 1);
    for (uint32_t i = 0; i < m_frameSize; ++i)
        m_window[i] = window == Window::Sine ? float(std::sin(M_PI * i / denominator))
                                             : float(0.5 - 0.5 * std::cos(2 * M_PI * i / denominator));
    // The window is applied both before analysis and after synthesis, so its square counts. Sine
    // windows at a hop of N/2 have squares that add up to about 1, and an unaltered spectrum comes
    // back at about its original level.
    const float scale = 0.5f / float(m_frameSize);
    for (uint32_t i = 0; i < m_frameSize; ++i)
        m_synthesisWindow[i] = m_window[i] * scale;
}

// Clears the audio and positions but keeps the window and callback.
void OverlapAddFFT::reset()
{
    m_fill = 0;
    m_writePosition = m_analysisPosition = m_overlapPosition = 0;
    // The unsigned subtraction wraps to ring size - N: 2048 - 1024 = 1024. Starting N behind means
    // a slot is read only after the frames covering it have been added.
    m_outputReadPosition = m_ringMask & (0u - m_frameSize);
    for (auto& channel : m_channels) {
        std::fill_n(channel->input.get(), m_ringSize, 0.f);
        std::fill_n(channel->output.get(), m_ringSize, 0.f);
        std::fill_n(channel->frame.get(), m_frameSize, 0.f);
        std::fill_n(channel->spectrum.get(), m_frameSize, 0.f);
    }
}

void OverlapAddFFT::pushInput(const float* const* input, uint32_t frames)
{
    // The ring holds at most its own size: of a longer block only the newest frames are kept (the
    // older ones would be overwritten before any analysis could read them).
    const uint32_t skipped = frames > m_ringSize ? frames - m_ringSize : 0;
    const uint32_t kept = frames - skipped;
    // Skipped samples still advance the start, so the kept ones land in the slots they would have
    // had anyway.
    const uint32_t start = (m_writePosition + skipped) & m_ringMask;
    // The copy splits at the ring's end: 300 samples from slot 1900 of 2048 put 148 at the end and
    // 152 at the front.
    const uint32_t first = std::min(kept, m_ringSize - start);
    for (uint32_t c = 0; c < m_channelCount; ++c) {
        float* ring = m_channels[c]->input.get();
        std::copy_n(input[c] + skipped, first, ring + start);
        std::copy_n(input[c] + skipped + first, kept - first, ring);
    }
    m_writePosition = (m_writePosition + frames) & m_ringMask;
    // Unread frames beyond a ring's worth are gone: analysis resumes at the oldest frame still held.
    const int64_t fill = int64_t(m_fill) + frames;
    if (fill > int64_t(m_ringSize)) {
        m_fill = int32_t(m_ringSize);
        // In a full ring the next slot to be written holds the oldest sample.
        m_analysisPosition = m_writePosition;
    } else {
        m_fill = int32_t(fill);
    }
}

// Copies the frame unwindowed, so a caller running the steps by hand follows it with applyWindow.
bool OverlapAddFFT::takeFrame()
{
    return takeFrameWindowed(nullptr);
}

bool OverlapAddFFT::takeFrameWindowed(const float* window)
{
    // With too few samples the previous frame and the positions stay untouched.
    if (m_fill < int32_t(m_frameSize))
        return false;
    const uint32_t first = std::min(m_frameSize, m_ringSize - m_analysisPosition);
    for (auto& channel : m_channels) {
        const float* ring = channel->input.get();
        float* frame = channel->frame.get();
        if (window) {
            const float* from = ring + m_analysisPosition;
            for (uint32_t i = 0; i < first; ++i)
                frame[i] = from[i] * window[i];
            for (uint32_t i = first; i < m_frameSize; ++i)
                frame[i] = ring[i - first] * window[i];
        } else {
            std::copy_n(ring + m_analysisPosition, first, frame);
            std::copy_n(ring, m_frameSize - first, frame + first);
        }
    }
    // Only a hop is consumed, leaving N - hop samples for the next frame to reuse. As the hop is
    // at most N, the fill cannot go negative.
    m_fill -= int32_t(m_hop);
    m_analysisPosition = (m_analysisPosition + m_hop) & m_ringMask;
    return true;
}

// Works in place, so a second call on the same frame would window it twice.
void OverlapAddFFT::applyWindow()
{
    for (auto& channel : m_channels)
        for (uint32_t i = 0; i < m_frameSize; ++i)
            channel->frame[i] *= m_window[i];
}

void OverlapAddFFT::forwardTransform()
{
    const uint32_t half = m_frameSize / 2;
    fftwf_complex* bins = m_plans->bins.get();
    for (uint32_t c = 0; c < m_channelCount; ++c) {
        fftwf_execute_dft_r2c(m_plans->forward, m_channels[c]->frame.get(), bins);
        DSPSplitComplex& s = m_spectra[c];
        // DC and Nyquist of a real signal have no imaginary part, so both fit in slot 0. For N =
        // 8, FFTW's bins 0 to 4 then fit in four slots. The bins must be unpacked before the next
        // channel overwrites them.
        s.realp[0] = 2 * bins[0][0];
        s.imagp[0] = 2 * bins[half][0];
        for (uint32_t k = 1; k < half; ++k) {
            s.realp[k] = 2 * bins[k][0];
            s.imagp[k] = 2 * bins[k][1];
        }
    }
}

// The callback gets the live spectra of all channels at once. Changes it makes in place are what
// inverseTransform reads.
void OverlapAddFFT::callCallback()
{
    if (m_callback)
        m_callback(m_spectra.data(), m_userData);
}

// The spectra are copied into the shared bins first because FFTW's complex-to-real transform
// overwrites its input; m_spectra therefore survives. The imaginary parts of DC and Nyquist are
// zeroed explicitly, as their slots carry packed values.
void OverlapAddFFT::inverseTransform()
{
    const uint32_t half = m_frameSize / 2;
    fftwf_complex* bins = m_plans->bins.get();
    for (uint32_t c = 0; c < m_channelCount; ++c) {
        const DSPSplitComplex& s = m_spectra[c];
        bins[0][0] = s.realp[0];
        bins[0][1] = 0;
        bins[half][0] = s.imagp[0];
        bins[half][1] = 0;
        for (uint32_t k = 1; k < half; ++k) {
            bins[k][0] = s.realp[k];
            bins[k][1] = s.imagp[k];
        }
        // Unnormalised: twice N times the frame for a spectrum that is twice the DFT.
        fftwf_execute_dft_c2r(m_plans->inverse, bins, m_channels[c]->frame.get());
    }
}

void OverlapAddFFT::overlapAdd()
{
    // Two contiguous runs instead of a mask per sample; the 0.5/N scale is in the synthesis window.
    const uint32_t first = std::min(m_frameSize, m_ringSize - m_overlapPosition);
    const float* window = m_synthesisWindow.data();
    for (auto& channel : m_channels) {
        float* ring = channel->output.get();
        const float* frame = channel->frame.get();
        float* to = ring + m_overlapPosition;
        for (uint32_t i = 0; i < first; ++i)
            to[i] += frame[i] * window[i];
        for (uint32_t i = first; i < m_frameSize; ++i)
            ring[i - first] += frame[i] * window[i];
    }
    // Moves by the same hop as the analysis position, which keeps output aligned with input.
    m_overlapPosition = (m_overlapPosition + m_hop) & m_ringMask;
}

void OverlapAddFFT::readOutput(float* const* output, uint32_t frames)
{
    // At most a ring's worth of output exists; the rest of a longer request is silence.
    const uint32_t held = std::min(frames, m_ringSize);
    const uint32_t first = std::min(held, m_ringSize - m_outputReadPosition);
    for (uint32_t c = 0; c < m_channelCount; ++c) {
        float* ring = m_channels[c]->output.get();
        std::copy_n(ring + m_outputReadPosition, first, output[c]);
        // Slots are zeroed once read because overlapAdd adds to what is there; old output would
        // otherwise sound again a lap later.
        std::fill_n(ring + m_outputReadPosition, first, 0.f);
        std::copy_n(ring, held - first, output[c] + first);
        std::fill_n(ring, held - first, 0.f);
        std::fill_n(output[c] + held, frames - held, 0.f);
    }
    m_outputReadPosition = (m_outputReadPosition + held) & m_ringMask;
}

// One block can complete several frames: with N = 1024, hop 256 and 1535 unread samples, frames
// run at 1535 and 1279, then 1023 is too few.
uint32_t OverlapAddFFT::runFrames(bool resynthesise)
{
    uint32_t count = 0;
    // The frame is copied out of the ring and windowed in one pass.
    for (; takeFrameWindowed(m_window.data()); ++count) {
        forwardTransform();
        callCallback();
        if (resynthesise) {
            inverseTransform();
            overlapAdd();
        }
    }
    return count;
}

bool OverlapAddFFT::process(const float* const* input, uint32_t frames)
{
    // Up to 64 channels the pointers live on the stack, sparing a heap allocation per call.
    const float* piece[64];
    std::vector<const float*> many;
    const float** pointers = m_channelCount <= 64 ? piece : (many.resize(m_channelCount), many.data());
    uint32_t ran = 0;
    uint32_t done = 0;
    // The body runs once even for zero frames, so samples pushed earlier through pushInput are
    // still analysed.
    do {
        const uint32_t n = std::min(frames - done, m_largestBlock);
        for (uint32_t c = 0; c < m_channelCount; ++c)
            pointers[c] = input[c] + done;
        pushInput(pointers, n);
        // Frames run before the next piece is pushed, which keeps the ring from overrunning.
        ran += runFrames(false);
        done += n;
    } while (done < frames);
    return ran > 0;
}

void OverlapAddFFT::processWithResynthesis(const float* const* input, float* const* output, uint32_t frames)
{
    const float* in[64];
    float* out[64];
    std::vector<const float*> manyIn;
    std::vector<float*> manyOut;
    const float** inPointers = m_channelCount <= 64 ? in : (manyIn.resize(m_channelCount), manyIn.data());
    float** outPointers = m_channelCount <= 64 ? out : (manyOut.resize(m_channelCount), manyOut.data());
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, m_largestBlock);
        for (uint32_t c = 0; c < m_channelCount; ++c) {
            inPointers[c] = input[c] + done;
            outPointers[c] = output[c] + done;
        }
        // The input piece is in the ring before output is written, so input[c] and output[c] may
        // be the same buffer. Frames must run before reading, or the samples they complete would
        // be missing.
        pushInput(inPointers, n);
        runFrames(true);
        readOutput(outPointers, n);
        done += n;
    }
}

// The values keep the spectra's factor of two. Nyquist is left out, and either of the last two
// arrays may be null.
void OverlapAddFFT::magnitudes(float* const* magnitudes, float* largest, float* smallest) const
{
    const uint32_t half = m_frameSize / 2;
    for (uint32_t c = 0; c < m_channelCount; ++c) {
        const DSPSplitComplex& s = m_spectra[c];
        float high = 0, low = INFINITY;
        for (uint32_t k = 0; k < half; ++k) {
            // Bin 0's imaginary slot holds Nyquist, not a part of DC.
            const float m = k == 0 ? std::fabs(s.realp[0]) : std::hypot(s.realp[k], s.imagp[k]);
            magnitudes[c][k] = m;
            high = std::max(high, m);
            low = std::min(low, m);
        }
        if (largest)
            largest[c] = high;
        if (smallest)
            smallest[c] = low;
    }
}

void OverlapAddFFT::binFrequencies(double sampleRate, float* frequencies) const
{
    // At 48000 Hz and N = 1024, bin 1 is 46.875 Hz and the last, 511, is 23953.125 Hz.
    for (uint32_t k = 0; k < m_frameSize / 2; ++k)
        frequencies[k] = float(k * sampleRate / m_frameSize);
}

void OverlapAddFFT::debugPrint() const
{
    // In the line for bin 0 the second number is Nyquist, not an imaginary part.
    for (uint32_t c = 0; c < m_channelCount; ++c)
        for (uint32_t k = 0; k < m_frameSize / 2; ++k)
            std::printf(" bin[%d]: %lf + %lfi\n", int(k), double(m_spectra[c].realp[k]), double(m_spectra[c].imagp[k]));
}
