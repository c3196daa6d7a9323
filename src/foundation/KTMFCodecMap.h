#pragma once
// The one place where a four-character code meets FFmpeg: the codec id that decodes or encodes
// it, and the pixel format that stands for it.
//
// For uncompressed formats whose memory layout FFmpeg has as a pixel format ('2vuy', 'yuvs',
// 'BGRA', 'ARGB', 'RGBA', 32) the codec is AV_CODEC_ID_RAWVIDEO and the pixel format is that
// layout. Packed formats FFmpeg treats as codecs ('v210', 'v410', 'r210', 'R10k', 'v408') and
// every compressed codec give the pixel format FFmpeg decodes them to and encodes them from.

#include <cstdint> // before FFmpeg's headers, which need UINT64_C in C++
#include <span>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

struct KTMFCodecMapping {
    uint32_t fourCC;
    AVCodecID codecId;
    AVPixelFormat pixelFormat;
    bool uncompressed; // the fourcc names a pixel layout rather than a coded stream
};

// Every mapping, in a fixed order.
std::span<const KTMFCodecMapping> KTMFCodecMappings();
// The mapping of a fourcc, or nullptr when FFmpeg has nothing for it.
const KTMFCodecMapping* KTMFCodecMappingForFourCC(uint32_t fourCC);
// AV_CODEC_ID_NONE when unknown.
AVCodecID KTMFCodecIdForFourCC(uint32_t fourCC);
// AV_PIX_FMT_NONE when unknown.
AVPixelFormat KTMFPixelFormatForFourCC(uint32_t fourCC);
// The uncompressed fourcc whose memory layout is this pixel format, 0 when none.
uint32_t KTMFFourCCForPixelFormat(AVPixelFormat pixelFormat);
