/* 'ARGB': 8-bit R'G'B' with alpha, bytes A R G B per pixel. */
#define OV_BITS 8
#define OV_SOURCE_YCC 0
#define OV_WORD_BIG_ENDIAN 0
#include "ov_main_word.h"

static inline void ov_decode_word(uint32_t w, uint32_t *R, uint32_t *G, uint32_t *B)
{
    *R = (w >> 8) & 0xff;
    *G = (w >> 16) & 0xff;
    *B = (w >> 24) & 0xff;
}

OV_DEFINE_WORD_MAIN
