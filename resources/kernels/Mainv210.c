/* 'v210': 10-bit 4:2:2 Y'CbCr, six pixels in four little-endian 32-bit words, components in bits
 * 0-9, 10-19 and 20-29 of each word, in the order Cb0 Y0 Cr0 | Y1 Cb2 Y2 | Cr2 Y3 Cb4 | Y4 Cr4 Y5.
 * Rows are padded to 128 bytes, so the last group of a row is always whole in memory even when the
 * width is not a multiple of six. */
#define OV_BITS 10
#define OV_SOURCE_YCC 1
#define OV_STEP 6
#define OV_STEP_BYTES 16
#include "ov_main.h"

static inline void ov_decode_step(const uint8_t *p, const OVBand *band, int32_t i)
{
    const uint32_t w0 = ov_load_le32(p), w1 = ov_load_le32(p + 4), w2 = ov_load_le32(p + 8), w3 = ov_load_le32(p + 12);
    uint32_t *Y = band->Y + i, *Cb = band->Cb + i, *Cr = band->Cr + i;
    Cb[0] = Cb[1] = w0 & 0x3ff;
    Y[0] = (w0 >> 10) & 0x3ff;
    Cr[0] = Cr[1] = (w0 >> 20) & 0x3ff;
    Y[1] = w1 & 0x3ff;
    Cb[2] = Cb[3] = (w1 >> 10) & 0x3ff;
    Y[2] = (w1 >> 20) & 0x3ff;
    Cr[2] = Cr[3] = w2 & 0x3ff;
    Y[3] = (w2 >> 10) & 0x3ff;
    Cb[4] = Cb[5] = (w2 >> 20) & 0x3ff;
    Y[4] = w3 & 0x3ff;
    Cr[4] = Cr[5] = (w3 >> 10) & 0x3ff;
    Y[5] = (w3 >> 20) & 0x3ff;
}

OV_DEFINE_MAIN
