#pragma once
// Packers between FFmpeg's planar pixel layouts and the packed professional formats frames travel
// in ('2vuy', 'yuvs', 'v210', 'v408', 'r210', 'R10k'), and between 32-bit PCM and packed n-byte PCM.
//
// FFmpeg decodes to planar buffers and its encoders want planar input, while our pixel buffers hold
// the packed layouts of capture cards. swscale writes '2vuy' and 'yuvs' but none of the 10-bit
// packed layouts, and has no packed 24-bit sample format, so these small loops do that part.
//
// Planes are given FFmpeg-style (four of them, as in AVFrame): data[i] and stride[i] in bytes; 10-bit samples are 16-bit native
// words (yuv422p10le, gbrp10le on this little-endian machine). Planar RGB is in FFmpeg's G, B, R
// plane order. Widths that are not a multiple of the format's group are padded by repeating the last
// pixel; bytes of a row past the last group are zeroed.

#include <cstddef>
#include <cstdint>

namespace KTMFPixelPacking {

// Bytes per row of the packed layouts as capture cards and pixel buffers lay them out.
int v210RowBytes(int width); // 128 bytes per 48 pixels
int r210RowBytes(int width); // rows padded to 256 bytes (64 pixels)

// 4:2:2 8-bit planar <-> '2vuy' (Cb Y0 Cr Y1) or, with yuyvOrder, 'yuvs' (Y0 Cb Y1 Cr).
void yuv422pToUYVY(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                   int dstRowBytes, bool yuyvOrder);
void uyvyToYuv422p(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[],
                   const int dstStride[], bool yuyvOrder);

// 4:2:2 10-bit planar <-> '2vuy'/'yuvs' (rounded to 8 bits one way, shifted up the other).
void yuv422p10ToUYVY(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                     int dstRowBytes, bool yuyvOrder);
void uyvyToYuv422p10(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[],
                     const int dstStride[], bool yuyvOrder);

// 4:1:1 8-bit planar (NTSC DV) -> '2vuy'/'yuvs', each chroma sample used for two pairs.
void yuv411pToUYVY(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                   int dstRowBytes, bool yuyvOrder);

// 4:2:2 10-bit planar <-> 'v210' (six pixels in four little-endian words of three 10-bit fields).
// The first packs whole groups with vector instructions where the machine has them; the portable
// form is the plain loop it must match, kept for comparison.
void yuv422p10ToV210(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                     int dstRowBytes);
void yuv422p10ToV210Portable(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                             int dstRowBytes);
void v210ToYuv422p10(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[],
                     const int dstStride[]);

// 4:4:4 8-bit planar <-> 'v408' (Cb Y Cr A per pixel). Alpha comes from and goes to the fourth
// plane when there is one (yuva444p); without one it is written opaque and skipped on reading.
void yuv444pToV408(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                   int dstRowBytes);
void v408ToYuv444p(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[],
                   const int dstStride[]);

// 10-bit RGB in one big-endian word per pixel: 'r210' holds R G B in bits 29-0 (two zero bits on
// top), 'R10k' holds them in bits 31-2 (two zero bits at the bottom).
enum class RGB10Layout { r210, R10k };
void gbrp10ToRGB10(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                   int dstRowBytes, RGB10Layout layout);
void rgb10ToGbrp10(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[],
                   const int dstStride[], RGB10Layout layout);

// Interleaved signed 32-bit samples -> interleaved signed samples of `bytesPerSample` (1 to 4)
// bytes in little-endian order, keeping the most significant bytes (truncation, as a 24-bit card
// does). 3 bytes gives the packed 24-bit PCM FFmpeg has no sample format for.
void packPCM(const int32_t* src, size_t sampleCount, int bytesPerSample, uint8_t* dst);

} // namespace KTMFPixelPacking
