/* Shared pieces of the alert kernels. An alert output's buffer holds its N 32-bit counters (the
 * owner reads and presets them around each frame), followed by one area of N partial counts per
 * slice. Each slice clears its own area, counts into it without branching on the pixel (a faulty
 * frame costs what a clean one does) and adds it to the counters once, atomically, at its end. */
#ifndef OV_ALERT_H
#define OV_ALERT_H

#include "ov_kernel.h"

/* The engine runs at most 64 slices; the owner sizes the buffer for all of them. */
#define OV_ALERT_MAX_SLICES 64

static inline uint32_t *ov_alert_counters(void)
{
    return OV_KPROP_PTR(uint32_t, OVOutputBufferAddressProp);
}

static inline uint32_t *ov_alert_partials(int32_t slice, uint32_t counters)
{
    return ov_alert_counters() + counters + (uint32_t)slice * counters;
}

/* The input's codes per 8-bit code: 1 for 8-bit frames, 4 for 10-bit ones. */
static inline uint32_t ov_alert_scale(void)
{
    const uint32_t range = OV_PROP_U32(OVInputValueRangeProp);
    return range > 256 ? range / 256 : 1;
}

/* KernelPreProcess / KernelPostProcess for a kernel with N counters: clear the slice's partials,
 * then add them to the counters. */
#define OV_ALERT_SLICE_HOOKS(N)                                                         \
    void KernelPreProcess(int32_t slice)                                               \
    {                                                                                   \
        if (slice >= OV_ALERT_MAX_SLICES)                                               \
            return;                                                                     \
        uint32_t *partial = ov_alert_partials(slice, (N));                              \
        for (uint32_t i = 0; i < (N); ++i)                                              \
            partial[i] = 0;                                                             \
    }                                                                                   \
    void KernelPostProcess(int32_t slice)                                              \
    {                                                                                   \
        if (slice >= OV_ALERT_MAX_SLICES)                                               \
            return;                                                                     \
        const uint32_t *partial = ov_alert_partials(slice, (N));                        \
        for (uint32_t i = 0; i < (N); ++i)                                              \
            __atomic_fetch_add(&ov_alert_counters()[i], partial[i], __ATOMIC_RELAXED); \
    }

#endif
