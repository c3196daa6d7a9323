/* 'r210': 10-bit R'G'B' in one big-endian 32-bit word per pixel: bits 31-30 unused, R in 29-20,
 * G in 19-10, B in 9-0. */
#define OV_BITS 10
#define OV_SOURCE_YCC 0
#define OV_STEP 1
#define OV_STEP_BYTES 4
#include "ov_main.h"

static inline void ov_decode_step(const uint8_t *p, const OVBand *band, int32_t i)
{
    ov_decode_rgb10(ov_load_be32(p), band, i, 20, 10, 0);
}

OV_DEFINE_MAIN
