/* The shape of a waveform: a histogram of luma per source column, width x 256 words. Slices split
 * the frame by columns, so each slice clears and counts only the histograms of its own columns,
 * straight in the result. */
#include "ov_kernel.h"

#define LEVELS 256

static inline uint32_t *ov_result(void)
{
    return OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp);
}

void KernelPreProcess(int32_t slice)
{
    const uint32_t first = ov_slice_column(slice), last = ov_slice_column(slice + 1);
    __builtin_memset(ov_result() + (size_t)first * LEVELS, 0, (size_t)(last - first) * LEVELS * 4);
}

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)y, (void)slice, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;
    const uint32_t level = OV_PROP_U32(OVInputValueRangeProp) == 1024 ? Y >> 2 : Y;
    ov_result()[(size_t)x * LEVELS + level] += 1;
}
