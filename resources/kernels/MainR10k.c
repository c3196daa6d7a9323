/* 'R10k': 10-bit R'G'B' in one big-endian 32-bit word per pixel: R in bits 31-22, G in 21-12, B in
 * 11-2, bits 1-0 unused. */
#define OV_BITS 10
#define OV_SOURCE_YCC 0
#define OV_STEP 1
#define OV_STEP_BYTES 4
#include "ov_main.h"

static inline void ov_decode_step(const uint8_t *p, const OVBand *band, int32_t i)
{
    ov_decode_rgb10(ov_load_be32(p), band, i, 22, 12, 2);
}

OV_DEFINE_MAIN
