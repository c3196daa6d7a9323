/* Vectorscope, Color: B x B 32-bit cells (format 1), row Cr, element Cb. A cell is one 4:2:2 pair
 * in '2vuy' byte order (Cb, Y, Cr, Y), 8 bits each: Cb and Cr = the cell's own chroma (Cb / 4,
 * Cr / 4 at 10 bits) and Y = the rounded mean 8-bit luma of the sampled pixels that fell in it.
 * An empty cell is (Cb 128, Y 16, Cr 128), which draws black under additive blending.
 *
 * Each slice keeps one 64-bit word per cell in its scratch (8 B^2 bytes): the count in bits 40-63
 * and the sum of 8-bit luma in bits 0-39. A slice holds fewer than 2^24 pixels (a UHD frame has
 * 8.3 million) and 2^24 x 255 fits 40 bits, so no field carries into the next. KernelFinish adds
 * the slice words in 64-bit sums, so the mean does not depend on the slice count. */
#include "ov_chroma_plane.h"

static inline uint32_t depth_shift(void)
{
    return ov_scope_levels() == 1024 ? 2 : 0;
}

static inline size_t cells(void)
{
    return (size_t)ov_scope_levels() * ov_scope_levels();
}

/* The scratch holds 8 bytes a cell only when the output is B x B cells of 4 bytes (the owner sized
 * each area 8 B^2); any other shape counts nothing. */
static inline int shape_fits(void)
{
    return OV_KPROP_U32(OVOutputBufferWidthProp) == ov_scope_levels() &&
           OV_KPROP_U32(OVOutputBufferHeightProp) == ov_scope_levels() &&
           OV_KPROP_U32(OVOutputBufferBytesPerPixelProp) == 4;
}

static inline uint64_t *area(uint32_t slice)
{
    return (uint64_t *)(void *)ov_scope_scratch() + (size_t)slice * cells();
}

void KernelPreProcess(int32_t slice)
{
    if (shape_fits() && (uint32_t)slice < ov_scope_scratch_slices())
        __builtin_memset(area((uint32_t)slice), 0, cells() * 8);
}

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)R, (void)G, (void)B;
    if (!ov_plane_takes(y, slice) || !shape_fits())
        return;
    const uint32_t bins = ov_scope_levels(), y8 = Y >> depth_shift();
    uint64_t *cell = area((uint32_t)slice) + (size_t)ov_scope_clamp_bin((int32_t)Cr, bins) * bins +
                     ov_scope_clamp_bin((int32_t)Cb, bins);
    *cell += ((uint64_t)1 << 40) + (y8 > 255 ? 255 : y8);
}

static inline uint32_t pair(uint32_t cb, uint32_t y, uint32_t cr)
{
    /* Bytes in memory: Cb, Y, Cr, Y (little-endian word). */
    return cb | (y << 8) | (cr << 16) | (y << 24);
}

void KernelFinish(void *runner)
{
    (void)runner;
    if (!shape_fits())
        return;
    uint32_t *out = OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp);
    const uint32_t bins = ov_scope_levels(), shift = depth_shift();
    const uint32_t areas = ov_scope_slices_ran() ? ov_scope_scratch_slices() : 0;
    const uint64_t *scratch = area(0);
    const uint32_t empty = pair(128, 16, 128);
    for (uint32_t r = 0; r < bins; ++r)
        for (uint32_t c = 0; c < bins; ++c) {
            const size_t i = (size_t)r * bins + c;
            uint64_t count = 0, sum = 0;
            for (uint32_t k = 0; k < areas; ++k) {
                const uint64_t w = scratch[(size_t)k * cells() + i];
                count += w >> 40;
                sum += w & 0xffffffffffull;
            }
            out[i] = count ? pair(c >> shift, (uint32_t)((sum + count / 2) / count), r >> shift) : empty;
        }
}
