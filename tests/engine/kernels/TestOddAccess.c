/* Bitcode the runner must survive: a property id computed at run time (reads 0) and a call of
 * OVSetKernelProperty, which nothing defines (removed). Word 0 becomes 5, word 1 becomes 1. */
#include "ov_kernel.h"

void KernelStart(void *runner)
{
    uint64_t *out = OV_KPROP_PTR(uint64_t, OVOutputBufferAddressProp);
    OVSetKernelProperty(OVOutputBufferSubsamplingProp, 3);
    out[0] = OVGetKernelProperty((int32_t)((uintptr_t)runner & 7)) + 5;
    out[1] = 1;
}
