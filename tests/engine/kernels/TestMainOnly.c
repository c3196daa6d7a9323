/* Defines only KernelMain: counts pixels per slice in words 0 to 7. */
#include "ov_kernel.h"

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)y, (void)Y, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;
    OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp)[slice] += 1;
}
