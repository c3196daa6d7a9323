/* 'r210': 10-bit R'G'B' in one big-endian 32-bit word per pixel: bits 31-30 unused, R in 29-20,
 * G in 19-10, B in 9-0. */
#define OV_BITS 10
#define OV_SOURCE_YCC 0
#define OV_WORD_BIG_ENDIAN 1
#include "ov_main_word.h"

static inline void ov_decode_word(uint32_t w, uint32_t *R, uint32_t *G, uint32_t *B)
{
    *R = (w >> 20) & 0x3ff;
    *G = (w >> 10) & 0x3ff;
    *B = w & 0x3ff;
}

OV_DEFINE_WORD_MAIN
