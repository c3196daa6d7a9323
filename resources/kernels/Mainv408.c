/* 'v408': 8-bit 4:4:4:4 Y'CbCrA, bytes Cb Y Cr A per pixel. */
#define OV_BITS 8
#define OV_SOURCE_YCC 1
#define OV_STEP 1
#define OV_STEP_BYTES 4
#include "ov_main.h"

static inline void ov_decode_step(const uint8_t *p, const OVBand *band, int32_t i)
{
    band->Cb[i] = p[0];
    band->Y[i] = p[1];
    band->Cr[i] = p[2];
}

OV_DEFINE_MAIN
