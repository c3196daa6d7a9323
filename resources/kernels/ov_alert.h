/* Shared pieces of the alert kernels. An alert output's buffer holds the kernel's N 32-bit counters
 * (the owner reads and presets them around each frame). Each slice clears its own N partial counts,
 * counts into them with ov_alert_count, without branching on the pixel (a faulty frame costs what a
 * clean one does), and adds them to the counters once, atomically, at its end.
 *
 * The partial counts live in the program itself, in a global of each kernel whose address never
 * leaves it: the optimiser then knows the frame's bytes never overlap them, keeps the counts in
 * registers through a row and vectorises the walk. Counted through the output buffer instead (an
 * address the frame might share), every pixel loaded, added and stored each count. Each slice has
 * a cache line of its own: slices run on different cores, and counts of two slices sharing a line
 * would move it between the cores on every pixel. */
#ifndef OV_ALERT_H
#define OV_ALERT_H

#include "ov_kernel.h"

/* The engine runs at most 64 slices. */
#define OV_ALERT_MAX_SLICES 64
#define OV_ALERT_LINE_BYTES 64

typedef struct {
    uint32_t count[OV_ALERT_LINE_BYTES / sizeof(uint32_t)];
} __attribute__((aligned(OV_ALERT_LINE_BYTES))) OVAlertSliceCounts;

/* One program runs one frame at a time, and each slice touches only its own entry. */
static OVAlertSliceCounts ov_alert_slice_counts[OV_ALERT_MAX_SLICES];

static inline uint32_t *ov_alert_counters(void)
{
    return OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp);
}

/* The slice's partial counts. The index is masked rather than checked: a check around each pixel's
 * count is a branch the optimiser cannot move the count's load and store out of the loop over, so
 * every pixel read and wrote the count in memory (the slug kernel on its own took almost three
 * times as long). The engine runs slices 0 to 63 only, which the mask leaves as they are. */
static inline uint32_t *ov_alert_partials(int32_t slice)
{
    return ov_alert_slice_counts[slice & (OV_ALERT_MAX_SLICES - 1)].count;
}

/* Partial counts go up in steps of OV_ALERT_STEP, and KernelPostProcess divides them by it:
 * vectorised, adding 0 or 2 is one masked add of a constant, where adding 0 or 1 (a zero-extended
 * comparison) is a move of the comparison's mask into a vector and a subtraction. Exact for
 * slices of under 2^31 pixels. */
#define OV_ALERT_STEP 2u

static inline void ov_alert_count(uint32_t *partial, int hit)
{
    *partial += hit ? OV_ALERT_STEP : 0u;
}

/* The input's codes per 8-bit code: 1 for 8-bit frames, 4 for 10-bit ones. */
static inline int32_t ov_alert_scale(void)
{
    const uint32_t range = OV_PROP_U32(OVInputValueRangeProp);
    return range > 256 ? (int32_t)(range / 256) : 1;
}

/* A kernel's limit (an 8-bit code, clamped to 0..255 by its owner) at the input's depth. */
static inline int32_t ov_alert_limit(int32_t propertyId)
{
    return (int32_t)OV_KPROP_U32(propertyId) * ov_alert_scale();
}

/* KernelPreProcess / KernelPostProcess for a kernel with N counters: clear the slice's partials,
 * then add them to the counters. */
#define OV_ALERT_SLICE_HOOKS(N)                                                         \
    void KernelPreProcess(int32_t slice)                                               \
    {                                                                                   \
        if (slice >= OV_ALERT_MAX_SLICES)                                               \
            return;                                                                     \
        uint32_t *partial = ov_alert_partials(slice);                                   \
        for (uint32_t i = 0; i < (N); ++i)                                              \
            partial[i] = 0;                                                             \
    }                                                                                   \
    void KernelPostProcess(int32_t slice)                                              \
    {                                                                                   \
        if (slice >= OV_ALERT_MAX_SLICES)                                               \
            return;                                                                     \
        const uint32_t *partial = ov_alert_partials(slice);                             \
        for (uint32_t i = 0; i < (N); ++i)                                              \
            __atomic_fetch_add(&ov_alert_counters()[i], partial[i] / OV_ALERT_STEP, __ATOMIC_RELAXED); \
    }

#endif
