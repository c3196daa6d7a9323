/* The contract between the kernel engine and kernel bitcode. Every kernel module and every main
 * module includes this header; they are compiled by clang-16 for x86-64 Linux.
 *
 * A main module (one per pixel format) defines Main, LoopStart and LoopFinish and declares the five
 * hooks. A kernel module defines any of the five hooks; the runner renames each of its functions
 * to "<unique name>.<function>", makes them internal and gives every hook declared by the main
 * module a body that calls the hooks of all kernels in registration order. All of it is inlined
 * into one loop per slice.
 *
 * Per frame: LoopStart once, Main once per slice (concurrently on several threads when the slice
 * count is above 1; not at all for frames under 3 rows), LoopFinish once. A kernel that accumulates
 * into its output must keep slices apart, for example one partial result per slice.
 *
 * One more hook is the runner's own, since no main module declares it: a kernel may define
 * KernelMergeSlice(slice) to combine its slices' partial results on the slice pool. When any kernel
 * does, the engine calls it once for each slice index (0 to OVSliceCountProp - 1, or only 0 when
 * that is 0 or 1), concurrently, after every slice's Main has returned and before LoopFinish; not
 * at all for frames under 3 rows. Each call should write a part of the result no other call writes.
 *
 * Slices split the frame by columns: slice s takes every row of columns ov_slice_column(s) to
 * ov_slice_column(s + 1) - 1 (below), so a kernel whose output keeps one part per source column owns
 * that part in its slice and may write it while other slices run. The order of the pixels within a
 * slice is the main module's: every row of a band of columns (96 for '2vuy' and 'yuvs', 192 for
 * 'v210', 64 for the layouts of one word a pixel), from the top, band by band from the left (so that
 * per-column outputs stay in cache); the alert engine's 4:2:2 walks take each slice as one band. A
 * kernel must not depend on the order.
 *
 * What the main modules pass to KernelMain:
 *   x, y      the pixel position (y = 0 is the top row of the frame)
 *   slice     the slice index, 0 to OVSliceCountProp - 1
 *   Y, Cb, Cr video-range Y'CbCr codes (8-bit: Y 16-235, C 16-240; 10-bit: four times that)
 *   R, G, B   full-range R'G'B' codes (0 to OVInputValueRangeProp - 1)
 * Both sets describe the picture after the source's LUT (ids 25 to 32) when one applies: Y'CbCr
 * sources convert to R'G'B' with the matrix of OVInputColorSpaceProp, apply the LUT and, only when a
 * LUT applies, convert back; R'G'B' sources apply the LUT and convert to Y'CbCr. */
#ifndef OV_KERNEL_H
#define OV_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#include "ov_kernel_ids.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Property accessors: declared, never defined. Pass the id as a constant. A read has no side
 * effects and gives the same value every time (the runner folds it into a constant), which lets the
 * compiler hoist reads out of loops before the runner has folded them. */
__attribute__((const)) uint64_t OVGetProperty(int32_t propertyId);       /* ids 14 to 33 */
__attribute__((const)) uint64_t OVGetKernelProperty(int32_t propertyId); /* ids 1 to 13 and four-character ids */
/* Declared for completeness; nothing defines it. A call is removed at compile time and logged. */
void OVSetKernelProperty(int32_t propertyId, uint64_t value);

/* Entry points, defined by the main module. */
void Main(const uint8_t *frame, int32_t slice);
void LoopStart(void *runner);
void LoopFinish(void *runner);

/* Hooks: declared by the main module, defined by kernels. */
void KernelStart(void *runner);
void KernelPreProcess(int32_t slice);
void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R,
                uint32_t G, uint32_t B);
void KernelPostProcess(int32_t slice);
void KernelFinish(void *runner);
void KernelMergeSlice(int32_t slice);

/* Typed property reads for kernels. */
#define OV_PROP_U32(id) ((uint32_t)OVGetProperty(id))
#define OV_KPROP_U32(id) ((uint32_t)OVGetKernelProperty(id))
#define OV_KPROP_PTR(type, id) ((type *)(uintptr_t)OVGetKernelProperty(id))
#define OV_PROP_PTR(type, id) ((type *)(uintptr_t)OVGetProperty(id))

/* Slices are cut on multiples of OV_SLICE_UNIT columns: a whole number of 'v210' groups (6 pixels)
 * and 4:2:2 pairs, so that no group or pair straddles two slices, and of 16 columns, so that no two
 * slices write one cache line of a per-column array of 32-bit values. */
#define OV_SLICE_UNIT 48

/* The first column of slice `slice` (the frame's width for a slice at or past the slice count):
 * the units of the frame are shared out as evenly as they go, earlier slices taking the spare ones;
 * with more slices than units the last slices get none. */
static inline uint32_t ov_slice_column(int32_t slice)
{
    const uint32_t width = OV_PROP_U32(OVInputWidthProp);
    const uint32_t given = OV_PROP_U32(OVSliceCountProp), count = given ? given : 1;
    if ((uint32_t)slice >= count)
        return width;
    const uint64_t units = ((uint64_t)width + OV_SLICE_UNIT - 1) / OV_SLICE_UNIT;
    const uint64_t column = OV_SLICE_UNIT * ((units * (uint32_t)slice + count - 1) / count);
    return column < width ? (uint32_t)column : width;
}

/* The chroma tables (ids 21 to 23): 256 x 256 int32, entry [i * 256 + j] for x = j - 128,
 * y = i - 128. */
#define OV_CHROMA_INDEX(x, y) ((((int32_t)(y) + 128) << 8) + ((int32_t)(x) + 128))

#ifdef __cplusplus
}
#endif

#endif
