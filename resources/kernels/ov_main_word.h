/* The band walk of the layouts that keep each pixel in one 32-bit word ('v408', 'BGRA', 'ARGB',
 * 'RGBA', 'r210', 'R10k'). The main module defines OV_BITS (8 or 10), OV_SOURCE_YCC (1 for
 * Y'CbCr, 0 for R'G'B'), OV_WORD_BIG_ENDIAN (1 when the word is stored big-endian) and
 * ov_decode_word(), includes this header and expands OV_DEFINE_WORD_MAIN.
 *
 * The walk is the band walk of ov_main.h (every row of a band of OV_BAND columns, band by band),
 * but each row of a band is decoded and converted in one loop over whole vectors of pixels, into
 * arrays of the codes' own width: bytes at 8 bits, 16-bit words at 10. A kernel then reads a code
 * whose range the optimiser knows, so the clamps of a scope's bins fold away, and Cb and Cr come
 * from one entry (Cb | Cr << OV_BITS), so a chroma plane's cell Cr x B + Cb is that entry itself.
 * The pixels are then handed to KernelMain four at a time (a loop of one pixel spends a third of its
 * instructions on itself), each with the promise that its column lies inside the frame, which
 * removes the kernels' column tests. */
#ifndef OV_MAIN_WORD_H
#define OV_MAIN_WORD_H

/* One pixel, one word, for the shared parts of ov_main.h. Its own band walk, which this walk
 * replaces, calls an ov_decode_step() that these modules leave undefined. */
#define OV_STEP 1
#define OV_STEP_BYTES 4
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wundefined-internal"
#include "ov_main.h"
#pragma clang diagnostic pop

#if OV_BITS == 8
typedef uint8_t ov_word_code;    /* one component's code */
typedef uint16_t ov_word_chroma; /* Cb | Cr << OV_BITS */
#else
typedef uint16_t ov_word_code;
typedef uint32_t ov_word_chroma;
#endif

/* Defined by each module: the three components of the pixel word w (already in host order), Y, Cb
 * and Cr or R, G and B. */
static inline void ov_decode_word(uint32_t w, uint32_t *c0, uint32_t *c1, uint32_t *c2);

/* One pixel's codes after the LUT, as ov_convert_ycc_band and ov_convert_rgb_band give them. */
static inline void ov_word_pixel(uint32_t w, uint32_t *Y, uint32_t *Cb, uint32_t *Cr, uint32_t *R, uint32_t *G,
                                 uint32_t *B)
{
#if OV_SOURCE_YCC
    ov_decode_word(w, Y, Cb, Cr);
    ov_ycc_to_rgb(*Y, *Cb, *Cr, R, G, B);
    if (ov_lut_enabled()) {
        ov_apply_lut(R, G, B);
        ov_rgb_to_ycc(*R, *G, *B, Y, Cb, Cr);
    }
#else
    ov_decode_word(w, R, G, B);
    if (ov_lut_enabled())
        ov_apply_lut(R, G, B);
    ov_rgb_to_ycc(*R, *G, *B, Y, Cb, Cr);
#endif
}

typedef struct {
    ov_word_code *Y, *R, *G, *B;
    ov_word_chroma *C;
} OVWordBand;

/* Hands entry i of a band row, column x, to KernelMain. Every code is at most OV_MAX; the masks
 * say so where the array's type does not. */
static inline __attribute__((always_inline)) void ov_word_emit(const OVWordBand *band, int32_t i, int32_t x,
                                                               int32_t y, int32_t slice)
{
    __builtin_assume((uint32_t)x < OV_PROP_U32(OVInputWidthProp));
    const uint32_t C = band->C[i];
    KernelMain(x, y, slice, band->Y[i] & OV_MAX, C & OV_MAX, (C >> OV_BITS) & OV_MAX, band->R[i] & OV_MAX,
               band->G[i] & OV_MAX, band->B[i] & OV_MAX);
}

/* Columns x0 to x0 + n - 1 (x0 a multiple of OV_BAND) of rows first to last - 1. Inlined into each
 * of its two calls, so that n is a constant in each. */
static inline __attribute__((always_inline)) void ov_word_band(const uint8_t *frame, size_t rowBytes, int32_t first,
                                                               int32_t last, int32_t x0, int32_t n, int32_t slice,
                                                               const OVWordBand *band)
{
    const uint8_t *start = frame + (size_t)x0 * 4;
    for (int32_t y = first; y < last; ++y) {
        const uint8_t *p = start + (size_t)y * rowBytes;
        ov_prefetch_ahead(p, rowBytes, n * 4);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t w = OV_WORD_BIG_ENDIAN ? ov_load_be32(p + (size_t)i * 4) : ov_load_le32(p + (size_t)i * 4);
            uint32_t Y, Cb, Cr, R, G, B;
            ov_word_pixel(w, &Y, &Cb, &Cr, &R, &G, &B);
            band->Y[i] = (ov_word_code)Y;
            band->C[i] = (ov_word_chroma)(Cb | Cr << OV_BITS);
            band->R[i] = (ov_word_code)R;
            band->G[i] = (ov_word_code)G;
            band->B[i] = (ov_word_code)B;
        }
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ov_word_emit(band, i, x0 + i, y, slice);
            ov_word_emit(band, i + 1, x0 + i + 1, y, slice);
            ov_word_emit(band, i + 2, x0 + i + 2, y, slice);
            ov_word_emit(band, i + 3, x0 + i + 3, y, slice);
        }
        for (; i < n; ++i)
            ov_word_emit(band, i, x0 + i, y, slice);
    }
}

/* Walks the slice in bands. The band's arrays are separate locals, so that each unread one goes. */
#define OV_DEFINE_WORD_MAIN                                                                       \
    OV_DEFINE_LOOP_HOOKS                                                                          \
    void Main(const uint8_t *frame, int32_t slice)                                                \
    {                                                                                             \
        OV_SLICE_ROWS                                                                             \
        ov_word_code Y[OV_BAND], R[OV_BAND], G[OV_BAND], B[OV_BAND];                              \
        ov_word_chroma C[OV_BAND];                                                                \
        const OVWordBand band = {Y, R, G, B, C};                                                  \
        KernelPreProcess(slice);                                                                  \
        int32_t x0 = 0;                                                                           \
        for (; width - x0 >= OV_BAND; x0 += OV_BAND)                                              \
            ov_word_band(frame, rowBytes, first, last, x0, OV_BAND, slice, &band);                \
        if (x0 < width)                                                                           \
            ov_word_band(frame, rowBytes, first, last, x0, width - x0, slice, &band);             \
        KernelPostProcess(slice);                                                                 \
    }

#endif
