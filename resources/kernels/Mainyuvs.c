/* 'yuvs': 8-bit 4:2:2 Y'CbCr, bytes Y0 Cb Y1 Cr per pair of pixels; both pixels of a pair share its chroma. */
#define OV_BITS 8
#define OV_STEP 4
#define OV_STEP_BYTES 8
#define OV_PAIR_STEPS
#define OV_EMIT_WALK
#include "ov_main.h"

static inline void ov_emit_step(const uint8_t *p, int32_t x, int32_t left, int32_t y, int32_t slice)
{
    ov_emit_pairs8(p, x, left, y, slice, 1, 0, 3, 2);
}

static inline void ov_emit_pair(const uint8_t *p, int32_t x, int32_t y, int32_t slice)
{
    ov_emit_pair8(p, x, 2, y, slice, 1, 0, 3, 2);
}

OV_DEFINE_EMIT_MAIN
