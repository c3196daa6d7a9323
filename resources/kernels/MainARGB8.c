/* 'ARGB': 8-bit R'G'B' with alpha, bytes A R G B per pixel. */
#define OV_BITS 8
#define OV_SOURCE_YCC 0
#define OV_STEP 1
#define OV_STEP_BYTES 4
#include "ov_main.h"

static inline void ov_decode_step(const uint8_t *p, const OVBand *band, int32_t i)
{
    ov_decode_rgb8(p, band, i, 1, 2, 3);
}

OV_DEFINE_MAIN
