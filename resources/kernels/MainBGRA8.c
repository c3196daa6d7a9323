/* 'BGRA': 8-bit R'G'B' with alpha, bytes B G R A per pixel. */
#define OV_BITS 8
#include "ov_main.h"

static inline void ov_decode_row(const uint8_t *row, int32_t y, int32_t slice, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t *p = row + (size_t)x * 4;
        ov_emit_rgb(x, y, slice, p[2], p[1], p[0]);
    }
}

OV_DEFINE_MAIN
