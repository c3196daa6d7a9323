/* A broken main module: it defines a hook instead of declaring it. */
#include "ov_kernel.h"

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)y, (void)slice, (void)Y, (void)Cb, (void)Cr, (void)R, (void)G, (void)B;
}

void LoopStart(void *runner) { (void)runner; }
void LoopFinish(void *runner) { (void)runner; }
void Main(const uint8_t *frame, int32_t slice) { (void)frame, (void)slice; }
