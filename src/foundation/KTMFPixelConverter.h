#pragma once
// Converts decoded FFmpeg frames into the packed pixel formats our pixel buffers hold, and packed
// pixel buffers into the planar frames FFmpeg encoders take, scaling when the sizes differ.
//
// The common pairs (4:2:2 and 4:1:1 planar to '2vuy'/'yuvs', 10-bit 4:2:2 to 'v210', the reverse
// for encoding) go straight through our packers; everything else goes through swscale, into an
// intermediate planar frame when the packed side is one swscale cannot write. The swscale context
// and the intermediate frame are kept between calls, so a steady stream allocates nothing.
//
// One converter serves one thread (a decoder's or an encoder's).

#include "foundation/KTMFFFmpeg.h"

#include <cstdint>

class KTMFPixelConverter {
public:
    KTMFPixelConverter() = default;
    ~KTMFPixelConverter();
    KTMFPixelConverter(const KTMFPixelConverter&) = delete;
    KTMFPixelConverter& operator=(const KTMFPixelConverter&) = delete;

    // True for the packed pixel formats the converter reads and writes: '2vuy', 'yuvs', 'v210',
    // 'v408', 'r210', 'R10k', 'BGRA', 'ARGB', 'RGBA', 32 (32-bit ARGB) and 0x20000000 (BGRA).
    static bool handlesPixelFormat(uint32_t fourcc);

    // Bytes per row of a `fourcc` buffer `width` pixels wide as the converter writes it; 0 for a
    // format it does not handle.
    static int rowBytes(uint32_t fourcc, int width);

    // The planar FFmpeg format closest to `fourcc` without loss (yuv422p10le for 'v210'), for
    // decoders of raw formats and for tests.
    static AVPixelFormat planarFormatFor(uint32_t fourcc);

    // Writes `frame` as destWidth x destHeight pixels of `fourcc` to dst. False (with a log line)
    // when the pair cannot be converted.
    bool frameToPacked(const AVFrame& frame, uint32_t fourcc, int destWidth, int destHeight, uint8_t* dst,
                       int dstRowBytes);

    // Reads srcWidth x srcHeight pixels of `fourcc` into `frame`, whose format, width and height
    // say what is wanted and whose buffers are allocated.
    bool packedToFrame(const uint8_t* src, int srcRowBytes, uint32_t fourcc, int srcWidth, int srcHeight,
                       AVFrame& frame);

private:
    bool scale(const uint8_t* const src[], const int srcStride[], AVPixelFormat srcFormat, int srcWidth,
               int srcHeight, uint8_t* const dst[], const int dstStride[], AVPixelFormat dstFormat, int dstWidth,
               int dstHeight);
    AVFrame* intermediate(AVPixelFormat format, int width, int height);

    SwsContext* m_sws = nullptr;
    KTMFFramePtr m_intermediate;
};
