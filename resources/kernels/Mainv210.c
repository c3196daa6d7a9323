/* 'v210': 10-bit 4:2:2 Y'CbCr, six pixels in four little-endian 32-bit words, components in bits
 * 0-9, 10-19 and 20-29 of each word, in the order Cb0 Y0 Cr0 | Y1 Cb2 Y2 | Cr2 Y3 Cb4 | Y4 Cr4 Y5.
 * Rows are padded to 128 bytes, so the last group of a row is always whole in memory even when the
 * width is not a multiple of six. */
#define OV_BITS 10
#define OV_STEP 6
#define OV_STEP_BYTES 16
#define OV_EMIT_WALK
#include "ov_main.h"

static inline void ov_emit_step(const uint8_t *p, int32_t x, int32_t left, int32_t y, int32_t slice)
{
    const uint32_t w0 = ov_load_le32(p), w1 = ov_load_le32(p + 4), w2 = ov_load_le32(p + 8), w3 = ov_load_le32(p + 12);
    const uint32_t cb0 = w0 & 0x3ff, y0 = (w0 >> 10) & 0x3ff, cr0 = (w0 >> 20) & 0x3ff;
    const uint32_t y1 = w1 & 0x3ff, cb2 = (w1 >> 10) & 0x3ff, y2 = (w1 >> 20) & 0x3ff;
    const uint32_t cr2 = w2 & 0x3ff, y3 = (w2 >> 10) & 0x3ff, cb4 = (w2 >> 20) & 0x3ff;
    const uint32_t y4 = w3 & 0x3ff, cr4 = (w3 >> 10) & 0x3ff, y5 = (w3 >> 20) & 0x3ff;
    ov_emit_ycc(x, y, slice, y0, cb0, cr0);
    if (left > 1)
        ov_emit_ycc(x + 1, y, slice, y1, cb0, cr0);
    if (left > 2)
        ov_emit_ycc(x + 2, y, slice, y2, cb2, cr2);
    if (left > 3)
        ov_emit_ycc(x + 3, y, slice, y3, cb2, cr2);
    if (left > 4)
        ov_emit_ycc(x + 4, y, slice, y4, cb4, cr4);
    if (left > 5)
        ov_emit_ycc(x + 5, y, slice, y5, cb4, cr4);
}

OV_DEFINE_EMIT_MAIN
