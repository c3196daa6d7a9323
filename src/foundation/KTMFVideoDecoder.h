#pragma once
// One FFmpeg video decoder for a stream of coded frames of one codec, delivering each decoded
// picture with the token its packet was submitted with. libavcodec hands pictures back in display
// order after an internal delay, so the token (a number rising in submission order) is how a caller
// finds the submission a picture belongs to.
//
// Packets are copied into pooled, padded buffers (decoders read a little past a packet's end, and
// carriers of borrowed bytes have no padding), so decoding allocates nothing per frame once warm.
// Uncompressed sources ('v210', 'r210', '2vuy' ...) need no decoder: the session converts them.
//
// Used on one thread at a time (the decompression worker).

#include "foundation/KTMFFFmpeg.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class KTMFVideoDecoder {
public:
    using FrameHandler = std::function<void(const AVFrame& picture, int64_t token)>;

    // Null (with `error` set) when FFmpeg has no decoder for the codec or cannot open it.
    // `extradata` is the codec's configuration record where it has one (H.264's avcC). Preview
    // quality below 768 skips the loop filter, below 512 also takes decoding shortcuts.
    static std::unique_ptr<KTMFVideoDecoder> create(uint32_t codec, int width, int height, const QByteArray& extradata,
                                                    uint32_t previewQuality, FrameHandler handler, QString* error);
    ~KTMFVideoDecoder();

    // Decodes one coded frame. False (after a log line) when the decoder refuses it; pictures that
    // become ready are handed to the handler before this returns.
    bool decode(const uint8_t* data, size_t size, int64_t token);

    // Hands out every picture still held, then makes the decoder ready for a new stream (which
    // must start with a key frame: reference pictures are gone).
    void flush();

    AVCodecID codecId() const;

private:
    KTMFVideoDecoder() = default;
    void receivePictures();
    AVBufferRef* packetBuffer(size_t size);

    FrameHandler m_handler;
    KTMFCodecContextPtr m_context;
    KTMFFramePtr m_picture;
    KTMFPacketPtr m_packet;
    AVBufferPool* m_packetPool = nullptr;
    size_t m_packetPoolSize = 0;
};
