#pragma once
// A multichannel short-time Fourier transform of non-interleaved float audio. Pushed samples collect
// in a ring per channel; every `hop` samples a frame of N is windowed, transformed (FFTW, real to
// complex) and handed to the callback as spectra in packed split-complex form: realp[0] holds DC,
// imagp[0] Nyquist, and realp[k] + i·imagp[k] bin k for 0 < k < N/2, all twice the plain DFT. With
// resynthesis the spectra are transformed back, scaled by 0.5/N, windowed again and overlap-added
// into an output ring, read N samples late.
//
// N must be a power of two of at least 2 (the packed form and the window need it) and the hop from
// 1 to N; other sizes are refused with std::invalid_argument. A push longer than the largest block
// is taken in pieces of the largest block.

#include <cstdint>
#include <memory>
#include <vector>

struct DSPSplitComplex {
    float* realp;
    float* imagp;
};

class OverlapAddFFT {
public:
    enum class Window { Sine, Hann };
    using Callback = void (*)(DSPSplitComplex* spectra, void* userData);

    OverlapAddFFT(uint32_t frameSize, uint32_t hop, uint32_t channelCount, uint32_t largestBlock);
    virtual ~OverlapAddFFT();
    OverlapAddFFT(const OverlapAddFFT&) = delete;
    OverlapAddFFT& operator=(const OverlapAddFFT&) = delete;

    void setCallback(Callback callback, void* userData);
    void setWindow(Window window);
    void reset();

    // Pushes a block and analyses every complete frame; answers whether one ran.
    virtual bool process(const float* const* input, uint32_t frames);
    // Pushes a block, analyses and resynthesises every complete frame, and reads as many output
    // samples as were pushed into `output`.
    void processWithResynthesis(const float* const* input, float* const* output, uint32_t frames);

    // The steps, each on its own.
    void pushInput(const float* const* input, uint32_t frames);
    bool takeFrame();
    void applyWindow();
    void forwardTransform();
    void callCallback();
    void inverseTransform();
    void overlapAdd();
    void readOutput(float* const* output, uint32_t frames);

    // |X[k]| for k below N/2 into magnitudes[c] (N/2 each), with each channel's largest and smallest.
    void magnitudes(float* const* magnitudes, float* largest, float* smallest) const;
    // k × sampleRate / N for k below N/2.
    void binFrequencies(double sampleRate, float* frequencies) const;
    void debugPrint() const;

    uint32_t frameSize() const { return m_frameSize; }
    uint32_t hop() const { return m_hop; }
    uint32_t channelCount() const { return m_channelCount; }
    uint32_t ringSize() const { return m_ringSize; }
    uint32_t fftOrder() const { return m_order; }
    DSPSplitComplex* spectra() { return m_spectra.data(); }

private:
    struct FFTWPlans;
    struct Channel;
    bool takeFrameWindowed(const float* window);
    // Runs every complete frame; answers how many ran.
    uint32_t runFrames(bool resynthesise);

    uint32_t m_frameSize;
    uint32_t m_hop;
    uint32_t m_channelCount;
    uint32_t m_largestBlock;
    uint32_t m_order = 0;
    uint32_t m_ringSize = 0;
    uint32_t m_ringMask = 0;
    int32_t m_fill = 0;
    uint32_t m_writePosition = 0;
    uint32_t m_outputReadPosition = 0;
    uint32_t m_analysisPosition = 0;
    uint32_t m_overlapPosition = 0;
    std::vector<float> m_window;
    std::vector<float> m_synthesisWindow; // the window × 0.5/N
    std::vector<std::unique_ptr<Channel>> m_channels;
    std::vector<DSPSplitComplex> m_spectra;
    std::unique_ptr<FFTWPlans> m_plans;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
};
