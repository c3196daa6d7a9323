#pragma once
// The FFmpeg headers the codec sessions use, wrapped for C++, plus owning pointers for the
// libavcodec objects so that every early return frees what it made.
//
// av_err2str and av_fourcc2str are C compound-literal macros that do not compile in C++: use
// ffErrorString below and av_fourcc_make_string.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

struct KTMFCodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct KTMFFrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct KTMFPacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct KTMFSwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct KTMFSwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using KTMFCodecContextPtr = std::unique_ptr<AVCodecContext, KTMFCodecContextDeleter>;
using KTMFFramePtr = std::unique_ptr<AVFrame, KTMFFrameDeleter>;
using KTMFPacketPtr = std::unique_ptr<AVPacket, KTMFPacketDeleter>;
using KTMFSwsPtr = std::unique_ptr<SwsContext, KTMFSwsDeleter>;
using KTMFSwrPtr = std::unique_ptr<SwrContext, KTMFSwrDeleter>;

// The text of an FFmpeg error code ("Invalid data found when processing input").
inline std::string ffErrorString(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Sends FFmpeg's own messages into our log (errors as warnings, warnings as routine lines, the rest
// dropped) instead of the terminal. Process-wide; the codec sessions call it, once is enough.
void KTMFRouteFFmpegLogs();
