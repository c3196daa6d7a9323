/* The shape of a vectorscope: a two-dimensional Cb/Cr histogram, 256 x 256 per slice, cleared by its
 * slice. */
#include "ov_kernel.h"

static inline uint32_t *ov_partial(int32_t slice)
{
    return OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp) + (size_t)slice * 65536;
}

void KernelPreProcess(int32_t slice)
{
    __builtin_memset(ov_partial(slice), 0, 65536 * 4);
}

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)y, (void)Y, (void)R, (void)G, (void)B;
    const uint32_t shift = OV_PROP_U32(OVInputValueRangeProp) == 1024 ? 2 : 0;
    ov_partial(slice)[((Cr >> shift) << 8) + (Cb >> shift)] += 1;
}
