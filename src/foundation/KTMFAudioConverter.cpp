/*
 * Decodes or reads each incoming buffer, converts it to 32-bit samples, queues them in a FIFO,
 * then takes out at most one output buffer's worth and hands it to the delegate before returning.
 * convertAudio() drives it all: the first acceptable buffer makes createConverter() fix the
 * formats and the FIFO, after which storeCompressed() or storePCM() feeds resampleIntoFifo().
 * Whether m_decoder exists picks between the two paths. A buffer that cannot be stored makes
 * resetConverter() empty the FIFO, and nothing is delivered for that call.
 */
#include "foundation/KTMFAudioConverter.h"

#include "foundation/KTLogging.h"
#include "foundation/KTMFPixelPacking.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kMPEGAudio = FourCC("mpeg");
constexpr int kSecondsBuffered = 3;

bool isCompressed(uint32_t format)
{
    return format == kAudioFormatMPEGLayer2 || format == kAudioFormatAC3 || format == kMPEGAudio ||
           format == kAudioFormatMPEGLayer3;
}

bool isNonInterleaved(const AudioStreamBasicDescription& f)
{
    return f.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
}

// 'mpeg' packets say their layer in the frame header: 1 = Layer III, 2 = Layer II, 3 = Layer I.
AVCodecID mpegAudioDecoder(const uint8_t* data, uint32_t size)
{
    // A header starts with eleven set bits, so FF followed by a byte whose top three bits are set
    // counts as one. Bits 1 and 2 of that second byte give the layer: FB yields 1 (Layer III), FD
    // yields 2 (Layer II). The bound i + 1 < size keeps the second byte inside the buffer, also
    // when size is 0.
    for (uint32_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0xFF && (data[i + 1] & 0xE0) == 0xE0) {
            switch ((data[i + 1] >> 1) & 3) {
            case 1:
                return AV_CODEC_ID_MP3;
            case 3:
                return AV_CODEC_ID_MP1;
            default:
                return AV_CODEC_ID_MP2;
            }
        }
    return AV_CODEC_ID_MP2;
}

// The FFmpeg sample format of linear PCM input; AV_SAMPLE_FMT_NONE for layouts we do not read
// (big-endian, unsigned, odd sizes). 24-bit samples are widened to 32 bits first.
AVSampleFormat pcmFormat(const AudioStreamBasicDescription& f)
{
    if (f.mFormatID != kAudioFormatLinearPCM || (f.mFormatFlags & kAudioFormatFlagIsBigEndian) || f.mChannelsPerFrame == 0)
        return AV_SAMPLE_FMT_NONE;
    const bool planar = isNonInterleaved(f);
    if (f.mFormatFlags & kAudioFormatFlagIsFloat)
        return f.mBitsPerChannel == 32 ? (planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT) : AV_SAMPLE_FMT_NONE;
    if (!(f.mFormatFlags & kAudioFormatFlagIsSignedInteger))
        return AV_SAMPLE_FMT_NONE;
    switch (f.mBitsPerChannel) {
    case 16:
        return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    case 24:
    case 32:
        return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

int bytesPerOutputSample()
{
    const qint64 n = orvane::UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("LPCMByteCountPerChannel"));
    return n >= 1 && n <= 4 ? int(n) : 3; // the application registers 3
}

} // namespace

void KTMFAudioConverterDelegate::convertedAudioOutput(const AudioBufferList&, const AudioStreamBasicDescription&,
                                                      const KTMFAudioDescription::Ptr&)
{
}

KTMFAudioConverter::KTMFAudioConverter()
{
    KTMFRouteFFmpegLogs();
    const uint32_t n = uint32_t(bytesPerOutputSample());
    // Rate, channel count and byte sizes are provisional. createConverter() puts in the source's
    // rate and channels and multiplies the sizes, which cover one sample here, by the channel
    // count: n = 3 with stereo input becomes 6 bytes per frame.
    m_outputFormat.mSampleRate = 48000;
    m_outputFormat.mFormatID = kAudioFormatLinearPCM;
    m_outputFormat.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    m_outputFormat.mBytesPerPacket = n;
    m_outputFormat.mFramesPerPacket = 1;
    m_outputFormat.mBytesPerFrame = n;
    m_outputFormat.mChannelsPerFrame = 0;
    m_outputFormat.mBitsPerChannel = 8 * n;
}

std::unique_ptr<KTMFAudioConverter> KTMFAudioConverter::initWithCanonicalOutput()
{
    auto converter = std::make_unique<KTMFAudioConverter>();
    AudioStreamBasicDescription& f = converter->m_outputFormat;
    // Non-interleaved sizes describe one channel's buffer, so 4 bytes holds for any channel count
    // and createConverter() leaves it alone. The FIFO is set to the same sample format, which lets
    // convertAudio() read straight into the output buffers without packing.
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = 4;
    f.mBytesPerFrame = 4;
    f.mBitsPerChannel = 32;
    converter->m_fifoFormat = AV_SAMPLE_FMT_FLTP;
    return converter;
}

KTMFAudioConverter::~KTMFAudioConverter()
{
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
}

bool KTMFAudioConverter::createConverter(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd)
{
    // Channel and buffer counts must fit kAudioBufferListCapacity because the methods below index
    // fixed arrays of that size by them. The upper rate caps the FIFO at 768000 * 3 = 2304000
    // frames.
    if (asbd.mChannelsPerFrame == 0 || asbd.mChannelsPerFrame > kAudioBufferListCapacity || asbd.mSampleRate < 1 ||
        asbd.mSampleRate > 768000 || buffers.mNumberBuffers == 0 || buffers.mNumberBuffers > kAudioBufferListCapacity)
        return false;
    if (isCompressed(asbd.mFormatID)) {
        AVCodecID id = AV_CODEC_ID_MP2;
        if (asbd.mFormatID == kAudioFormatAC3)
            id = AV_CODEC_ID_AC3;
        else if (asbd.mFormatID == kAudioFormatMPEGLayer3)
            id = AV_CODEC_ID_MP3;
        else if (asbd.mFormatID == kMPEGAudio && buffers.mBuffers[0].mData)
            id = mpegAudioDecoder(static_cast<const uint8_t*>(buffers.mBuffers[0].mData), buffers.mBuffers[0].mDataByteSize);
        const AVCodec* codec = avcodec_find_decoder(id);
        // allocateOutput() sizes the output buffers from mFramesPerPacket, so compressed input
        // without it would never deliver audio.
        if (!codec || asbd.mFramesPerPacket == 0)
            return false;
        m_decoder.reset(avcodec_alloc_context3(codec));
        if (!m_decoder)
            return false;
        m_decoder->sample_rate = int(asbd.mSampleRate);
        av_channel_layout_default(&m_decoder->ch_layout, int(asbd.mChannelsPerFrame));
        if (avcodec_open2(m_decoder.get(), codec, nullptr) < 0) {
            m_decoder.reset();
            return false;
        }
        m_packet.reset(av_packet_alloc());
        m_decoded.reset(av_frame_alloc());
    } else if (pcmFormat(asbd) == AV_SAMPLE_FMT_NONE || asbd.mBytesPerFrame == 0 || asbd.mBytesPerPacket == 0) {
        // storePCM() divides by mBytesPerFrame and convertAudio() by mBytesPerPacket, so a zero in
        // either is refused here.
        return false;
    }
    m_sourceFormat = asbd;
    m_outputFormat.mSampleRate = asbd.mSampleRate;
    m_outputFormat.mChannelsPerFrame = asbd.mChannelsPerFrame;
    if (!isNonInterleaved(m_outputFormat)) {
        m_outputFormat.mBytesPerPacket *= asbd.mChannelsPerFrame;
        m_outputFormat.mBytesPerFrame *= asbd.mChannelsPerFrame;
    }
    KTLOG(1, "alloc buffers");
    m_fifoCapacity = int(kSecondsBuffered * asbd.mSampleRate);
    m_fifo = av_audio_fifo_alloc(m_fifoFormat, int(asbd.mChannelsPerFrame), m_fifoCapacity);
    return m_fifo != nullptr;
}

// Converts the input to the FIFO's sample format and the output's rate and channels, then appends
// it. With a decoder the input's properties come from m_decoded, which must still hold its frame
// during the call; without one they come from m_sourceFormat.
bool KTMFAudioConverter::resampleIntoFifo(const uint8_t* const* planes, int frames)
{
    const AVSampleFormat inFormat = m_decoder ? AVSampleFormat(m_decoded->format) : pcmFormat(m_sourceFormat);
    const int inRate = m_decoder ? m_decoded->sample_rate : int(m_sourceFormat.mSampleRate);
    const int inChannels = m_decoder ? m_decoded->ch_layout.nb_channels : int(m_sourceFormat.mChannelsPerFrame);
    const int channels = int(m_outputFormat.mChannelsPerFrame);
    // The resampler is kept between calls because it can hold back samples, and is rebuilt only
    // when the input's format, rate or channel count changes. The output side stays the same
    // across a rebuild.
    if (!m_swr || inFormat != m_swrInputFormat || inRate != m_swrInputRate || inChannels != m_swrInputChannels) {
        AVChannelLayout inLayout{}, outLayout{};
        if (m_decoder)
            av_channel_layout_copy(&inLayout, &m_decoded->ch_layout);
        else
            av_channel_layout_default(&inLayout, inChannels);
        av_channel_layout_default(&outLayout, channels);
        SwrContext* swr = nullptr;
        const int made = swr_alloc_set_opts2(&swr, &outLayout, m_fifoFormat, int(m_outputFormat.mSampleRate),
                                             &inLayout, inFormat, inRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        m_swr.reset(swr);
        if (made < 0 || swr_init(swr) < 0) {
            m_swr.reset();
            return false;
        }
        m_swrInputFormat = inFormat;
        m_swrInputRate = inRate;
        m_swrInputChannels = inChannels;
    }
    const int capacity = swr_get_out_samples(m_swr.get(), frames);
    if (capacity < 0)
        return false;
    const bool planar = av_sample_fmt_is_planar(m_fifoFormat);
    // Both FIFO formats use 4 bytes a sample. For 1152 stereo frames, interleaved S32 needs one
    // plane of 1152 * 4 * 2 = 9216 bytes, planar float two planes of 4608.
    const size_t planeBytes = size_t(capacity) * 4 * (planar ? 1 : size_t(channels));
    const size_t needed = planeBytes * (planar ? size_t(channels) : 1);
    if (m_scratch.size() < needed)
        m_scratch.resize(needed);
    uint8_t* out[kAudioBufferListCapacity] = {};
    for (int c = 0; c < (planar ? channels : 1); ++c)
        out[c] = m_scratch.data() + planeBytes * size_t(c);
    const int converted = swr_convert(m_swr.get(), out, capacity, const_cast<const uint8_t**>(planes), frames);
    if (converted < 0)
        return false;
    // A full FIFO loses its oldest audio rather than growing.
    const int overflow = av_audio_fifo_size(m_fifo) + converted - m_fifoCapacity;
    // With room for 144000 frames, 143500 waiting and 1152 new, the 652 oldest are dropped.
    if (overflow > 0) {
        KTLOG(1, "store error %i", overflow);
        av_audio_fifo_drain(m_fifo, overflow);
    }
    return av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out), converted) == converted;
}

bool KTMFAudioConverter::storeCompressed(const AudioBufferList& buffers)
{
    const AudioBuffer& in = buffers.mBuffers[0];
    if (!in.mData || in.mDataByteSize == 0)
        return true; // nothing came in
    // libavcodec requires padding after a packet's data. av_new_packet() allocates it, so the
    // bytes are copied instead of pointing the packet at the caller's buffer.
    if (av_new_packet(m_packet.get(), int(in.mDataByteSize)) < 0)
        return false;
    std::memcpy(m_packet->data, in.mData, in.mDataByteSize);
    int status = avcodec_send_packet(m_decoder.get(), m_packet.get());
    av_packet_unref(m_packet.get());
    // One packet can yield no frame or several, so frames are taken until the decoder answers
    // EAGAIN, its normal way to ask for more input. A failed send skips the loop and ends at the
    // log line below.
    while (status >= 0) {
        status = avcodec_receive_frame(m_decoder.get(), m_decoded.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            break;
        const bool stored = resampleIntoFifo(m_decoded->extended_data, m_decoded->nb_samples);
        av_frame_unref(m_decoded.get());
        if (!stored)
            return false;
    }
    KTLOG(1, "AudioConverterFillComplexBuffer:%i,%-4.4s\n", status, "dec ");
    return false;
}

bool KTMFAudioConverter::storePCM(const AudioBufferList& buffers)
{
    const AudioStreamBasicDescription& f = m_sourceFormat;
    const bool planar = isNonInterleaved(f);
    const uint32_t planes = planar ? f.mChannelsPerFrame : 1;
    if (buffers.mNumberBuffers < planes)
        return false;
    const int frames = int(buffers.mBuffers[0].mDataByteSize / f.mBytesPerFrame);
    const uint8_t* in[kAudioBufferListCapacity] = {};
    for (uint32_t p = 0; p < planes; ++p) {
        if (!buffers.mBuffers[p].mData || buffers.mBuffers[p].mDataByteSize < uint32_t(frames) * f.mBytesPerFrame)
            return false;
        in[p] = static_cast<const uint8_t*>(buffers.mBuffers[p].mData);
    }
    if (f.mBitsPerChannel == 24) { // widen to 32 bits, high-aligned
        const size_t samplesPerPlane = size_t(frames) * (planar ? 1 : f.mChannelsPerFrame);
        const size_t stride = f.mBytesPerFrame / (planar ? 1 : f.mChannelsPerFrame);
        // Sized for all planes before the loop, since growing the vector midway would invalidate
        // the pointers already placed in `in`.
        if (m_pcmInput.size() < samplesPerPlane * 4 * planes)
            m_pcmInput.resize(samplesPerPlane * 4 * planes);
        for (uint32_t p = 0; p < planes; ++p) {
            auto* out = reinterpret_cast<int32_t*>(m_pcmInput.data()) + samplesPerPlane * p;
            for (size_t i = 0; i < samplesPerPlane; ++i) {
                const uint8_t* s = in[p] + i * stride;
                // The three little-endian bytes go to the top of the word, so the sign lands in
                // bit 31 and the lowest byte is zero: 01 02 03 becomes 0x03020100.
                out[i] = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24);
            }
            in[p] = reinterpret_cast<const uint8_t*>(out);
        }
    }
    return frames == 0 || resampleIntoFifo(in, frames);
}

// Sizes the output from the input: a compressed packet's frame count, or the frames of the first
// linear PCM buffer. 1152 stereo frames at 3 bytes a sample give 1152 * 6 = 6912 bytes.
// m_outputBufferList points into m_outputStorage, so that storage must not be resized without
// setting the pointers again.
void KTMFAudioConverter::allocateOutput()
{
    const bool compressed = isCompressed(m_sourceFormat.mFormatID);
    m_outputFrames = compressed ? m_sourceFormat.mFramesPerPacket : m_outputBuffersFramesFromFirstInput;
    m_outputBufferSize = m_outputFrames * m_outputFormat.mBytesPerFrame;
    const bool split = isNonInterleaved(m_outputFormat);
    const uint32_t count = split ? m_outputFormat.mChannelsPerFrame : 1;
    m_outputStorage.assign(count, std::vector<uint8_t>(m_outputBufferSize));
    m_outputBufferList.mNumberBuffers = count;
    for (uint32_t b = 0; b < count; ++b) {
        m_outputBufferList.mBuffers[b].mNumberChannels = split ? 1 : m_outputFormat.mChannelsPerFrame;
        m_outputBufferList.mBuffers[b].mDataByteSize = m_outputBufferSize;
        m_outputBufferList.mBuffers[b].mData = m_outputStorage[b].data();
    }
    const size_t converted = size_t(m_outputFrames) * m_outputFormat.mChannelsPerFrame * 4;
    m_converted.resize(converted);
}

// Discards the decoder's state and all audio still waiting in the FIFO. Formats, resampler and
// output buffers stay, so m_ready remains true and conversion goes on without another
// createConverter().
void KTMFAudioConverter::resetConverter()
{
    if (m_decoder)
        avcodec_flush_buffers(m_decoder.get());
    if (m_fifo)
        av_audio_fifo_reset(m_fifo);
}

void KTMFAudioConverter::convertAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                                      const KTMFAudioDescription::Ptr& metaData)
{
    const KTMFAudioDescription::Ptr keep = metaData; // held for the whole call
    if (!m_ready) {
        // `asbd` is not looked at again once m_ready is set; later buffers are read as
        // m_sourceFormat.
        if (!createConverter(buffers, asbd)) {
            const int status = -1;
            std::printf("KTMFAudioConverter AudioConverterNew output => movie err %i %08X %d\n", status,
                        unsigned(status), status);
            // A non-null m_decoder means compressed input to the rest of the class, so one left
            // from this attempt would claim later linear PCM buffers.
            m_decoder.reset();
            return; // tried again with the next buffer
        }
        m_ready = true;
        if (!isCompressed(asbd.mFormatID))
            m_outputBuffersFramesFromFirstInput = buffers.mBuffers[0].mDataByteSize / asbd.mBytesPerPacket;
    }
    const bool stored = m_decoder ? storeCompressed(buffers) : storePCM(buffers);
    if (!stored) {
        resetConverter(); // that buffer's audio is lost; the next converts normally
        return;
    }
    if (m_outputBufferSize == 0)
        allocateOutput();
    if (m_outputFrames == 0)
        return;

    // Delivers what is there, up to one output buffer; a surplus waits for later calls. While the
    // decoder has yet to produce a frame the FIFO is empty and the delegate is not called.
    const int frames = std::min(av_audio_fifo_size(m_fifo), int(m_outputFrames));
    if (frames <= 0)
        return;
    const bool split = isNonInterleaved(m_outputFormat);
    if (split) {
        void* planes[kAudioBufferListCapacity] = {};
        for (uint32_t b = 0; b < m_outputBufferList.mNumberBuffers; ++b)
            planes[b] = m_outputStorage[b].data();
        av_audio_fifo_read(m_fifo, planes, frames);
        // The size follows the frames actually read, so a delegate must go by mDataByteSize, which
        // can be less than outputBufferSize().
        for (uint32_t b = 0; b < m_outputBufferList.mNumberBuffers; ++b)
            m_outputBufferList.mBuffers[b].mDataByteSize = uint32_t(frames) * m_outputFormat.mBytesPerFrame;
    } else {
        void* plane = m_converted.data();
        av_audio_fifo_read(m_fifo, &plane, frames);
        const int bytes = int(m_outputFormat.mBytesPerFrame / std::max<uint32_t>(m_outputFormat.mChannelsPerFrame, 1));
        KTMFPixelPacking::packPCM(reinterpret_cast<const int32_t*>(m_converted.data()),
                                  size_t(frames) * m_outputFormat.mChannelsPerFrame, bytes, m_outputStorage[0].data());
        m_outputBufferList.mBuffers[0].mDataByteSize = uint32_t(frames) * m_outputFormat.mBytesPerFrame;
    }
    if (m_delegate)
        m_delegate->convertedAudioOutput(m_outputBufferList, m_outputFormat, keep);
}
