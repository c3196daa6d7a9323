/* 'v408': 8-bit 4:4:4:4 Y'CbCrA, bytes Cb Y Cr A per pixel. */
#define OV_BITS 8
#define OV_SOURCE_YCC 1
#define OV_WORD_BIG_ENDIAN 0
#include "ov_main_word.h"

static inline void ov_decode_word(uint32_t w, uint32_t *Y, uint32_t *Cb, uint32_t *Cr)
{
    *Cb = w & 0xff;
    *Y = (w >> 8) & 0xff;
    *Cr = (w >> 16) & 0xff;
}

OV_DEFINE_WORD_MAIN
