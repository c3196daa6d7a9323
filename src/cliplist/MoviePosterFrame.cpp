/*
 * Opens a movie, decodes the first picture of its best video stream and scales it straight into
 * the memory of a QImage. Control runs from top to bottom through decodeMoviePosterFrame, which
 * hands the packet loop to decodeFirstPicture. A step that fails returns a null image, and from
 * the moment the file is open FormatPtr closes it on each way out. Nothing is kept between calls.
 */
#include "cliplist/MoviePosterFrame.h"

#include "foundation/KTMFFFmpeg.h"
#include "sources/MoviePlayer.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

namespace {

// Packets read before giving up on a stream whose pictures never decode.
constexpr int kMaximumPackets = 600;

struct FormatCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// Decodes pictures of `stream` until the first one; false at the end of the file or on an error.
bool decodeFirstPicture(AVFormatContext* format, int stream, AVCodecContext* decoder, AVFrame* frame)
{
    KTMFPacketPtr packet(av_packet_alloc());
    if (!packet)
        return false;
    bool draining = false;
    // Only packets of the wanted stream count towards the limit, so interleaved audio cannot use
    // it up.
    for (int read = 0; read < kMaximumPackets;) {
        const int received = avcodec_receive_frame(decoder, frame);
        if (received >= 0)
            return true;
        // EAGAIN means the decoder wants more input. Once draining there is none left to give, so
        // it ends the search.
        if (received != AVERROR(EAGAIN) || draining)
            return false;
        if (av_read_frame(format, packet.get()) < 0) {
            draining = true;
            // A null packet flushes the decoder. Codecs that reorder pictures hold some back, so a
            // very short clip may deliver its first picture only now.
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (packet->stream_index == stream) {
            ++read;
            const int sent = avcodec_send_packet(decoder, packet.get());
            // Invalid data is tolerated: a damaged packet is skipped and a later one may still
            // decode.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet.get());
                return false;
            }
        }
        av_packet_unref(packet.get());
    }
    return false;
}

} // namespace

QImage decodeMoviePosterFrame(const QString& path, int maxWidth)
{
    if (path.isEmpty() || maxWidth <= 0)
        return {};
    AVFormatContext* opened = nullptr;
    if (!MoviePlayer::openMovieFile(path, &opened).isEmpty() || !opened)
        return {};
    FormatPtr format(opened);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return {};
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > MoviePlayer::kMaximumDimension ||
        parameters->height > MoviePlayer::kMaximumDimension)
        return {};
    KTMFCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0)
        return {};
    decoder->thread_count = 1; // one picture: threads would only add start-up time
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};
    KTMFFramePtr frame(av_frame_alloc());
    if (!frame || !decodeFirstPicture(format.get(), stream, decoder.get(), frame.get()))
        return {};
    // The decoded size can differ from the one the container declares, so it is checked again
    // before it is used as a divisor.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > MoviePlayer::kMaximumDimension ||
        frame->height > MoviePlayer::kMaximumDimension)
        return {};

    // The display shape: stored size stretched by the sample aspect.
    AVRational sampleAspect = format->streams[stream]->sample_aspect_ratio;
    // The container's aspect wins, then the picture's own, then square pixels.
    if (sampleAspect.num <= 0 || sampleAspect.den <= 0)
        sampleAspect = frame->sample_aspect_ratio;
    const double aspect = sampleAspect.num > 0 && sampleAspect.den > 0 ? av_q2d(sampleAspect) : 1.0;
    const double displayWidth = frame->width * aspect;
    // For example, 720 x 576 with a sample aspect of 16:15 displays 768 wide; a maxWidth of 320
    // then gives 320 x 240. A narrower movie is not enlarged, and neither side drops below 1.
    const int width = std::max(1, int(std::lround(std::min<double>(maxWidth, displayWidth))));
    const int height = std::max(1, int(std::lround(frame->height * width / displayWidth)));

    KTMFSwsPtr scaler(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                     AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    // AV_PIX_FMT_RGB32 is 0xAARRGGBB in a native 32-bit word, as QImage::Format_RGB32 is.
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    // A new QImage has undefined contents, so an incomplete scale is discarded.
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != height)
        return {};
    return image;
}
