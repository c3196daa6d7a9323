/* Channel plot: a 2B x 2B plane, element (row y, column x) = sampled pixels whose 'ysel' channel
 * lands in bin y and whose 'xsel' channel lands in bin x, saturated at 255. Channels: 1 Y, 2 Cb,
 * 3 Cr, 4 R, 5 G, 6 B; a value v lands in bin v + B/2. A channel number outside 1..6 plots nothing.
 * Slices count into scratch of their own behind the plane and KernelFinish merges them. */
#include "ov_scope.h"

static inline int32_t channel_value(uint32_t sel, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                                    uint32_t B)
{
    switch (sel) {
    case 1: return (int32_t)Y;
    case 2: return (int32_t)Cb;
    case 3: return (int32_t)Cr;
    case 4: return (int32_t)R;
    case 5: return (int32_t)G;
    case 6: return (int32_t)B;
    default: return -1;
    }
}

void KernelPreProcess(int32_t slice)
{
    ov_scope_clear_area(slice);
}

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x;
    if ((uint32_t)y % ov_scope_step() != 0 || (uint32_t)slice >= ov_scope_scratch_slices())
        return;
    const int32_t vx = channel_value(OV_KPROP_U32(OVXSelectProp), Y, Cb, Cr, R, G, B);
    const int32_t vy = channel_value(OV_KPROP_U32(OVYSelectProp), Y, Cb, Cr, R, G, B);
    if (vx < 0 || vy < 0)
        return;
    const uint32_t bins = OV_KPROP_U32(OVOutputBufferWidthProp);
    const int32_t half = (int32_t)(ov_scope_levels() / 2);
    const uint32_t bx = ov_scope_clamp_bin(vx + half, bins);
    const uint32_t by = ov_scope_clamp_bin(vy + half, OV_KPROP_U32(OVOutputBufferHeightProp));
    ov_scope_hit(ov_scope_scratch() + (size_t)slice * ov_scope_visible_bytes() + (size_t)by * bins + bx);
}

OV_SCOPE_MERGED_BYTES(0)
