/*
 * Decodes one video stream of a movie with FFmpeg and converts its pictures to packed UYVY.
 * Opening picks the stream, starts its decoder and fixes the output size. Each later call asks the
 * decoder for a picture first and reads packets from the container only while it has none ready,
 * then scales the picture to the fixed size. The FFmpeg objects sit in one state struct, so a
 * failed open releases them just as the reader's end does.
 */
#include "MovieFrames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

struct MovieFrames::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;
    bool draining = false;

    // FFmpeg's free functions accept null pointers, so this also works for a state that was only
    // partly opened.
    ~State()
    {
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

std::unique_ptr<MovieFrames> MovieFrames::open(const std::string& path, std::string* error)
{
    auto movie = std::unique_ptr<MovieFrames>(new MovieFrames);
    movie->m_state = std::make_unique<State>();
    State& s = *movie->m_state;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = path + ": " + why;
        return nullptr;
    };
    if (avformat_open_input(&s.format, path.c_str(), nullptr, nullptr) < 0)
        return fail("cannot open");
    if (avformat_find_stream_info(s.format, nullptr) < 0)
        return fail("no stream information");
    const AVCodec* decoder = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.stream < 0 || !decoder)
        return fail("no decodable video track");
    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec || avcodec_parameters_to_context(s.codec, s.format->streams[s.stream]->codecpar) < 0
        || avcodec_open2(s.codec, decoder, nullptr) < 0)
        return fail("cannot open the decoder");
    movie->m_width = s.codec->width;
    movie->m_height = s.codec->height;
    // The limit keeps sizes within int: 16384 x 2 x 16384 is 536,870,912 bytes.
    if (movie->m_width <= 0 || movie->m_height <= 0 || movie->m_width > 16384 || movie->m_height > 16384)
        return fail("unusable frame size");
    return movie;
}

MovieFrames::~MovieFrames() = default;

bool MovieFrames::next(std::vector<uint8_t>& out)
{
    State& s = *m_state;
    for (;;) {
        const int received = avcodec_receive_frame(s.codec, s.frame);
        if (received == 0) {
            // The context is reused until the picture's size or format changes; the output size
            // stays the same even then.
            s.scaler = sws_getCachedContext(s.scaler, s.frame->width, s.frame->height, AVPixelFormat(s.frame->format), m_width,
                m_height, AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!s.scaler)
                return false;
            out.resize(size_t(rowBytes()) * m_height);
            uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
            int strides[4] = {rowBytes(), 0, 0, 0};
            sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, s.frame->height, planes, strides);
            av_frame_unref(s.frame);
            return true;
        }
        // EAGAIN means the decoder wants another packet; any other error, or the end of the
        // stream, stops here.
        if (received != AVERROR(EAGAIN) || s.draining)
            return false;
        if (av_read_frame(s.format, s.packet) < 0) {
            s.draining = true;
            // A null packet makes the decoder hand out the pictures it still holds back for
            // reordering.
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (s.packet->stream_index == s.stream)
            avcodec_send_packet(s.codec, s.packet);
        // Packets of other streams are dropped, but their reference must be released too.
        av_packet_unref(s.packet);
    }
}
