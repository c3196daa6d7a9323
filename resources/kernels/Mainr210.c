/* 'r210': 10-bit R'G'B' in one big-endian 32-bit word per pixel: bits 31-30 unused, R in 29-20,
 * G in 19-10, B in 9-0. */
#define OV_BITS 10
#include "ov_main.h"

static inline void ov_decode_row(const uint8_t *row, int32_t y, int32_t slice, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t w = ov_load_be32(row + (size_t)x * 4);
        ov_emit_rgb(x, y, slice, (w >> 20) & 0x3ff, (w >> 10) & 0x3ff, w & 0x3ff);
    }
}

OV_DEFINE_MAIN
