#pragma once
// Turns captured buffers into pictures for the scopes: UYVY and YUYV pass through as '2vuy' and
// 'yuvs' (rows copied into a pooled buffer), Motion JPEG and H.264 are decoded to '2vuy'. JPEG
// pictures are full range; they are scaled to video range on the way, as every '2vuy' picture is.
// H.264 decodes with low delay, so a picture leaves the decoder as soon as it can be shown.

#include "foundation/KTMFFFmpeg.h"
#include "foundation/KTMFPixelConverter.h"
#include "foundation/KTPixelBuffer.h"

#include <QString>

#include <cstdint>
#include <memory>

class LiveFrameDecoder {
public:
    LiveFrameDecoder();
    ~LiveFrameDecoder();
    LiveFrameDecoder(const LiveFrameDecoder&) = delete;
    LiveFrameDecoder& operator=(const LiveFrameDecoder&) = delete;

    // Prepares for captured pictures of `fourcc` ('2vuy', 'yuvs', 'jpeg', 'avc1'); an empty
    // string, or why it cannot.
    QString configure(uint32_t fourcc, int width, int height, int bytesPerLine);
    // The pixel format of the pictures handed out.
    uint32_t outputFormat() const { return m_outputFormat; }
    bool decodes() const { return m_decoder != nullptr; }
    // Forgets what the decoder holds (a frame without time, a format change).
    void reset();
    // One captured buffer; a picture, or null when it is damaged or the decoder holds it back.
    // `displayOffset` gets the decoded picture's presentation minus decoding position, in frames.
    std::shared_ptr<KTPixelBuffer> picture(const uint8_t* data, size_t size, int64_t frameNumber,
                                           int64_t* displayOffset);

private:
    bool packDecoded(const AVFrame& frame, KTPixelBuffer& buffer);

    uint32_t m_inputFormat = 0;
    uint32_t m_outputFormat = 0;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerLine = 0;
    std::shared_ptr<KTPixelBufferPool> m_pool;
    KTMFCodecContextPtr m_decoder;
    KTMFPacketPtr m_packet;
    KTMFFramePtr m_frame;
    KTMFPixelConverter m_converter;
    SwsContext* m_fullRange = nullptr;
};
