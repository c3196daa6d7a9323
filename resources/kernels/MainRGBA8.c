/* 'RGBA': 8-bit R'G'B' with alpha, bytes R G B A per pixel. */
#define OV_BITS 8
#define OV_SOURCE_YCC 0
#define OV_WORD_BIG_ENDIAN 0
#include "ov_main_word.h"

static inline void ov_decode_word(uint32_t w, uint32_t *R, uint32_t *G, uint32_t *B)
{
    *R = w & 0xff;
    *G = (w >> 8) & 0xff;
    *B = (w >> 16) & 0xff;
}

OV_DEFINE_WORD_MAIN
