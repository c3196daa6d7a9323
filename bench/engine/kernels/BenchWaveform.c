/* The shape of a waveform: a histogram of luma per source column, one partial histogram per slice
 * (slice s owns words [s * width * 256, (s + 1) * width * 256)), cleared by its slice. */
#include "ov_kernel.h"

#define LEVELS 256

static inline uint32_t *ov_partial(int32_t slice)
{
    return OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp) +
           (size_t)slice * OV_PROP_U32(OVInputWidthProp) * LEVELS;
}

void KernelPreProcess(int32_t slice)
{
    __builtin_memset(ov_partial(slice), 0, (size_t)OV_PROP_U32(OVInputWidthProp) * LEVELS * 4);
}

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)y, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;
    const uint32_t level = OV_PROP_U32(OVInputValueRangeProp) == 1024 ? Y >> 2 : Y;
    ov_partial(slice)[(size_t)x * LEVELS + level] += 1;
}
