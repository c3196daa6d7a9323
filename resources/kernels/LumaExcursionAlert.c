/* Luma excursion alert: counter 0 counts samples above 'lmax', counter 1 samples below 'lmin'
 * (8-bit codes, compared at the input's depth). */
#include "ov_alert.h"

OV_ALERT_SLICE_HOOKS(2)

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)y, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;
    uint32_t *partial = ov_alert_partials(slice);
    ov_alert_count(&partial[0], (int32_t)Y > ov_alert_limit(OVLumaMaxProp));
    ov_alert_count(&partial[1], (int32_t)Y < ov_alert_limit(OVLumaMinProp));
}
