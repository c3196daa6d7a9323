/* R'G'B' for the RGB scopes (see SCOPE_KERNELS.md): the transform 'tran' picks full range (0, the
 * main module's codes) or studio range (1: black at 16/256 and white at 235/256 of the code range).
 * Studio codes are 16u + round(v x 219u / (B - 1)) with u = B / 256, in integers: B - 1 is odd, so
 * no value lies halfway and adding (B - 1) / 2 before the division rounds. */
#ifndef OV_SCOPE_RGB_H
#define OV_SCOPE_RGB_H

#include "ov_scope.h"

static inline uint32_t ov_scope_rgb_tran(uint32_t v)
{
    if (OV_KPROP_U32(OVTransformProp) != 1)
        return v;
    const uint32_t levels = ov_scope_levels(), unit = levels / 256;
    return 16 * unit + (v * 219 * unit + (levels - 1) / 2) / (levels - 1);
}

#endif
