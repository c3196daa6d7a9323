/*
 * Turns one captured buffer at a time into a pooled picture. configure() must succeed first: it
 * fixes the sizes, the pool and, for compressed input, the decoder. Without a decoder picture()
 * copies rows; with one it sends a packet, takes at most one frame back and packs it into a pooled
 * buffer. The packet and the frame are made once and used again for each buffer.
 */
#include "sources/LiveFrameDecoder.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTStringHelpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

LiveFrameDecoder::LiveFrameDecoder() : m_packet(av_packet_alloc()), m_frame(av_frame_alloc())
{
    KTMFRouteFFmpegLogs();
}

LiveFrameDecoder::~LiveFrameDecoder()
{
    sws_freeContext(m_fullRange);
}

QString LiveFrameDecoder::configure(uint32_t fourcc, int width, int height, int bytesPerLine)
{
    m_decoder.reset();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return QStringLiteral("The device's picture size %1 x %2 is not supported").arg(width).arg(height);
    AVCodecID codecId = AV_CODEC_ID_NONE;
    switch (fourcc) {
    case FourCC("2vuy"):
    case FourCC("yuvs"):
        m_outputFormat = fourcc;
        // A packed 4:2:2 row takes two bytes per pixel, so a smaller stride is raised: 720 pixels
        // with a reported 0 become 1440 bytes.
        if (bytesPerLine < width * 2)
            bytesPerLine = width * 2;
        break;
    case FourCC("jpeg"): codecId = AV_CODEC_ID_MJPEG; break;
    case FourCC("avc1"): codecId = AV_CODEC_ID_H264; break;
    default: return QStringLiteral("The device's picture format '%1' is not supported").arg(StringFromFourCC(fourcc));
    }
    if (codecId != AV_CODEC_ID_NONE) {
        const AVCodec* codec = avcodec_find_decoder(codecId);
        m_decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!m_decoder)
            return QStringLiteral("No decoder for the device's pictures");
        // FFmpeg's frame threading holds pictures back, one for each extra thread, so a single
        // thread goes with the low-delay flag.
        m_decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        m_decoder->thread_count = 1;
        const int error = avcodec_open2(m_decoder.get(), codec, nullptr);
        if (error < 0) {
            m_decoder.reset();
            return QString::fromStdString(ffErrorString(error));
        }
        m_outputFormat = FourCC("2vuy");
    }
    m_inputFormat = fourcc;
    m_width = width;
    m_height = height;
    m_bytesPerLine = bytesPerLine;
    m_pool = KTPixelBufferPool::create({m_outputFormat, width, height, 0});
    return m_pool ? QString() : QStringLiteral("No pixel buffers for %1 x %2 pictures").arg(width).arg(height);
}

void LiveFrameDecoder::reset()
{
    // Flushing keeps the decoder open, so pictures can follow without another configure();
    // pass-through has nothing to forget.
    if (m_decoder)
        avcodec_flush_buffers(m_decoder.get());
}

bool LiveFrameDecoder::packDecoded(const AVFrame& frame, KTPixelBuffer& buffer)
{
    // The pooled buffers have the configured size, so a picture of another size is refused instead
    // of being written into them.
    if (frame.width != m_width || frame.height != m_height)
        return false;
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P
                           || frame.format == AV_PIX_FMT_YUVJ422P || frame.format == AV_PIX_FMT_YUVJ444P;
    if (!fullRange)
        return m_converter.frameToPacked(frame, m_outputFormat, m_width, m_height, buffer.baseAddress(),
                                         int(buffer.bytesPerRow()));
    // JPEG's full-range Y'CbCr into video range.
    m_fullRange = sws_getCachedContext(m_fullRange, m_width, m_height, AVPixelFormat(frame.format), m_width, m_height,
                                       AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_fullRange)
        return false;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // Source range 1 is full range and destination range 0 is video range; 1 << 16 is 1.0 in fixed
    // point, which leaves contrast and saturation alone. This is set for each picture because the
    // cached context may be a new one.
    sws_setColorspaceDetails(m_fullRange, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    uint8_t* destination[4] = {buffer.baseAddress(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(buffer.bytesPerRow()), 0, 0, 0};
    return sws_scale(m_fullRange, frame.data, frame.linesize, 0, m_height, destination, strides) == m_height;
}

std::shared_ptr<KTPixelBuffer> LiveFrameDecoder::picture(const uint8_t* data, size_t size, int64_t frameNumber,
                                                         int64_t* displayOffset)
{
    if (displayOffset)
        *displayOffset = 0;
    if (!m_pool || !data)
        return nullptr;
    std::shared_ptr<KTPixelBuffer> buffer;
    // The last row needs only its pixels, not its padding: 720 x 576 with a stride of 1472 needs
    // 1472 * 575 + 1440 = 847840 bytes.
    if (!m_decoder) {
        // Pass-through: whole rows must be there.
        if (size < size_t(m_bytesPerLine) * size_t(m_height - 1) + size_t(m_width) * 2)
            return nullptr;
        if (m_pool->createPixelBuffer(buffer) != 0 || !buffer)
            return nullptr;
        const size_t rowLength = std::min(buffer->bytesPerRow(), size_t(m_width) * 2);
        if (buffer->bytesPerRow() == size_t(m_bytesPerLine) && size >= buffer->dataSize()) {
            // Rows laid out alike: one copy.
            std::memcpy(buffer->baseAddress(), data, buffer->dataSize());
            return buffer;
        }
        for (int row = 0; row < m_height; ++row)
            std::memcpy(buffer->baseAddress() + size_t(row) * buffer->bytesPerRow(),
                        data + size_t(row) * size_t(m_bytesPerLine), rowLength);
        return buffer;
    }
    // The packet only borrows the captured bytes for the send; its pointer is cleared afterwards
    // so that it does not outlive them. The frame number goes in as pts and comes back on the
    // decoded frame.
    m_packet->data = const_cast<uint8_t*>(data);
    m_packet->size = int(std::min<size_t>(size, size_t(INT32_MAX)));
    m_packet->pts = frameNumber;
    m_packet->dts = frameNumber;
    const int sent = avcodec_send_packet(m_decoder.get(), m_packet.get());
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        KTLOG(KTLogging::Routine, "damaged captured picture skipped: %s", ffErrorString(sent).c_str());
        return nullptr;
    }
    if (avcodec_receive_frame(m_decoder.get(), m_frame.get()) != 0)
        return nullptr;
    // A picture with pts 8 that comes out while frame 10 goes in gets the offset -2.
    if (m_pool->createPixelBuffer(buffer) == 0 && buffer && packDecoded(*m_frame, *buffer)) {
        if (displayOffset && m_frame->pts != AV_NOPTS_VALUE)
            *displayOffset = m_frame->pts - frameNumber;
    } else {
        buffer.reset();
    }
    // Runs whether packing worked or not, so the reused frame lets go of the decoder's picture.
    av_frame_unref(m_frame.get());
    return buffer;
}
