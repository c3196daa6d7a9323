/* 'R10k': 10-bit R'G'B' in one big-endian 32-bit word per pixel: R in bits 31-22, G in 21-12, B in
 * 11-2, bits 1-0 unused. */
#define OV_BITS 10
#define OV_SOURCE_YCC 0
#define OV_WORD_BIG_ENDIAN 1
#include "ov_main_word.h"

static inline void ov_decode_word(uint32_t w, uint32_t *R, uint32_t *G, uint32_t *B)
{
    *R = (w >> 22) & 0x3ff;
    *G = (w >> 12) & 0x3ff;
    *B = (w >> 2) & 0x3ff;
}

OV_DEFINE_WORD_MAIN
