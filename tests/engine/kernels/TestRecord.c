/* Records what the main module hands to KernelMain: eight words per pixel, row-major over the frame:
 * x, y, Y, Cb, Cr, R, G, B. */
#include "ov_kernel.h"

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)slice;
    uint32_t *out = OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp);
    uint32_t *p = out + ((size_t)y * OV_PROP_U32(OVInputWidthProp) + (size_t)x) * 8;
    p[0] = (uint32_t)x;
    p[1] = (uint32_t)y;
    p[2] = Y;
    p[3] = Cb;
    p[4] = Cr;
    p[5] = R;
    p[6] = G;
    p[7] = B;
}
