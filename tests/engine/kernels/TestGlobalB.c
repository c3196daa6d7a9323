/* Defines a global of the same name as TestGlobalA; each kernel keeps its own. */
#include "ov_kernel.h"

uint32_t ov_scratch = 200;

void KernelStart(void *runner)
{
    (void)runner;
    ov_scratch += 1;
    OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp)[0] = ov_scratch;
}
