/*
 * Wraps a libavcodec context so that coded frames go in with a token and pictures come out through
 * a handler. decode() copies the bytes into a pooled buffer, sends the packet and then drains
 * whatever is ready; flush() drains the rest through the same receivePictures() loop. One packet
 * and one picture object are reused throughout, so the handler runs on the calling thread and must
 * not call back into the decoder.
 */
#include "foundation/KTMFVideoDecoder.h"

#include "foundation/KTLogging.h"
#include "foundation/KTMFCodecMap.h"

#include <algorithm>
#include <cstring>
#include <thread>

std::unique_ptr<KTMFVideoDecoder> KTMFVideoDecoder::create(uint32_t codec, int width, int height,
                                                           const QByteArray& extradata, uint32_t previewQuality,
                                                           FrameHandler handler, QString* error)
{
    const auto fail = [&](const QString& why) -> std::unique_ptr<KTMFVideoDecoder> {
        if (error)
            *error = why;
        return nullptr;
    };
    KTMFRouteFFmpegLogs();
    const KTMFCodecMapping* mapping = KTMFCodecMappingForFourCC(codec);
    const AVCodec* decoder = mapping ? avcodec_find_decoder(mapping->codecId) : nullptr;
    if (!decoder)
        return fail("no decoder for this codec");

    std::unique_ptr<KTMFVideoDecoder> self(new KTMFVideoDecoder);
    self->m_handler = std::move(handler);
    self->m_context.reset(avcodec_alloc_context3(decoder));
    AVCodecContext* c = self->m_context.get();
    if (!c)
        return fail("out of memory");
    c->width = width;
    c->height = height;
    // 'avc1' arrives as 0x61766331 and becomes 0x31637661.
    c->codec_tag = __builtin_bswap32(codec); // FFmpeg keeps the first character in the low byte
    // Raw video carries no description of its pixel layout, so the format has to come from the
    // codec map.
    if (mapping->codecId == AV_CODEC_ID_RAWVIDEO)
        c->pix_fmt = mapping->pixelFormat;
    if (!extradata.isEmpty()) {
        // FFmpeg requires zeroed padding after the configuration record and an av_malloc
        // allocation, because the context frees it itself.
        c->extradata = static_cast<uint8_t*>(av_mallocz(size_t(extradata.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata)
            return fail("out of memory");
        std::memcpy(c->extradata, extradata.constData(), size_t(extradata.size()));
        c->extradata_size = int(extradata.size());
    }
    // Slice threads: frame threads would add a frame of latency per thread and hold pictures back.
    c->thread_type = FF_THREAD_SLICE;
    // hardware_concurrency() may answer 0 when the count is unknown, which becomes 1 here; 16
    // cores give 4 threads.
    c->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    if (previewQuality < 768)
        c->skip_loop_filter = AVDISCARD_ALL;
    if (previewQuality < 512)
        c->flags2 |= AV_CODEC_FLAG2_FAST;
    const int opened = avcodec_open2(c, decoder, nullptr);
    if (opened < 0)
        return fail(QString::fromStdString(ffErrorString(opened)));
    self->m_picture.reset(av_frame_alloc());
    self->m_packet.reset(av_packet_alloc());
    if (!self->m_picture || !self->m_packet)
        return fail("out of memory");
    return self;
}

KTMFVideoDecoder::~KTMFVideoDecoder()
{
    m_packet.reset();
    // Buffers the decoder still references stay valid: the pool is really freed when the last one
    // returns, and m_context is destroyed only after this body.
    av_buffer_pool_uninit(&m_packetPool);
}

AVCodecID KTMFVideoDecoder::codecId() const
{
    return m_context->codec_id;
}

AVBufferRef* KTMFVideoDecoder::packetBuffer(size_t size)
{
    const size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (needed > m_packetPoolSize) {
        // Grow in steps, so a stream of slowly growing frames does not rebuild the pool each time.
        av_buffer_pool_uninit(&m_packetPool);
        // A need of 100,000 bytes makes buffers of 150,000, so the next rebuild comes only above
        // that; small frames get at least 65,536.
        m_packetPoolSize = std::max(needed + needed / 2, size_t(64 * 1024));
        m_packetPool = av_buffer_pool_init(m_packetPoolSize, nullptr);
    }
    return m_packetPool ? av_buffer_pool_get(m_packetPool) : nullptr;
}

bool KTMFVideoDecoder::decode(const uint8_t* data, size_t size, int64_t token)
{
    if (!data || size == 0 || size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    AVBufferRef* buffer = packetBuffer(size);
    if (!buffer)
        return false;
    std::memcpy(buffer->data, data, size);
    // Pooled buffers come back with old contents, so the padding is cleared for every packet.
    std::memset(buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    AVPacket* packet = m_packet.get();
    // The packet now owns the buffer reference, and av_packet_unref() below gives it up whether or
    // not the decoder took the data.
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = int(size);
    packet->pts = token;
    packet->dts = token;
    int sent = avcodec_send_packet(m_context.get(), packet);
    if (sent == AVERROR(EAGAIN)) { // pictures waiting: take them, then the packet fits
        receivePictures();
        sent = avcodec_send_packet(m_context.get(), packet);
    }
    av_packet_unref(packet);
    if (sent < 0) {
        KTLOG(1, "decoder refused a frame (%s)", ffErrorString(sent).c_str());
        return false;
    }
    receivePictures();
    return true;
}

void KTMFVideoDecoder::receivePictures()
{
    AVFrame* picture = m_picture.get();
    for (;;) {
        const int received = avcodec_receive_frame(m_context.get(), picture);
        // EAGAIN means the decoder wants more input; EOF means a drain started by flush() is
        // complete.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received < 0) {
            KTLOG(1, "decoding failed (%s)", ffErrorString(received).c_str());
            return;
        }
        const int64_t token = picture->pts != AV_NOPTS_VALUE ? picture->pts : picture->best_effort_timestamp;
        if (m_handler)
            m_handler(*picture, token);
        // The picture's data is released here, so a handler that keeps it must take its own
        // reference or copy.
        av_frame_unref(picture);
    }
}

void KTMFVideoDecoder::flush()
{
    // A null packet starts draining, after which the decoder accepts no input until
    // avcodec_flush_buffers() resets it.
    avcodec_send_packet(m_context.get(), nullptr);
    receivePictures();
    avcodec_flush_buffers(m_context.get());
}
