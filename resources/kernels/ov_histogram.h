/* Histogram kernels (luma, R'G'B' channels), see SCOPE_KERNELS.md: the output holds one partial
 * histogram per slice, `bins` uint32 each, slice k at k x bins; the owner zeroes them before the
 * frame and sums them after it. A slice without an area (the engine gained slices before the owner
 * resized) counts nothing. */
#ifndef OV_HISTOGRAM_H
#define OV_HISTOGRAM_H

#include "ov_scope.h"
#include "foundation/YCbCrCoefficients.h"

static inline uint32_t *ov_histogram_area(int32_t y, int32_t slice, uint32_t bins)
{
    const uint32_t held = OV_KPROP_U32(OVOutputBufferWidthProp) / bins;
    const uint32_t areas = ov_scope_scratch_slices() < held ? ov_scope_scratch_slices() : held;
    if ((uint32_t)y % ov_scope_step() != 0 || (uint32_t)slice >= areas)
        return 0;
    return OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp) + (size_t)slice * bins;
}

#define OV_HISTOGRAM(BIN_OF, BINS)                                                                      \
    void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, \
                    uint32_t G, uint32_t B)                                                             \
    {                                                                                                   \
        (void)x, (void)Y, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;                                \
        uint32_t *area = ov_histogram_area(y, slice, (BINS));                                           \
        if (area)                                                                                       \
            ++area[ov_scope_clamp_bin((int32_t)(BIN_OF), (BINS))];                                      \
    }

/* R'G'B' transform 'tran': 0 full range as the main module gives it; 1 studio range (black at 16,
 * white at 235, scaled to the depth); 2 unclamped, in 2B bins with black at B/2. */
#define OV_FIX14(v) ((int32_t)((v) * 16384.0 + ((v) < 0 ? -0.5 : 0.5)))

static inline uint32_t ov_rgb_transform(void)
{
    return OV_KPROP_U32(OVTransformProp);
}

static inline int32_t ov_studio(uint32_t v)
{
    const int32_t max = (int32_t)ov_scope_levels() - 1, k = (int32_t)ov_scope_levels() / 256;
    return 16 * k + ((int32_t)v * 438 * k + max) / (2 * max);
}

/* Channel c (0 R, 1 G, 2 B) of Y'CbCr without the clamp at black and white, in the main modules'
 * fixed point. */
static inline int32_t ov_unclamped(int c, uint32_t Y, uint32_t Cb, uint32_t Cr)
{
    const int rec601 = OV_PROP_U32(OVInputColorSpaceProp) == OVColorSpace601;
    const int32_t k = (int32_t)ov_scope_levels() / 256;
    const double cs = 255.0 / 224.0;
    const int32_t y = OV_FIX14(255.0 / 219.0) * ((int32_t)Y - 16 * k);
    const int32_t cb = (int32_t)Cb - 128 * k, cr = (int32_t)Cr - 128 * k;
    int32_t v;
    if (c == 0)
        v = y + OV_FIX14(cs * (rec601 ? YCBCR_REC601_CR_TO_R : YCBCR_REC709_CR_TO_R)) * cr;
    else if (c == 1)
        v = y + OV_FIX14(-cs * (rec601 ? YCBCR_REC601_CB_TO_G : YCBCR_REC709_CB_TO_G)) * cb +
            OV_FIX14(-cs * (rec601 ? YCBCR_REC601_CR_TO_G : YCBCR_REC709_CR_TO_G)) * cr;
    else
        v = y + OV_FIX14(cs * (rec601 ? YCBCR_REC601_CB_TO_B : YCBCR_REC709_CB_TO_B)) * cb;
    return (v + (1 << 13)) >> 14;
}

/* The bin of channel value `v` (the main module's, clamped) under the transform. Unclamped takes the
 * Y'CbCr value only where the clamp made the difference (v at an end, the value past it), so an
 * R'G'B' source keeps its own codes. */
static inline int32_t ov_rgb_bin(int c, uint32_t v, uint32_t Y, uint32_t Cb, uint32_t Cr)
{
    switch (ov_rgb_transform()) {
    case 1: return ov_studio(v);
    case 2: {
        const int32_t max = (int32_t)ov_scope_levels() - 1;
        int32_t u = (int32_t)v;
        if (v == 0 || (int32_t)v == max) {
            const int32_t w = ov_unclamped(c, Y, Cb, Cr);
            if ((v == 0 && w < 0) || ((int32_t)v == max && w > max))
                u = w;
        }
        return u + (int32_t)ov_scope_levels() / 2;
    }
    default: return (int32_t)v;
    }
}

#endif
