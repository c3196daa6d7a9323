/* 'yuvs': 8-bit 4:2:2 Y'CbCr, bytes Y0 Cb Y1 Cr per pair of pixels; both pixels of a pair share its chroma. */
#define OV_BITS 8
#define OV_SOURCE_YCC 1
#define OV_STEP 2
#define OV_STEP_BYTES 4
#include "ov_main.h"

static inline void ov_decode_step(const uint8_t *p, const OVBand *band, int32_t i)
{
    ov_decode_pair8(p, band, i, 1, 0, 3, 2);
}

OV_DEFINE_MAIN
