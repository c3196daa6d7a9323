/* Video slug alert: the owner presets the counter to 1; a slice that saw any luma sample above
 * 'lmax' stores 2 in it, so a frame with nothing above the limit leaves the 1 (a slug). */
#include "ov_alert.h"

void KernelPreProcess(int32_t slice)
{
    if (slice < OV_ALERT_MAX_SLICES)
        ov_alert_partials(slice)[0] = 0;
}

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)y, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;
    ov_alert_count(&ov_alert_partials(slice)[0], (int32_t)Y > ov_alert_limit(OVLumaMaxProp));
}

void KernelPostProcess(int32_t slice)
{
    if (slice < OV_ALERT_MAX_SLICES && ov_alert_partials(slice)[0] != 0)
        __atomic_store_n(&ov_alert_counters()[0], 2u, __ATOMIC_RELAXED);
}
