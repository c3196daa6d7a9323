/* The band walk of the layouts that keep each pixel in one 32-bit word ('v408', 'BGRA', 'ARGB',
 * 'RGBA', 'r210', 'R10k'). The main module defines OV_BITS (8 or 10), OV_SOURCE_YCC (1 for
 * Y'CbCr, 0 for R'G'B'), OV_WORD_BIG_ENDIAN (1 when the word is stored big-endian) and
 * ov_decode_word(), includes this header and expands OV_DEFINE_WORD_MAIN.
 *
 * The pixel order is that of the band walk of ov_main.h (every row of a band, from the top, band by
 * band from the left), in bands of OV_WORD_BAND columns. Each row of a band is decoded and
 * converted in one loop over whole vectors of pixels into arrays of the codes' own width (bytes at
 * 8 bits, 16-bit words at 10), and only then handed to KernelMain pixel by pixel, four at a time,
 * with what the walk knows of each value: every code is within its range, Cb and Cr arrive as one
 * chroma plane's element and the column lies inside the frame. The kernels' clamps of bins, the
 * plane's element arithmetic and their tests of the column then fold away:
 * 1080p waveform + vectorscope on one slice took 2.3 ms where the band walk of ov_main.h took 5.2
 * ('v408') and 5.4 ('BGRA', 'ARGB', 'RGBA'), and 3.7 ms where it took 6.9 ('r210', 'R10k'). */
#ifndef OV_MAIN_WORD_H
#define OV_MAIN_WORD_H

/* One pixel, one word, for the shared parts of ov_main.h. */
#define OV_STEP 1
#define OV_STEP_BYTES 4
#include "ov_main.h"

#if OV_BITS == 8
typedef uint8_t ov_word_code;  /* one component's code */
typedef uint16_t ov_word_cell; /* Cr x 2^OV_BITS + Cb */
#else
typedef uint16_t ov_word_code;
typedef uint32_t ov_word_cell;
#endif

/* Defined by each module: the three components of the pixel word w (already in host order), Y, Cb
 * and Cr or R, G and B. */
static inline void ov_decode_word(uint32_t w, uint32_t *c0, uint32_t *c1, uint32_t *c2);

/* One pixel's codes after the LUT. */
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

/* Columns per band, and band rows whose pixels are handed on in one loop. A band of 64 columns
 * keeps a waveform's counts for it (64 rows of 256 bytes at 8 bits) in the core's level-1 cache
 * beside the vectorscope's plane: 1080p waveform + vectorscope took 0.89-0.90 of the time of bands
 * of 192 columns at 8 bits and 0.96 at 10 bits. The hand-on loop spans three band rows, 192
 * pixels, as a band row of 192 columns did: kernels that count in vector lanes sum their lanes
 * once per loop, and at 64 pixels a loop the four alert monitors took 1.2-1.45 times as long. */
#define OV_WORD_BAND 64
#define OV_WORD_ROWS 3
#define OV_WORD_BATCH (OV_WORD_BAND * OV_WORD_ROWS)

/* The codes of a batch of pixels: Y, R, G and B, and Cell, Cr x 2^OV_BITS + Cb: the element of a
 * chroma plane of 2^OV_BITS rows of as many counts, which a kernel indexes its counts with as it
 * is. A kernel that reads Cb or Cr alone loads it as a narrower value. */
typedef struct {
    ov_word_code *Y;
    ov_word_cell *Cell;
    ov_word_code *R, *G, *B;
} OVWordBand;

/* Decodes and converts the n pixels at p into entries at to at + n - 1. */
static inline __attribute__((always_inline)) void ov_word_decode_row(const uint8_t *p, int32_t n,
                                                                     const OVWordBand *band, int32_t at)
{
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t w = OV_WORD_BIG_ENDIAN ? ov_load_be32(p + (size_t)i * 4) : ov_load_le32(p + (size_t)i * 4);
        uint32_t Y, Cb, Cr, R, G, B;
        ov_word_pixel(w, &Y, &Cb, &Cr, &R, &G, &B);
        band->Y[at + i] = (ov_word_code)Y;
        band->Cell[at + i] = (ov_word_cell)((Cr << OV_BITS) | Cb);
        band->R[at + i] = (ov_word_code)R;
        band->G[at + i] = (ov_word_code)G;
        band->B[at + i] = (ov_word_code)B;
    }
}

/* Hands entry i, the pixel at (x, y), to KernelMain. Every code is at most OV_MAX (decoded from
 * its bits or clamped by the conversion) and the column lies inside the frame; the assumptions say
 * so, and the kernels' clamps of bins and tests of the column fold away. */
static inline __attribute__((always_inline)) void ov_word_emit(const OVWordBand *band, int32_t i, int32_t x,
                                                               int32_t y, int32_t slice)
{
    const uint32_t Y = band->Y[i], cell = band->Cell[i];
    const uint32_t R = band->R[i], G = band->G[i], B = band->B[i];
    __builtin_assume((uint32_t)x < OV_PROP_U32(OVInputWidthProp));
    __builtin_assume(Y <= OV_MAX);
    __builtin_assume(cell < (1u << (2 * OV_BITS)));
    __builtin_assume(R <= OV_MAX);
    __builtin_assume(G <= OV_MAX);
    __builtin_assume(B <= OV_MAX);
    KernelMain(x, y, slice, Y, cell & OV_MAX, cell >> OV_BITS, R, G, B);
}

/* Hands on `rows` band rows of n pixels from (x0, y0), entry r x n + c being column x0 + c of row
 * y0 + r: four pixels at a time when n allows (a loop of one pixel spends a third of its
 * instructions on itself). */
static inline __attribute__((always_inline)) void ov_word_emit_rows(const OVWordBand *band, int32_t x0, int32_t n,
                                                                    int32_t y0, int32_t rows, int32_t slice)
{
    const int32_t count = rows * n;
    if (n % 4 == 0) {
        /* x is a multiple of four: the byte traces keep the row of x and reach those of x + 1 to x + 3
         * by displacement (ov_scope_row_kept). */
        for (int32_t i = 0; i < count; i += 4) {
            const int32_t x = x0 + i % n, y = y0 + i / n;
            ov_word_emit(band, i, x, y, slice);
            ov_word_emit(band, i + 1, x + 1, y, slice);
            ov_word_emit(band, i + 2, x + 2, y, slice);
            ov_word_emit(band, i + 3, x + 3, y, slice);
        }
    } else {
        for (int32_t i = 0; i < count; ++i)
            ov_word_emit(band, i, x0 + i % n, y0 + i / n, slice);
    }
}

/* Columns x0 to x0 + n - 1 (x0 a multiple of four) of every row, in batches of OV_WORD_ROWS rows
 * and a last one of fewer. Inlined into each of its calls, so that n is a
 * constant in each for one slice. */
static inline __attribute__((always_inline)) void ov_word_band(const uint8_t *frame, size_t rowBytes, int32_t height,
                                                               int32_t x0, int32_t n, int32_t slice,
                                                               const OVWordBand *band)
{
    const uint8_t *start = frame + (size_t)x0 * 4;
    for (int32_t y = 0; y < height; y += OV_WORD_ROWS) {
        const int32_t rows = height - y < OV_WORD_ROWS ? height - y : OV_WORD_ROWS;
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t *p = start + (size_t)(y + r) * rowBytes;
            ov_prefetch_ahead(p, rowBytes, n * 4);
            ov_word_decode_row(p, n, band, r * n);
        }
        if (rows == OV_WORD_ROWS)
            ov_word_emit_rows(band, x0, n, y, OV_WORD_ROWS, slice);
        else
            ov_word_emit_rows(band, x0, n, y, rows, slice);
    }
}

/* The walk of one of several slices: its columns begin to end - 1 in bands of at most
 * OV_WORD_BAND columns, a multiple of four, through one call (the band's width is a variable here,
 * unlike the walk of a single slice, so that every pixel of the kernels is compiled once and a
 * recompile takes no longer than with one slice), then the frame's last columns past a multiple of
 * four, at a constant column. */
static inline __attribute__((always_inline)) void ov_word_slice(const uint8_t *frame, size_t rowBytes, int32_t height,
                                                                int32_t begin, int32_t end, int32_t width,
                                                                int32_t slice, const OVWordBand *band)
{
    const int32_t partial = width % 4, whole = end == width ? end - partial : end;
    for (int32_t x0 = begin; x0 < whole; x0 += OV_WORD_BAND) {
        const int32_t n = whole - x0 < OV_WORD_BAND ? whole - x0 : OV_WORD_BAND;
        __builtin_assume(n % 4 == 0);
        ov_word_band(frame, rowBytes, height, x0, n, slice, band);
    }
    if (partial && end == width && begin < end)
        ov_word_band(frame, rowBytes, height, width - partial, partial, slice, band);
}

/* Walks the slice in bands: one slice from the constant column 0, so that every band's width
 * folds. The batch's arrays are separate locals, so that each unread one goes. */
#define OV_DEFINE_WORD_MAIN                                                                       \
    OV_DEFINE_LOOP_HOOKS                                                                          \
    void Main(const uint8_t *frame, int32_t slice)                                                \
    {                                                                                             \
        OV_SLICE_COLUMNS                                                                          \
        ov_word_code Y[OV_WORD_BATCH], R[OV_WORD_BATCH], G[OV_WORD_BATCH], B[OV_WORD_BATCH];      \
        ov_word_cell Cell[OV_WORD_BATCH];                                                         \
        const OVWordBand band = {Y, Cell, R, G, B};                                               \
        KernelPreProcess(slice);                                                                  \
        if (count == 1) {                                                                         \
            int32_t x0 = 0;                                                                       \
            for (; width - x0 >= OV_WORD_BAND; x0 += OV_WORD_BAND)                                \
                ov_word_band(frame, rowBytes, height, x0, OV_WORD_BAND, slice, &band);            \
            if (x0 < width)                                                                       \
                ov_word_band(frame, rowBytes, height, x0, width - x0, slice, &band);              \
        } else {                                                                                  \
            ov_word_slice(frame, rowBytes, height, begin, end, width, slice, &band);              \
        }                                                                                         \
        KernelPostProcess(slice);                                                                 \
    }

#endif
