#pragma once
// Coded media made at test time with libavcodec, so no binary fixtures live in the repository:
// test pictures in any FFmpeg pixel format, encoded streams in decode order with their packet
// details, decoding of what our sessions encode, and picture comparison.

#include "foundation/KTMFFFmpeg.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace fixtures {

struct Packet {
    QByteArray data;
    int64_t pts = 0;
    int64_t dts = 0;
    bool key = false;
    int pictureType = 0; // AV_PICTURE_TYPE_* from the encoder's statistics, 0 when not given
    int flags = 0;       // AV_PKT_FLAG_*
};

struct EncodedStream {
    std::vector<Packet> packets; // in decode (emission) order
    QByteArray extradata;
    int width = 0;
    int height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
};

using Options = std::vector<std::pair<const char*, const char*>>;

// A picture with smooth gradients and a box that moves with `index`, in any pixel format.
KTMFFramePtr testPicture(AVPixelFormat format, int width, int height, int index);

// Encodes `count` test pictures with the named encoder. `configure` may adjust the context before
// it is opened (bit rate, GOP, flags). Empty stream when the encoder fails.
EncodedStream encode(const char* encoder, AVPixelFormat format, int width, int height, AVRational timeBase, int count,
                     const Options& options = {}, const std::function<void(AVCodecContext*)>& configure = {});

// Decodes packets with FFmpeg's decoder for `codec`; frames in display order.
std::vector<KTMFFramePtr> decode(AVCodecID codec, const std::vector<QByteArray>& packets,
                                 const QByteArray& extradata = {});

// Peak signal-to-noise ratio of the first (luma or green) plane of two frames of one size, in dB,
// with both scaled to 8 bits. 100 for identical planes.
double psnrFirstPlane(const AVFrame& a, const AVFrame& b);

// A frame of `format` converted from `source` (same size).
KTMFFramePtr convert(const AVFrame& source, AVPixelFormat format);

} // namespace fixtures
