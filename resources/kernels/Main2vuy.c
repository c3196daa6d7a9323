/* '2vuy': 8-bit 4:2:2 Y'CbCr, bytes Cb Y0 Cr Y1 per pair of pixels; both pixels of a pair share its chroma. */
#define OV_BITS 8
#include "ov_main.h"

static inline void ov_decode_row(const uint8_t *row, int32_t y, int32_t slice, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t *pair = row + (size_t)(x >> 1) * 4;
        ov_emit_ycc(x, y, slice, pair[1 + ((x & 1) << 1)], pair[0], pair[2]);
    }
}

OV_DEFINE_MAIN
