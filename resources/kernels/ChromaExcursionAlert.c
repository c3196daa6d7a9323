/* Chroma excursion alert: counts samples whose chroma magnitude, the length of (Cb - 128, Cr - 128)
 * in 8-bit codes, is above 'cmax' (120 = 100 %). Compared squared, so no root is taken; in 32 bits
 * (10-bit codes give at most 2 x 512^2 and 1020^2), which vectorises twice as wide as 64. */
#include "ov_alert.h"

OV_ALERT_SLICE_HOOKS(1)

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)y, (void)Y, (void)R, (void)G, (void)B;
    const int32_t centre = 128 * ov_alert_scale();
    const int32_t db = (int32_t)Cb - centre, dr = (int32_t)Cr - centre;
    const int32_t limit = ov_alert_limit(OVChromaMaxProp);
    ov_alert_count(&ov_alert_partials(slice)[0], db * db + dr * dr > limit * limit);
}
