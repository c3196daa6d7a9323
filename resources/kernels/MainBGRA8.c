/* 'BGRA': 8-bit R'G'B' with alpha, bytes B G R A per pixel. */
#define OV_BITS 8
#define OV_SOURCE_YCC 0
#define OV_STEP 1
#define OV_STEP_BYTES 4
#include "ov_main.h"

static inline void ov_decode_step(const uint8_t *p, const OVBand *band, int32_t i)
{
    ov_decode_rgb8(p, band, i, 2, 1, 0);
}

OV_DEFINE_MAIN
