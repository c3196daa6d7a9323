/* A broken main module: LoopFinish is missing. */
#include "ov_kernel.h"

void LoopStart(void *runner) { KernelStart(runner); }
void Main(const uint8_t *frame, int32_t slice) { (void)frame, (void)slice; }
