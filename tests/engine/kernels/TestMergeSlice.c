/* Records the merge hook's calls. Output words: [s] pixels of slice s (0 to 7), [8 + s] the pixels of
 * all slices when slice s merged, [16 + s] merge calls of slice s, [24] merge calls seen at
 * KernelFinish. */
#include "ov_kernel.h"

#define OUT OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp)

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)y, (void)Y, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;
    OUT[slice] += 1;
}

void KernelMergeSlice(int32_t slice)
{
    uint32_t pixels = 0;
    for (int i = 0; i < 8; ++i)
        pixels += OUT[i];
    OUT[8 + slice] = pixels;
    OUT[16 + slice] += 1;
}

void KernelFinish(void *runner)
{
    (void)runner;
    uint32_t merges = 0;
    for (int i = 16; i < 24; ++i)
        merges += OUT[i];
    OUT[24] = merges;
}
