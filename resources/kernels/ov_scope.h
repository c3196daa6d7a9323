/* Shared pieces of the scope kernels (see SCOPE_KERNELS.md): row sampling, level bins, per-column
 * results each slice writes in its own columns, and the per-slice scratch kept behind the visible
 * result of the outputs that are not per column. */
#ifndef OV_SCOPE_H
#define OV_SCOPE_H

#include "ov_kernel.h"

/* The slice areas the owner sized the buffer for. */
#define OVScratchSlicesProp OV_FOURCC('s', 'l', 'c', 's')

static inline uint32_t ov_scope_levels(void)
{
    const uint32_t b = OV_KPROP_U32(OVOutputBufferBitDepthPerPixelProp);
    return b ? b : 256;
}

static inline uint32_t ov_scope_step(void)
{
    const uint32_t s = OV_KPROP_U32(OVOutputBufferSubsamplingProp);
    return s ? s : 1;
}

static inline uint32_t ov_scope_scratch_slices(void)
{
    return OV_KPROP_U32(OVScratchSlicesProp);
}

/* Whether this pixel is counted into a per-column result, which needs no scratch: its row is
 * sampled and its column has a row in the output (`columns` of them). */
static inline int ov_scope_takes_column(int32_t x, int32_t y, uint32_t columns)
{
    return (uint32_t)y % ov_scope_step() == 0 && (uint32_t)x < columns;
}

/* Whether this pixel is counted into its slice's scratch: as ov_scope_takes_column, and its slice
 * has a scratch area. */
static inline int ov_scope_takes(int32_t x, int32_t y, int32_t slice, uint32_t columns)
{
    return ov_scope_takes_column(x, y, columns) && (uint32_t)slice < ov_scope_scratch_slices();
}

/* A level that may fall outside the bins (chroma plotted either side of a centre) is clamped. */
static inline uint32_t ov_scope_clamp_bin(int32_t v, uint32_t bins)
{
    return v < 0 ? 0u : (v >= (int32_t)bins ? bins - 1 : (uint32_t)v);
}

/* Chroma amplitude round(sqrt((Cb - B/2)^2 + (Cr - B/2)^2)) in codes. The square root of an
 * integer below 2^52 is exact to the floor in double precision, and a root never lies halfway
 * between integers, so the floor plus one when n > c^2 + c rounds it. */
static inline int32_t ov_scope_chroma_amplitude(uint32_t Cb, uint32_t Cr)
{
    const int32_t half = (int32_t)(ov_scope_levels() / 2);
    const int32_t db = (int32_t)Cb - half, dr = (int32_t)Cr - half;
    const uint32_t n = (uint32_t)(db * db + dr * dr);
    const uint32_t c = (uint32_t)__builtin_sqrt((double)n);
    return (int32_t)(c + (n > c * c + c));
}

/* The buffer of an earlier output in the program that computes the same visible result as this one
 * (OVSameResultKeyProp), or null: a kernel with one counts nothing and copies that result. */
static inline const uint8_t *ov_scope_same_source(void)
{
    return OV_KPROP_PTR(const uint8_t, OVSameResultSourceProp);
}

/* The first byte of trace row x (rows `stride` bytes apart) from `area`, kept in a register. The
 * optimiser would otherwise fold the row's address into the count's load, then rebuild it for the
 * store behind the test for a full count: three instructions more a pixel, and 1080p 'v408'
 * waveform + vectorscope on one slice took 1.08 times as long. The one-word walk (ov_main_word.h)
 * hands on four consecutive columns from a multiple of four, so the row of the first of them is
 * kept and each pixel's count lies a constant number of rows from it: one instruction less a
 * pixel than keeping each pixel's own row. That walk is told by its pixels of four bytes (a row
 * of at least four bytes a pixel) without chroma pairs; a 4:2:2 frame of longer rows taken for it
 * is counted the same, only working out its column's place among the four as it goes. The 4:2:2
 * walks step a row pointer from pair to pair, which the opaque value would break, so with chroma
 * pairs the row keeps the folded form. The empty assembly emits nothing. */
static inline uint8_t *ov_scope_row_kept(uint8_t *area, int32_t x, size_t stride)
{
    if (OV_PROP_U32(OVInputChromaPairsProp))
        return area + (size_t)x * stride;
    if (OV_PROP_U32(OVInputRowBytesProp) < 4 * OV_PROP_U32(OVInputWidthProp)) {
        uint8_t *row = area + (size_t)x * stride;
        __asm__("" : "+r"(row));
        return row;
    }
    uint8_t *first = area + (size_t)((uint32_t)x & ~3u) * stride;
    __asm__("" : "+r"(first));
    return first + (size_t)((uint32_t)x & 3u) * stride;
}

/* Saturating byte count. A full count is left unwritten: where a picture is flat, pixel after pixel
 * hits the same count, and a store each time would chain every load of it to the store before
 * (flat UHD 'v210' through all four scopes took a third longer). */
static inline void ov_scope_hit(uint8_t *c)
{
    if (*c != 255)
        *c = (uint8_t)(*c + 1);
}

/* Whether both pixels of every pair (x even, x + 1) carry the same Cb and Cr (4:2:2 sources
 * without a LUT): a kernel that reads only chroma may then count a pair's even pixel for both. */
static inline int ov_scope_chroma_pairs(void)
{
    return OV_PROP_U32(OVInputChromaPairsProp) != 0;
}

/* How many pixels' chroma pixel x counts for: 1 without pairs; with them 0 for an odd x (its even
 * partner counted it), 2 for an even x whose partner is in the frame, 1 for a last column alone. */
static inline uint32_t ov_scope_pair_weight(int32_t x)
{
    if (!ov_scope_chroma_pairs())
        return 1;
    if ((uint32_t)x & 1u)
        return 0;
    return (uint32_t)x + 1 < OV_PROP_U32(OVInputWidthProp) ? 2u : 1u;
}

/* Saturating byte count of w hits; a full count is left unwritten, as by ov_scope_hit. */
static inline void ov_scope_add(uint8_t *c, uint32_t w)
{
    const uint32_t v = *c + w;
    if (*c != 255)
        *c = (uint8_t)(v < 255 ? v : 255);
}

/* Bytes from one row of the result to the next: property 4 when the owner set it (the scope owners
 * pad a byte trace's rows, see SCOPE_KERNELS.md), else the row's elements alone. */
static inline size_t ov_scope_row_bytes(void)
{
    const uint32_t given = OV_KPROP_U32(OVOutputBufferRowBytesProp);
    return given ? given : (size_t)OV_KPROP_U32(OVOutputBufferWidthProp) * OV_KPROP_U32(OVOutputBufferBytesPerPixelProp);
}

/* The visible result's size in bytes (padding included), and where the scratch begins. */
static inline size_t ov_scope_visible_bytes(void)
{
    return ov_scope_row_bytes() * OV_KPROP_U32(OVOutputBufferHeightProp);
}

static inline uint8_t *ov_scope_scratch(void)
{
    return OV_KPROP_PTR(uint8_t, OVOutputBufferAddressProp) + ov_scope_visible_bytes();
}

/* A frame under three rows runs no slice, so no slice cleared its area: the merge must not read it. */
static inline int ov_scope_slices_ran(void)
{
    return OV_PROP_U32(OVInputHeightProp) >= 3;
}

/* Clears a slice's scratch area of the visible result's size (a slice without an area has none). */
static inline void ov_scope_clear_area(int32_t slice)
{
    if ((uint32_t)slice < ov_scope_scratch_slices())
        __builtin_memset(ov_scope_scratch() + (size_t)slice * ov_scope_visible_bytes(), 0, ov_scope_visible_bytes());
}

/* 32 bytes at a time: the runner's loop vectoriser leaves a loop over the slice areas nested in
 * the loop over the bytes scalar, so the merges spell their vectors out. */
typedef uint8_t ov_bytes32 __attribute__((vector_size(32)));

/* `count` bytes of a byte result from offset `at`: the saturated sum of the slice areas' bytes from
 * offset `from`, or 255 wherever any area has a hit. */
static inline void ov_scope_merge_span(int mono, size_t at, size_t from, size_t count)
{
    uint8_t *out = OV_KPROP_PTR(uint8_t, OVOutputBufferAddressProp) + at;
    const size_t n = ov_scope_visible_bytes();
    const uint32_t areas = ov_scope_slices_ran() ? ov_scope_scratch_slices() : 0;
    const uint8_t *scratch = OV_KPROP_PTR(uint8_t, OVOutputBufferAddressProp) + n + from;
    size_t i = 0;
    for (; i + sizeof(ov_bytes32) <= count; i += sizeof(ov_bytes32)) {
        ov_bytes32 sum = {0};
        for (uint32_t k = 0; k < areas; ++k) {
            ov_bytes32 part;
            __builtin_memcpy(&part, scratch + (size_t)k * n + i, sizeof part);
            sum = __builtin_elementwise_add_sat(sum, part);
        }
        if (mono)
            sum = (ov_bytes32)(sum != 0); /* all ones where true */
        __builtin_memcpy(out + i, &sum, sizeof sum);
    }
    for (; i < count; ++i) {
        uint32_t sum = 0;
        for (uint32_t k = 0; k < areas; ++k)
            sum += scratch[(size_t)k * n + i];
        out[i] = mono ? (uint8_t)(sum ? 255 : 0) : (uint8_t)(sum < 255 ? sum : 255);
    }
}

/* A frame that ran no slice ran no merge either: its byte result is empty. */
static inline void ov_scope_empty_unless_sliced(void)
{
    if (!ov_scope_slices_ran())
        __builtin_memset(OV_KPROP_PTR(uint8_t, OVOutputBufferAddressProp), 0, ov_scope_visible_bytes());
}

#define OV_SCOPE_EMPTY_WITHOUT_SLICES                                                                   \
    void KernelFinish(void *runner)                                                                     \
    {                                                                                                   \
        (void)runner;                                                                                   \
        ov_scope_empty_unless_sliced();                                                                 \
    }

/* Where the part of `n` bytes that merge call `slice` writes begins (n for a slice past the
 * count): equal shares, on 64-byte boundaries so that no two calls write one cache line. */
static inline size_t ov_scope_merge_bound(size_t n, int32_t slice)
{
    const uint32_t given = OV_PROP_U32(OVSliceCountProp), count = given ? given : 1;
    if ((uint32_t)slice >= count)
        return n;
    return (n * (uint32_t)slice / count) & ~(size_t)63;
}

/* `count` bytes of the visible result from offset `at`, copied from the output that computes the
 * same result; its merge call for the same share ran just before this one. */
static inline void ov_scope_copy_same(size_t at, size_t count)
{
    __builtin_memcpy(OV_KPROP_PTR(uint8_t, OVOutputBufferAddressProp) + at, ov_scope_same_source() + at, count);
}

/* Merge call `slice`'s share of a byte result: copied from the output of the same result when there
 * is one, else, when MERGE, the saturated sum of the slice areas (or 255 wherever any area has a
 * hit, when MONO). */
static inline void ov_scope_merge_share(int mono, int merge, int32_t slice)
{
    const size_t n = ov_scope_visible_bytes();
    const size_t begin = ov_scope_merge_bound(n, slice), end = ov_scope_merge_bound(n, slice + 1);
    if (ov_scope_same_source())
        ov_scope_copy_same(begin, end - begin);
    else if (merge)
        ov_scope_merge_span(mono, begin, begin, end - begin);
}

/* A byte result merged on the slice pool: each merge call sums its part of the slice areas
 * (saturating), or marks every hit cell 255; a frame without slices leaves an empty result. */
#define OV_SCOPE_MERGED_BYTES(MONO)                                                                     \
    void KernelMergeSlice(int32_t slice) { ov_scope_merge_share(MONO, 1, slice); }                      \
    OV_SCOPE_EMPTY_WITHOUT_SLICES

/* The rows of a per-column result (one per source column, `rows` of them) that slice `slice` owns:
 * its columns (ov_slice_column), and for the last slice every row past the frame's width as well. */
static inline uint32_t ov_scope_owned_row(uint32_t rows, int32_t slice)
{
    const uint32_t given = OV_PROP_U32(OVSliceCountProp), count = given ? given : 1;
    const uint32_t column = (uint32_t)slice >= count ? rows : ov_slice_column(slice);
    return column < rows ? column : rows;
}

/* Byte traces (Weighted, Mono): Ws rows of `bins` bytes, counted straight into the visible result,
 * each slice into the rows of its own columns, which it clears first. No scratch, no merge: only a
 * result computed once is copied, share by share, on the slice pool.
 * The counting: LOW and HIGH are the two levels a pixel plots (the same one twice counts once when
 * TWO is 0); a pixel for which SKIPPED holds counts nothing. A Mono trace marks 255 outright. */
#define OV_SCOPE_BYTE_TRACE_COUNT(LOW, HIGH, TWO, SKIPPED, MONO)                                        \
    void KernelPreProcess(int32_t slice)                                                                \
    {                                                                                                   \
        const uint32_t rows = OV_KPROP_U32(OVOutputBufferHeightProp);                                   \
        const uint32_t first = ov_scope_owned_row(rows, slice), last = ov_scope_owned_row(rows, slice + 1); \
        if (!ov_scope_same_source())                                                                    \
            __builtin_memset(OV_KPROP_PTR(uint8_t, OVOutputBufferAddressProp) + (size_t)first * ov_scope_row_bytes(), \
                             0, (size_t)(last - first) * ov_scope_row_bytes());                         \
    }                                                                                                   \
    void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, \
                    uint32_t G, uint32_t B)                                                             \
    {                                                                                                   \
        (void)slice, (void)Y, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;                            \
        const uint32_t bins = OV_KPROP_U32(OVOutputBufferWidthProp);                                    \
        if (ov_scope_same_source() || (SKIPPED) || !ov_scope_takes_column(x, y, OV_KPROP_U32(OVOutputBufferHeightProp))) \
            return;                                                                                     \
        uint8_t *row = ov_scope_row_kept(OV_KPROP_PTR(uint8_t, OVOutputBufferAddressProp), x, ov_scope_row_bytes()); \
        uint8_t *low = row + ov_scope_clamp_bin((int32_t)(LOW), bins);                                  \
        if (MONO)                                                                                       \
            *low = 255;                                                                                 \
        else                                                                                            \
            ov_scope_hit(low);                                                                          \
        if (TWO) {                                                                                      \
            uint8_t *high = row + ov_scope_clamp_bin((int32_t)(HIGH), bins);                            \
            if (MONO)                                                                                   \
                *high = 255;                                                                            \
            else                                                                                        \
                ov_scope_hit(high);                                                                     \
        }                                                                                               \
    }                                                                                                   \
    void KernelMergeSlice(int32_t slice) { ov_scope_merge_share(0, 0, slice); }                         \
    OV_SCOPE_EMPTY_WITHOUT_SLICES

#define OV_SCOPE_BYTE_TRACE2(LOW, HIGH, TWO, MONO)                                                      \
    OV_SCOPE_BYTE_TRACE_COUNT(LOW, HIGH, TWO, 0, MONO)

#define OV_SCOPE_BYTE_TRACE(BINOF, MONO) OV_SCOPE_BYTE_TRACE2(BINOF, BINOF, 0, MONO)

/* Where the rows of `rows` that merge call `slice` writes begin (rows for a slice past the count). */
static inline uint32_t ov_scope_merge_row_bound(uint32_t rows, int32_t slice)
{
    const uint32_t given = OV_PROP_U32(OVSliceCountProp), count = given ? given : 1;
    return (uint32_t)slice >= count ? rows : (uint32_t)((uint64_t)rows * (uint32_t)slice / count);
}

/* Byte traces of levels of chroma alone (the YCbCr parade's Cb and Cr, the waveform's Chroma
 * filter) as OV_SCOPE_BYTE_TRACE and OV_SCOPE_BYTE_TRACE2: with chroma pairs only even columns
 * count, and each slice then gives each odd column of its own inside the frame the counts of the
 * column before it, which had the same chroma in every row (a slice's first column is even, so
 * both columns of a pair are its own). */
#define OV_SCOPE_CHROMA_TRACE(BINOF, MONO) OV_SCOPE_CHROMA_TRACE2(BINOF, BINOF, 0, MONO)

#define OV_SCOPE_CHROMA_TRACE2(LOW, HIGH, TWO, MONO)                                                    \
    OV_SCOPE_BYTE_TRACE_COUNT(LOW, HIGH, TWO, ov_scope_chroma_pairs() && ((uint32_t)x & 1u), MONO)      \
    void KernelPostProcess(int32_t slice)                                                               \
    {                                                                                                   \
        if (ov_scope_same_source() || !ov_scope_chroma_pairs())                                         \
            return;                                                                                     \
        const uint32_t rows = OV_KPROP_U32(OVOutputBufferHeightProp), bins = OV_KPROP_U32(OVOutputBufferWidthProp); \
        const uint32_t width = OV_PROP_U32(OVInputWidthProp);                                           \
        const uint32_t first = ov_scope_owned_row(rows, slice), last = ov_scope_owned_row(rows, slice + 1); \
        const size_t stride = ov_scope_row_bytes();                                                     \
        uint8_t *out = OV_KPROP_PTR(uint8_t, OVOutputBufferAddressProp);                                \
        for (uint32_t r = first | 1u; r < last && r < width; r += 2)                                    \
            __builtin_memcpy(out + (size_t)r * stride, out + (size_t)(r - 1) * stride, bins);           \
    }

/* Per-column envelopes: Ws uint32, lowered (IS_MIN) or raised straight in the visible result from
 * what the owner left there, each slice in its own columns; no scratch, no merge. PAIRED (for levels
 * of chroma alone): with chroma pairs only even columns count, and each slice then takes into each
 * odd column of its own inside the frame the value of the column before it (the owner fills every
 * column alike, so that is the value of the pair). */
#define OV_SCOPE_ENVELOPE(BINOF, BINS, IS_MIN) OV_SCOPE_ENVELOPE_PAIRED(BINOF, BINS, IS_MIN, 0)

#define OV_SCOPE_ENVELOPE_PAIRED(BINOF, BINS, IS_MIN, PAIRED)                                           \
    void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, \
                    uint32_t G, uint32_t B)                                                             \
    {                                                                                                   \
        (void)slice, (void)Y, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;                            \
        const uint32_t n = OV_KPROP_U32(OVOutputBufferWidthProp);                                       \
        if (ov_scope_same_source() || ((PAIRED) && ov_scope_chroma_pairs() && ((uint32_t)x & 1u)) ||   \
            !ov_scope_takes_column(x, y, n))                                                            \
            return;                                                                                     \
        uint32_t *e = OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp) + x;                            \
        const uint32_t v = ov_scope_clamp_bin((int32_t)(BINOF), (BINS));                                 \
        if ((IS_MIN) ? v < *e : v > *e)                                                                 \
            *e = v;                                                                                     \
    }                                                                                                   \
    void KernelPostProcess(int32_t slice)                                                               \
    {                                                                                                   \
        if (!(PAIRED) || ov_scope_same_source() || !ov_scope_chroma_pairs())                            \
            return;                                                                                     \
        const uint32_t n = OV_KPROP_U32(OVOutputBufferWidthProp), width = OV_PROP_U32(OVInputWidthProp); \
        const uint32_t first = ov_scope_owned_row(n, slice), last = ov_scope_owned_row(n, slice + 1);   \
        uint32_t *out = OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp);                              \
        for (uint32_t i = first | 1u; i < last && i < width; i += 2)                                    \
            if ((IS_MIN) ? out[i - 1] < out[i] : out[i - 1] > out[i])                                   \
                out[i] = out[i - 1];                                                                    \
    }                                                                                                   \
    void KernelFinish(void *runner)                                                                     \
    {                                                                                                   \
        (void)runner;                                                                                   \
        if (ov_scope_slices_ran() && ov_scope_same_source()) /* its KernelFinish ran just before this one */ \
            __builtin_memcpy(OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp), ov_scope_same_source(),  \
                             (size_t)OV_KPROP_U32(OVOutputBufferWidthProp) * sizeof(uint32_t));         \
    }

#endif
