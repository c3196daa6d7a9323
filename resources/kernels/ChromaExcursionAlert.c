/* Chroma excursion alert: counts samples whose chroma magnitude, the length of (Cb - 128, Cr - 128)
 * in 8-bit codes, is above 'cmax' (120 = 100 %). Compared squared, so no root is taken. */
#include "ov_alert.h"

OV_ALERT_SLICE_HOOKS(1)

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)y, (void)Y, (void)R, (void)G, (void)B;
    if (slice >= OV_ALERT_MAX_SLICES)
        return;
    const uint32_t scale = ov_alert_scale();
    const int32_t centre = (int32_t)(128 * scale);
    const int64_t db = (int64_t)Cb - centre, dr = (int64_t)Cr - centre;
    const int64_t limit = (int64_t)OV_KPROP_U32(OVChromaMaxProp) * scale;
    ov_alert_partials(slice, 1)[0] += db * db + dr * dr > limit * limit;
}
