/* Records the order and count of hook calls. 'ctr_' holds the address of a counter shared by every
 * kernel of the program. Output words: [0] counter at KernelStart, [1] 'tran', [2 + s] pre-process
 * calls of slice s, [10 + s] pixels of slice s, [18 + s] post-process calls of slice s, [26] counter at
 * KernelFinish. */
#include "ov_kernel.h"

#define OUT OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp)
#define COUNTER OV_KPROP_PTR(uint32_t, OV_FOURCC('c', 't', 'r', '_'))

void KernelStart(void *runner)
{
    (void)runner;
    OUT[0] = ++*COUNTER;
    OUT[1] = OV_KPROP_U32(OVTransformProp);
}

void KernelPreProcess(int32_t slice)
{
    OUT[2 + slice] += 1;
}

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)y, (void)Y, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;
    OUT[10 + slice] += 1;
}

void KernelPostProcess(int32_t slice)
{
    OUT[18 + slice] += 1;
}

void KernelFinish(void *runner)
{
    (void)runner;
    OUT[26] = ++*COUNTER;
}
