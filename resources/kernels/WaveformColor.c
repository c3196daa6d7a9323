/* Waveform trace, Color: Ws rows of 2B 32-bit elements. Element i < B of row x is the colour of
 * level i in column x as one 4:2:2 pixel pair in '2vuy' byte order (Cb, Y, Cr, Y), 8 bits each:
 * Y = the level, Cb and Cr = the rounded mean chroma of the sampled pixels of column x with luma
 * code i. An empty cell, and every element from B on (never shown), is (Cb 128, Y 16, Cr 128),
 * which draws black under additive blending.
 *
 * Each slice keeps one 64-bit word per cell in its scratch: the count in bits 48-63 (it stops
 * there at 65535, which no frame height reaches) and the sums of 8-bit Cb and Cr in bits 24-47 and
 * 0-23 (65535 x 255 fits 24 bits, so no field carries into the next). KernelFinish adds the slice
 * words in 64-bit sums, so the mean does not depend on the slice count. */
#include "ov_scope.h"

static inline uint32_t depth_shift(void)
{
    return ov_scope_levels() == 1024 ? 2 : 0;
}

void KernelPreProcess(int32_t slice)
{
    ov_scope_clear_area(slice);
}

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)R, (void)G, (void)B;
    if (!ov_scope_takes(x, y, slice, OV_KPROP_U32(OVOutputBufferHeightProp)))
        return;
    const uint32_t levels = ov_scope_levels();
    /* A slice area holds B words per column only when rows are 2B elements of 4 bytes. */
    if (OV_KPROP_U32(OVOutputBufferWidthProp) < 2 * levels || OV_KPROP_U32(OVOutputBufferBytesPerPixelProp) != 4)
        return;
    uint64_t *cell = (uint64_t *)(void *)(ov_scope_scratch() + (size_t)slice * ov_scope_visible_bytes()) +
                     (size_t)x * levels + ov_scope_clamp_bin((int32_t)Y, levels);
    if ((*cell >> 48) == 65535)
        return;
    const uint32_t cb = Cb >> depth_shift(), cr = Cr >> depth_shift();
    *cell += ((uint64_t)1 << 48) + ((uint64_t)(cb > 255 ? 255 : cb) << 24) + (uint64_t)(cr > 255 ? 255 : cr);
}

static inline uint32_t pair(uint32_t cb, uint32_t y, uint32_t cr)
{
    /* Bytes in memory: Cb, Y, Cr, Y (little-endian word). */
    return cb | (y << 8) | (cr << 16) | (y << 24);
}

void KernelFinish(void *runner)
{
    (void)runner;
    if (OV_KPROP_U32(OVOutputBufferBytesPerPixelProp) != 4)
        return;
    uint32_t *out = OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp);
    const uint32_t levels = ov_scope_levels(), columns = OV_KPROP_U32(OVOutputBufferHeightProp);
    const uint32_t rowLength = OV_KPROP_U32(OVOutputBufferWidthProp);
    const uint32_t areas = ov_scope_slices_ran() && rowLength >= 2 * levels ? ov_scope_scratch_slices() : 0;
    const size_t areaWords = ov_scope_visible_bytes() / 8;
    const uint64_t *scratch = (const uint64_t *)(const void *)(out + (size_t)rowLength * columns);
    const uint32_t empty = pair(128, 16, 128);
    for (uint32_t x = 0; x < columns; ++x) {
        uint32_t *row = out + (size_t)x * rowLength;
        for (uint32_t i = 0; i < levels && i < rowLength; ++i) {
            uint64_t count = 0, cb = 0, cr = 0;
            for (uint32_t k = 0; k < areas; ++k) {
                const uint64_t w = scratch[(size_t)k * areaWords + (size_t)x * levels + i];
                count += w >> 48;
                cb += (w >> 24) & 0xffffff;
                cr += w & 0xffffff;
            }
            row[i] = count ? pair((uint32_t)((cb + count / 2) / count), i >> depth_shift(),
                                  (uint32_t)((cr + count / 2) / count))
                           : empty;
        }
        for (uint32_t i = levels; i < rowLength; ++i)
            row[i] = empty;
    }
}
