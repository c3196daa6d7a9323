/*
 * Pulls source audio out of an audio graph and turns it into 32-bit float planes at the output
 * rate. create() hands out a converter only after open() has matched the source format to a
 * resampler input format and initialised the resampler. Each fill() then loops: it asks the graph
 * for packets, makes them readable for the resampler (preparePCM for linear PCM, the decoder's
 * callback for MPEG audio) and converts them straight into the caller's planes. Resampler state
 * carries over from one fill() to the next, so consecutive pulls join without a seam until reset()
 * drops it.
 */
#include "foundation/KTMFAudioGraphConverter.h"

#include "foundation/KTMFAudioGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// An MPEG audio packet decodes to at most this many frames (Layer II/III: 1152).
constexpr uint32_t kMaxDecodedFrames = 4608;
// A pull that needs more converter rounds than this has no input coming (the output stays short).
constexpr int kMaxRoundsPerFill = 64;
} // namespace

// Works from the size of one sample. In planar audio mBytesPerFrame covers one channel, in
// interleaved audio all of them, so 16-bit interleaved stereo gives 4 / 2 = 2 bytes and
// AV_SAMPLE_FMT_S16.
AVSampleFormat KTMFAudioGraphConverter::sourceSampleFormat(const AudioStreamBasicDescription& f)
{
    if (f.mFormatID != kAudioFormatLinearPCM || f.mChannelsPerFrame == 0)
        return AV_SAMPLE_FMT_NONE;
    const bool planar = f.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    const uint32_t bytes = planar ? f.mBytesPerFrame : f.mBytesPerFrame / f.mChannelsPerFrame;
    if (bytes * 8 != f.mBitsPerChannel)
        return AV_SAMPLE_FMT_NONE; // unpacked (aligned) samples are not read
    if (f.mFormatFlags & kAudioFormatFlagIsFloat) {
        if (bytes == 4)
            return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
        if (bytes == 8)
            return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
        return AV_SAMPLE_FMT_NONE;
    }
    // The resampler's 8-bit format is unsigned and its wider integer formats are signed, so the
    // opposite signedness has no match and is refused.
    const bool isSigned = f.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    switch (bytes) {
    case 1:
        return isSigned ? AV_SAMPLE_FMT_NONE : (planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8);
    case 2:
        return isSigned ? (planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16) : AV_SAMPLE_FMT_NONE;
    // Three-byte samples are reported as 32-bit because preparePCM() widens them before the
    // resampler sees them.
    case 3:
    case 4:
        return isSigned ? (planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32) : AV_SAMPLE_FMT_NONE;
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

std::unique_ptr<KTMFAudioGraphConverter> KTMFAudioGraphConverter::create(const AudioStreamBasicDescription& source,
                                                                         const AudioStreamBasicDescription& output,
                                                                         int32_t* status)
{
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<KTMFAudioGraphConverter> converter(new KTMFAudioGraphConverter());
    if (!converter->open(source, output)) {
        if (status)
            *status = int32_t(FourCC("fmt?"));
        return nullptr;
    }
    if (status)
        *status = 0;
    return converter;
}

KTMFAudioGraphConverter::~KTMFAudioGraphConverter() = default;

bool KTMFAudioGraphConverter::open(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& output)
{
    m_source = source;
    m_channels = output.mChannelsPerFrame;
    AVSampleFormat inFormat = AV_SAMPLE_FMT_FLTP;
    if (KTMFAudioGraph::isMPEGAudio(source)) {
        m_decoder = KTMFAudioConverter::initWithCanonicalOutput();
        // The decoder delivers its output through convertedAudioOutput() on this object, which
        // also owns the decoder.
        m_decoder->setDelegate(this);
        m_decoded.assign(m_channels, std::vector<float>(kMaxDecodedFrames));
    } else {
        inFormat = sourceSampleFormat(source);
        if (inFormat == AV_SAMPLE_FMT_NONE)
            return false;
        // These flags describe the bytes as fetched, before any preparation; single-byte samples
        // have no byte order, so they are never swapped.
        m_planar = source.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
        m_bytesPerSample = m_planar ? source.mBytesPerFrame : source.mBytesPerFrame / source.mChannelsPerFrame;
        m_swap = (source.mFormatFlags & kAudioFormatFlagIsBigEndian) && m_bytesPerSample > 1;
        m_widen = m_bytesPerSample == 3;
        if (m_widen) {
            // The most input one round asks for: a whole render block at the source rate.
            const auto frames = size_t(std::ceil(KTMFAudioGraph::kMaxRenderFrames * source.mSampleRate /
                                                 output.mSampleRate)) + 1;
            // From 44.1 kHz a block needs 4096 * 44100 / 48000 = 3763.2 frames, so frames is 3764
            // + 1 = 3765. Interleaved stereo then gets one buffer of 7530 samples, or 30120 bytes;
            // planar stereo gets two of 3765 samples. Sizing it here spares the render path an
            // allocation.
            const size_t samples = frames * (m_planar ? 1 : m_channels);
            m_widened.assign(m_planar ? m_channels : 1, std::vector<uint8_t>(samples * 4));
        }
    }
    AVChannelLayout inLayout{}, outLayout{};
    // Both sides use the same channel count, so the resampler changes only rate and sample format
    // and never mixes channels.
    av_channel_layout_default(&inLayout, int(m_channels));
    av_channel_layout_default(&outLayout, int(m_channels));
    SwrContext* swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLTP, int(output.mSampleRate), &inLayout,
                                         inFormat, int(source.mSampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // Ownership is taken before the result is checked, so a context whose initialisation fails is
    // freed together with the converter.
    m_swr.reset(swr);
    return made >= 0 && swr_init(swr) >= 0;
}

void KTMFAudioGraphConverter::reset()
{
    // Initialising the context again discards the samples it has buffered, so audio from before a
    // break is not played after it.
    if (m_swr)
        swr_init(m_swr.get());
    m_decodedFrames = 0;
}

// The swap works directly in the graph's fetch buffers. That holds because fill() fetches anew
// each round, so a given block is swapped once; a second pass over the same bytes would undo it.
// The swap must also come before the widening, which expects the low byte first.
void KTMFAudioGraphConverter::preparePCM(AudioBufferList& fetched, uint32_t frames, const uint8_t** planes)
{
    const uint32_t samplesPerBuffer = frames * (m_planar ? 1 : m_channels);
    for (uint32_t b = 0; b < fetched.mNumberBuffers; ++b) {
        auto* data = static_cast<uint8_t*>(fetched.mBuffers[b].mData);
        if (m_swap)
            for (uint32_t i = 0; i < samplesPerBuffer; ++i)
                std::reverse(data + size_t(i) * m_bytesPerSample, data + size_t(i + 1) * m_bytesPerSample);
        if (m_widen) {
            // Little-endian now: the three bytes become the top of a 32-bit sample.
            auto* out = reinterpret_cast<int32_t*>(m_widened[b].data());
            for (uint32_t i = 0; i < samplesPerBuffer; ++i) {
                const uint8_t* s = data + size_t(i) * 3;
                // The bytes 00 00 80, the most negative 24-bit value, become 0x80000000, the most
                // negative 32-bit one, so full scale stays full scale.
                out[i] = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24);
            }
            data = m_widened[b].data();
        }
        planes[b] = data;
    }
}

// Appends to m_decoded rather than replacing it, so several callbacks for one packet add up.
// m_decodedFrames never passes kMaxDecodedFrames; frames beyond that room are dropped. A buffer of
// 4608 bytes holds 1152 floats, hence 1152 frames.
void KTMFAudioGraphConverter::convertedAudioOutput(const AudioBufferList& buffers, const AudioStreamBasicDescription&,
                                                   const KTMFAudioDescription::Ptr&)
{
    const uint32_t frames = buffers.mNumberBuffers ? buffers.mBuffers[0].mDataByteSize / 4 : 0;
    const uint32_t room = std::min(frames, kMaxDecodedFrames - m_decodedFrames);
    for (uint32_t c = 0; c < m_channels && c < buffers.mNumberBuffers; ++c)
        std::memcpy(m_decoded[c].data() + m_decodedFrames, buffers.mBuffers[c].mData, size_t(room) * 4);
    m_decodedFrames += room;
}

// Drains what the resampler kept from the last pull, then runs fetch-and-convert rounds until the
// planes are full. One round may fall short because the resampler holds back some input for its
// filter, or because an MPEG packet decodes to fewer frames than asked for; the next round
// requests only the rest.
int32_t KTMFAudioGraphConverter::fill(KTMFAudioGraph& graph, float* const* planes, uint32_t frames)
{
    float* out[kAudioBufferListCapacity] = {};
    const uint8_t* none[kAudioBufferListCapacity] = {};
    auto advance = [&](uint32_t produced) {
        for (uint32_t c = 0; c < m_channels; ++c)
            out[c] = planes[c] + produced;
    };
    advance(0);
    // Audio the resampler still holds from the last pull comes first (a non-null input of 0 frames
    // drains without flushing).
    int got = swr_convert(m_swr.get(), reinterpret_cast<uint8_t**>(out), int(frames), none, 0);
    // An error while draining counts as nothing produced, and the rounds below start from the
    // first frame.
    uint32_t produced = got > 0 ? uint32_t(got) : 0;
    for (int round = 0; produced < frames && round < kMaxRoundsPerFill; ++round) {
        const uint32_t remaining = frames - produced;
        // PCM requests are scaled to the source rate and rounded up: 480 missing output frames of
        // 44.1 kHz audio take 480 * 44100 / 48000 = 441 packets. MPEG audio advances one packet
        // per round.
        uint32_t packets = m_decoder ? 1
                                     : std::max<uint32_t>(1, uint32_t(std::ceil(double(remaining) * m_source.mSampleRate /
                                                                                KTMFAudioGraph::kOutputSampleRate)));
        AudioBufferList fetched;
        const int32_t status = graph.fillBufferForAudioDecompression(&packets, &fetched);
        // This leaves before the zero fill at the end, so the planes past the produced frames hold
        // whatever the caller had there.
        if (status != 0)
            return status;
        // An empty fetch is not an error: the rest of the planes becomes silence and the status is
        // 0.
        if (packets == 0)
            break;
        const uint8_t* in[kAudioBufferListCapacity] = {};
        int inFrames = 0;
        if (m_decoder) {
            // Must be cleared before each packet, since the callback appends at this position.
            m_decodedFrames = 0;
            auto description = KTMFAudioDescription::Ptr();
            m_decoder->convertAudio(fetched, m_source, description);
            for (uint32_t c = 0; c < m_channels; ++c)
                in[c] = reinterpret_cast<const uint8_t*>(m_decoded[c].data());
            inFrames = int(m_decodedFrames);
        } else {
            preparePCM(fetched, packets, in);
            inFrames = int(packets);
        }
        advance(produced);
        // Output that does not fit in the remaining frames stays inside the resampler and is the
        // first thing the next fill() collects.
        got = swr_convert(m_swr.get(), reinterpret_cast<uint8_t**>(out), int(remaining), in, inFrames);
        if (got < 0)
            return KTMFAudioGraph::kNoRingBuffer; // the converter is reset by the caller
        produced += uint32_t(got);
    }
    // If the rounds end at 400 of 480 frames, frames 400 to 479 of each channel are zeroed.
    for (uint32_t c = 0; c < m_channels && produced < frames; ++c)
        std::fill(planes[c] + produced, planes[c] + frames, 0.f);
    return 0;
}
