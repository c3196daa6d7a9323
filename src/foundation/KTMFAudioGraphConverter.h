#pragma once
// The converter of an audio graph: source audio, pulled from the graph's ring packet by packet, to
// 48 kHz float non-interleaved. Linear PCM goes through libswresample (after a byte swap for
// big-endian input and a widening of packed 24-bit samples, which swresample does not read); MPEG
// audio slots are first decoded by KTMFAudioConverter to float at the source rate.

#include "foundation/AudioTypes.h"
#include "foundation/KTMFAudioConverter.h"
#include "foundation/KTMFFFmpeg.h"

#include <cstdint>
#include <memory>
#include <vector>

class KTMFAudioGraph;

class KTMFAudioGraphConverter : private KTMFAudioConverterDelegate {
public:
    // Null, with `status` set, when the source format cannot be converted.
    static std::unique_ptr<KTMFAudioGraphConverter> create(const AudioStreamBasicDescription& source,
                                                           const AudioStreamBasicDescription& output, int32_t* status);
    ~KTMFAudioGraphConverter() override;

    // Fills `frames` samples of each output channel, pulling source packets from `graph`. Answers 0,
    // or the status the graph's fetch answered (the output is then incomplete).
    int32_t fill(KTMFAudioGraph& graph, float* const* planes, uint32_t frames);
    void reset();

    // The libswresample sample format of a linear PCM source (after widening), or NONE.
    static AVSampleFormat sourceSampleFormat(const AudioStreamBasicDescription& source);

private:
    KTMFAudioGraphConverter() = default;
    bool open(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& output);
    // Prepares fetched PCM in place (byte swap) or into the widening buffers; answers the planes.
    void preparePCM(AudioBufferList& fetched, uint32_t frames, const uint8_t** planes);
    void convertedAudioOutput(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                              const KTMFAudioDescription::Ptr& metaData) override;

    AudioStreamBasicDescription m_source;
    uint32_t m_channels = 0;
    uint32_t m_bytesPerSample = 0;
    bool m_planar = false;
    bool m_swap = false;
    bool m_widen = false;
    KTMFSwrPtr m_swr;
    std::vector<std::vector<uint8_t>> m_widened;
    // MPEG audio.
    std::unique_ptr<KTMFAudioConverter> m_decoder;
    std::vector<std::vector<float>> m_decoded;
    uint32_t m_decodedFrames = 0;
};
