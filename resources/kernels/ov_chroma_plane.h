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

/* Sums the slice areas behind a byte result into it (saturating), or marks every hit cell 255. */
static inline void ov_scope_merge_bytes(int mono)
{
    uint8_t *out = OV_KPROP_PTR(uint8_t, OVOutputBufferAddressProp);
    const size_t n = ov_scope_visible_bytes();
    const uint32_t areas = ov_scope_slices_ran() ? ov_scope_scratch_slices() : 0;
    const uint8_t *scratch = out + n;
    for (size_t i = 0; i < n; ++i) {
        uint32_t sum = 0;
        for (uint32_t k = 0; k < areas; ++k)
            sum += scratch[(size_t)k * n + i];
        out[i] = mono ? (uint8_t)(sum ? 255 : 0) : (uint8_t)(sum < 255 ? sum : 255);
    }
}

#define OV_CHROMA_PLANE_TRACE(TAKES, MONO)                                                              \
    void KernelPreProcess(int32_t slice)                                                                \
    {                                                                                                   \
        if ((uint32_t)slice < ov_scope_scratch_slices())                                                \
            __builtin_memset(ov_scope_scratch() + (size_t)slice * ov_scope_visible_bytes(), 0,         \
                             ov_scope_visible_bytes());                                                 \
    }                                                                                                   \
    void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, \
                    uint32_t G, uint32_t B)                                                             \
    {                                                                                                   \
        (void)x, (void)R, (void)G, (void)B;                                                             \
        if (!ov_plane_takes(y, slice) || !(TAKES(Y)))                                                   \
            return;                                                                                     \
        const uint32_t bins = OV_KPROP_U32(OVOutputBufferWidthProp);                                    \
        uint8_t *area = ov_scope_scratch() + (size_t)slice * ov_scope_visible_bytes();                  \
        ov_scope_hit(area + (size_t)ov_scope_clamp_bin((int32_t)Cr, bins) * bins +                     \
                     ov_scope_clamp_bin((int32_t)Cb, bins));                                            \
    }                                                                                                   \
    void KernelFinish(void *runner)                                                                     \
    {                                                                                                   \
        (void)runner;                                                                                   \
        ov_scope_merge_bytes(MONO);                                                                     \
    }

/* Sector k covers [10k, 10k + 10) degrees from +Cr clockwise towards +Cb. The point is turned back
 * by quarter turns into [0, 90) and compared with the tangents of the sector edges; no integer point
 * lies on an edge other than the axes, so the comparison is exact. The centre is sector 0. */
static inline uint32_t ov_chroma_sector(int32_t db, int32_t dr)
{
    static const double edges[8] = {0.17632698070846498, 0.36397023426620234, 0.57735026918962573,
                                    0.83909963117727993, 1.19175359259421,    1.7320508075688767,
                                    2.7474774194546216,  5.6712818196177066};
    if (db == 0 && dr == 0)
        return 0;
    uint32_t quarter = 0;
    int32_t x = db, y = dr;
    while (!(x >= 0 && y > 0)) {
        const int32_t t = x;
        x = -y;
        y = t;
        ++quarter;
    }
    uint32_t k = 0;
    for (int j = 0; j < 8; ++j)
        k += (double)x >= (double)y * edges[j];
    return 9 * quarter + k;
}

/* Truncated distance from the plane's centre in codes (exact: see ov_scope_chroma_amplitude). */
static inline uint32_t ov_chroma_distance(int32_t db, int32_t dr)
{
    return (uint32_t)__builtin_sqrt((double)(uint32_t)(db * db + dr * dr));
}

/* 36 uint32 sector maxima, merged into what the owner left in the result (it zeroes it). */
#define OV_CHROMA_SECTOR_ENVELOPE(TAKES)                                                                \
    void KernelPreProcess(int32_t slice)                                                                \
    {                                                                                                   \
        if ((uint32_t)slice < ov_scope_scratch_slices())                                                \
            __builtin_memset((uint32_t *)(void *)ov_scope_scratch() + (size_t)slice * 36, 0, 36 * 4);   \
    }                                                                                                   \
    void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, \
                    uint32_t G, uint32_t B)                                                             \
    {                                                                                                   \
        (void)x, (void)R, (void)G, (void)B;                                                             \
        if (!ov_plane_takes(y, slice) || !(TAKES(Y)))                                                   \
            return;                                                                                     \
        const int32_t half = (int32_t)(ov_scope_levels() / 2);                                          \
        const int32_t db = (int32_t)Cb - half, dr = (int32_t)Cr - half;                                 \
        uint32_t *e = (uint32_t *)(void *)ov_scope_scratch() + (size_t)slice * 36 + ov_chroma_sector(db, dr); \
        const uint32_t d = ov_chroma_distance(db, dr);                                                  \
        if (d > *e)                                                                                     \
            *e = d;                                                                                     \
    }                                                                                                   \
    void KernelFinish(void *runner)                                                                     \
    {                                                                                                   \
        (void)runner;                                                                                   \
        if (!ov_scope_slices_ran())                                                                     \
            return;                                                                                     \
        uint32_t *out = OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp);                              \
        const uint32_t *scratch = out + 36;                                                             \
        for (uint32_t k = 0; k < ov_scope_scratch_slices(); ++k)                                        \
            for (uint32_t i = 0; i < 36; ++i)                                                           \
                if (scratch[(size_t)k * 36 + i] > out[i])                                               \
                    out[i] = scratch[(size_t)k * 36 + i];                                               \
    }

#endif
