/* Chroma-plane scope kernels (vectorscope, HML balance), see SCOPE_KERNELS.md: B rows of B bytes,
 * row Cr, element Cb, counted per slice into scratch behind the plane and merged in KernelFinish;
 * and the 36-sector maximum-distance envelopes. TAKES(Y) says whether a pixel of that luma belongs
 * to the scope (every pixel for the vectorscope, one luma band for HML). */
#ifndef OV_CHROMA_PLANE_H
#define OV_CHROMA_PLANE_H

#include "ov_scope.h"

/* Whether a pixel of this row and slice is counted at all. */
static inline int ov_plane_takes(int32_t y, int32_t slice)
{
    return (uint32_t)y % ov_scope_step() == 0 && (uint32_t)slice < ov_scope_scratch_slices();
}

/* Luma bands of the HML kernels: Lows Y < low, Mids low <= Y <= high, Highs Y > high. */
#define OV_BAND_LOW(Y) ((Y) < OV_KPROP_U32(OVLowThresholdProp))
#define OV_BAND_MID(Y) ((Y) >= OV_KPROP_U32(OVLowThresholdProp) && (Y) <= OV_KPROP_U32(OVHighThresholdProp))
#define OV_BAND_HIGH(Y) ((Y) > OV_KPROP_U32(OVHighThresholdProp))
#define OV_BAND_ALL(Y) 1

/* PAIRED (1 for a scope that takes every pixel, whatever its luma): with chroma pairs a pair's even
 * pixel counts for both (see ov_scope_pair_weight). The cell's offset Cr x bins + Cb is summed as a
 * number before it meets the area's address: a walk that hands Cb and Cr on as the bits of one
 * value Cr x bins + Cb (ov_main_word.h) then indexes the plane with that value as it is, where two
 * additions to the address kept them apart (two instructions more a pixel). */
#define OV_CHROMA_PLANE_TRACE(TAKES, MONO, PAIRED)                                                      \
    void KernelPreProcess(int32_t slice)                                                                \
    {                                                                                                   \
        ov_scope_clear_area(slice);                                                                     \
    }                                                                                                   \
    void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, \
                    uint32_t G, uint32_t B)                                                             \
    {                                                                                                   \
        (void)x, (void)R, (void)G, (void)B;                                                             \
        const uint32_t weight = (PAIRED) ? ov_scope_pair_weight(x) : 1u;                                \
        if (!weight || !ov_plane_takes(y, slice) || !(TAKES(Y)))                                        \
            return;                                                                                     \
        const uint32_t bins = OV_KPROP_U32(OVOutputBufferWidthProp);                                    \
        uint8_t *area = ov_scope_scratch() + (size_t)slice * ov_scope_visible_bytes();                  \
        ov_scope_add(area + ((size_t)ov_scope_clamp_bin((int32_t)Cr, bins) * bins + ov_scope_clamp_bin((int32_t)Cb, bins)), \
                     weight);                                                                           \
    }                                                                                                   \
    OV_SCOPE_MERGED_BYTES(MONO)

/* Sector k covers [10k, 10k + 10) degrees from +Cr clockwise towards +Cb: a cheap arctangent
 * picks a sector (never more than one off) and two exact side tests against the sector's edges
 * settle it. Edge k is the direction (sin 10k, cos 10k) in (Cb, Cr); a point lies clockwise of it
 * when db cos - dr sin >= 0. The axes' sines and cosines are exact, so points on an axis start
 * their sector; no other integer point lies on an edge. The centre is sector 0. */
static const double ov_edge_sin[37] = {
    0, 0.17364817766693033, 0.34202014332566871, 0.49999999999999994, 0.64278760968653925,
    0.76604444311897801, 0.8660254037844386, 0.93969262078590832, 0.98480775301220802, 1,
    0.98480775301220802, 0.93969262078590843, 0.86602540378443871, 0.76604444311897801,
    0.64278760968653947, 0.49999999999999994, 0.34202014332566888, 0.17364817766693028, 0,
    -0.17364817766693047, -0.34202014332566866, -0.50000000000000011, -0.64278760968653925,
    -0.7660444431189779, -0.86602540378443837, -0.93969262078590843, -0.98480775301220802, -1,
    -0.98480775301220813, -0.93969262078590832, -0.8660254037844386, -0.76604444311897812,
    -0.64278760968653958, -0.50000000000000044, -0.3420201433256686, -0.17364817766693039, 0,
};
static const double ov_edge_cos[37] = {
    1, 0.98480775301220802, 0.93969262078590843, 0.86602540378443871, 0.76604444311897801,
    0.64278760968653936, 0.50000000000000011, 0.34202014332566882, 0.17364817766693041, 0,
    -0.1736481776669303, -0.34202014332566871, -0.49999999999999978, -0.64278760968653936,
    -0.7660444431189779, -0.86602540378443871, -0.93969262078590832, -0.98480775301220802, -1,
    -0.98480775301220802, -0.93969262078590843, -0.8660254037844386, -0.76604444311897801,
    -0.64278760968653947, -0.50000000000000044, -0.34202014332566855, -0.17364817766693033, 0,
    0.17364817766692997, 0.34202014332566899, 0.50000000000000011, 0.64278760968653925,
    0.76604444311897779, 0.86602540378443837, 0.93969262078590843, 0.98480775301220802, 1,
};

static inline int ov_clockwise_of_edge(int32_t db, int32_t dr, uint32_t k)
{
    return (double)db * ov_edge_cos[k] - (double)dr * ov_edge_sin[k] >= 0.0;
}

/* Whether a point other than the centre lies in sector k: clockwise of its first edge and not of
 * the next (exact, as the side tests are). */
static inline int ov_in_sector(int32_t db, int32_t dr, uint32_t k)
{
    return ov_clockwise_of_edge(db, dr, k) && !ov_clockwise_of_edge(db, dr, k + 1);
}

static inline uint32_t ov_chroma_sector(int32_t db, int32_t dr)
{
    /* atan2(db, dr) in degrees, 0..360, to about 0.01 degree. */
    const float ax = (float)(db < 0 ? -db : db), ay = (float)(dr < 0 ? -dr : dr);
    const float big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    const float a = big > 0.0f ? small / big : 0.0f, q = a * a;
    float t = ((-0.0464964749f * q + 0.15931422f) * q - 0.327622764f) * q * a + a; /* atan(a), radians */
    t = ax > ay ? 1.57079633f - t : t;  /* angle from the Cr axis */
    t = dr < 0 ? 3.14159265f - t : t;
    t = db < 0 ? 6.28318531f - t : t;
    int32_t k = (int32_t)(t * (180.0f / 3.14159265f / 10.0f));
    k = k < 0 ? 0 : (k > 35 ? 35 : k);
    if (!ov_clockwise_of_edge(db, dr, (uint32_t)k))
        k = k == 0 ? 35 : k - 1;
    else if (ov_clockwise_of_edge(db, dr, (uint32_t)k + 1))
        k = k == 35 ? 0 : k + 1;
    return (db == 0 && dr == 0) ? 0u : (uint32_t)k;
}

/* Truncated distance from the plane's centre in codes from its square (exact: see
 * ov_scope_chroma_amplitude). The slices keep squares, which order as the distances do, and the
 * root is taken once per sector at the merge. */
static inline uint32_t ov_chroma_root(uint32_t squared)
{
    return (uint32_t)__builtin_sqrt((double)squared);
}

/* 36 uint32 sector maxima, merged into what the owner left in the result (it zeroes it). Each
 * slice only marks the plane cells its pixels hit (P areas of B x B bytes behind the result), so the
 * per-pixel cost is one store; the merge finds the sector and distance once per hit cell. */
static inline size_t ov_sector_area(void)
{
    return (size_t)ov_scope_levels() * ov_scope_levels();
}

/* Folds the largest squared distance of each sector among the cells of rows [first, last) hit in
 * any slice area into `squares`. */
static inline void ov_sector_rows(uint32_t first, uint32_t last, uint32_t *squares)
{
    const uint32_t bins = ov_scope_levels(), areas = ov_scope_scratch_slices();
    const int32_t half = (int32_t)(bins / 2);
    const uint8_t *marks = ov_scope_scratch();
    for (uint32_t r = first; r < last; ++r) {
        uint32_t s = 36; /* none yet: along a row the sector changes only a few times */
        for (uint32_t c = 0; c < bins; ++c) {
            uint8_t hit = 0;
            for (uint32_t k = 0; k < areas; ++k)
                hit |= marks[(size_t)k * ov_sector_area() + (size_t)r * bins + c];
            if (!hit)
                continue;
            const int32_t db = (int32_t)c - half, dr = (int32_t)r - half;
            if (s == 36 || !ov_in_sector(db, dr, s))
                s = ov_chroma_sector(db, dr);
            const uint32_t d2 = (uint32_t)(db * db + dr * dr);
            squares[s] = d2 > squares[s] ? d2 : squares[s];
        }
    }
}

/* Each merge call takes a share of the plane's rows and leaves its 36 squared maxima over the
 * first bytes of its own rows in the first area (marks it has read and no other call reads);
 * KernelFinish folds the shares (a share too small to hold them is folded there directly). */
#define OV_SECTOR_SHARE_BYTES (36 * sizeof(uint32_t))

#define OV_CHROMA_SECTOR_ENVELOPE(TAKES, PAIRED)                                                        \
    void KernelPreProcess(int32_t slice)                                                                \
    {                                                                                                   \
        if ((uint32_t)slice < ov_scope_scratch_slices())                                                \
            __builtin_memset(ov_scope_scratch() + (size_t)slice * ov_sector_area(), 0, ov_sector_area()); \
    }                                                                                                   \
    void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, \
                    uint32_t G, uint32_t B)                                                             \
    {                                                                                                   \
        (void)x, (void)R, (void)G, (void)B;                                                             \
        if (((PAIRED) && !ov_scope_pair_weight(x)) || !ov_plane_takes(y, slice) || !(TAKES(Y)))         \
            return;                                                                                     \
        const uint32_t bins = ov_scope_levels();                                                        \
        ov_scope_scratch()[(size_t)slice * ov_sector_area() + (size_t)ov_scope_clamp_bin((int32_t)Cr, bins) * bins + \
                           ov_scope_clamp_bin((int32_t)Cb, bins)] = 1;                                  \
    }                                                                                                   \
    void KernelMergeSlice(int32_t slice)                                                                \
    {                                                                                                   \
        const uint32_t bins = ov_scope_levels();                                                        \
        const uint32_t first = ov_scope_merge_row_bound(bins, slice), last = ov_scope_merge_row_bound(bins, slice + 1); \
        if (!ov_scope_scratch_slices() || (size_t)(last - first) * bins < OV_SECTOR_SHARE_BYTES)        \
            return;                                                                                     \
        uint32_t squares[36];                                                                           \
        for (uint32_t i = 0; i < 36; ++i)                                                               \
            squares[i] = 0;                                                                             \
        ov_sector_rows(first, last, squares);                                                           \
        __builtin_memcpy(ov_scope_scratch() + (size_t)first * bins, squares, OV_SECTOR_SHARE_BYTES);    \
    }                                                                                                   \
    void KernelFinish(void *runner)                                                                     \
    {                                                                                                   \
        (void)runner;                                                                                   \
        if (!ov_scope_slices_ran() || !ov_scope_scratch_slices())                                       \
            return;                                                                                     \
        const uint32_t bins = ov_scope_levels(), given = OV_PROP_U32(OVSliceCountProp);                 \
        uint32_t squares[36];                                                                           \
        for (uint32_t i = 0; i < 36; ++i)                                                               \
            squares[i] = 0;                                                                             \
        for (uint32_t k = 0; k < (given ? given : 1); ++k) {                                            \
            const uint32_t first = ov_scope_merge_row_bound(bins, (int32_t)k);                          \
            const uint32_t last = ov_scope_merge_row_bound(bins, (int32_t)k + 1);                       \
            if ((size_t)(last - first) * bins < OV_SECTOR_SHARE_BYTES) {                                \
                ov_sector_rows(first, last, squares);                                                   \
                continue;                                                                               \
            }                                                                                           \
            uint32_t share[36];                                                                         \
            __builtin_memcpy(share, ov_scope_scratch() + (size_t)first * bins, OV_SECTOR_SHARE_BYTES);  \
            for (uint32_t i = 0; i < 36; ++i)                                                           \
                squares[i] = share[i] > squares[i] ? share[i] : squares[i];                             \
        }                                                                                               \
        uint32_t *out = OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp);                              \
        for (uint32_t i = 0; i < 36; ++i) {                                                             \
            const uint32_t d = ov_chroma_root(squares[i]);                                              \
            out[i] = d > out[i] ? d : out[i];                                                           \
        }                                                                                               \
    }

#endif
