#pragma once
// Turns a source's audio, as it arrives in buffers, into interleaved signed integer linear PCM of
// n bytes per sample (n = the user default "LPCMByteCountPerChannel", 3 unless set otherwise), and
// hands each converted buffer to the delegate together with the output format and the caller's
// metadata, inside convertAudio(). The recorder makes one for MPEG audio ('.mp2' and 'mpeg' from
// HDV); AC-3 and linear PCM input convert too.
//
// Compressed packets are decoded by libavcodec (mp2, mp3 by the frame header's layer, ac3), resampled
// and re-laid by libswresample to 32-bit samples, and packed to n bytes by our packer (FFmpeg has no
// packed 24-bit format). Decoded PCM waits in a FIFO of three seconds; each call stores one buffer and
// converts one output buffer's worth.
//
// The formats are fixed by the first buffer converted; the output buffer size is fixed then too, and
// the same output buffers are reused by every call, so nothing is allocated per call afterwards.
// One thread: the recorder's audio delivery thread.

#include "foundation/AudioTypes.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTMFFFmpeg.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
}

// Receives converted buffers; the list belongs to the converter and is reused by the next call.
class KTMFAudioConverterDelegate {
public:
    virtual ~KTMFAudioConverterDelegate() = default;
    virtual void convertedAudioOutput(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                                      const KTMFAudioDescription::Ptr& metaData);
};

class KTMFAudioConverter {
public:
    // Output: interleaved signed integer PCM, n bytes per sample (n from "LPCMByteCountPerChannel").
    KTMFAudioConverter();
    // Output: 32-bit float, one buffer per channel (no client uses it).
    static std::unique_ptr<KTMFAudioConverter> initWithCanonicalOutput();
    ~KTMFAudioConverter();
    KTMFAudioConverter(const KTMFAudioConverter&) = delete;
    KTMFAudioConverter& operator=(const KTMFAudioConverter&) = delete;

    // Stores one buffer of `asbd` audio and converts one output buffer's worth.
    void convertAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                      const KTMFAudioDescription::Ptr& metaData);

    const AudioStreamBasicDescription& inputASBD() const { return m_sourceFormat; }
    const AudioStreamBasicDescription& outputASBD() const { return m_outputFormat; }
    // Bytes per output buffer, fixed by the first conversion (0 before).
    uint32_t outputBufferSize() const { return m_outputBufferSize; }
    // Whether the decoding side exists (made on the first successful conversion).
    bool hasConverter() const { return m_ready; }

    void flush() {}
    void reset() {}

    KTMFAudioConverterDelegate* delegate() const { return m_delegate; }
    void setDelegate(KTMFAudioConverterDelegate* delegate) { m_delegate = delegate; }

private:
    bool createConverter(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd);
    bool storeCompressed(const AudioBufferList& buffers);
    bool storePCM(const AudioBufferList& buffers);
    bool resampleIntoFifo(const uint8_t* const* planes, int frames);
    void resetConverter();
    void allocateOutput();

    KTMFAudioConverterDelegate* m_delegate = nullptr;
    AudioStreamBasicDescription m_outputFormat;
    AudioStreamBasicDescription m_sourceFormat;
    uint32_t m_outputBufferSize = 0;
    uint32_t m_outputFrames = 0;
    uint32_t m_outputBuffersFramesFromFirstInput = 0; // linear PCM input: frames of the first buffer
    bool m_ready = false;

    KTMFCodecContextPtr m_decoder; // none for linear PCM input
    KTMFPacketPtr m_packet;
    KTMFFramePtr m_decoded;
    KTMFSwrPtr m_swr;
    int m_swrInputFormat = -1;
    int m_swrInputRate = 0;
    int m_swrInputChannels = 0;
    AVSampleFormat m_fifoFormat = AV_SAMPLE_FMT_S32;
    AVAudioFifo* m_fifo = nullptr;
    int m_fifoCapacity = 0;
    std::vector<uint8_t> m_scratch;          // resampled samples before they enter the FIFO
    std::vector<uint8_t> m_converted;        // 32-bit samples taken from the FIFO, before packing
    std::vector<uint8_t> m_pcmInput;         // 24-bit linear PCM input widened to 32 bits
    std::vector<std::vector<uint8_t>> m_outputStorage;
    AudioBufferList m_outputBufferList;
};
