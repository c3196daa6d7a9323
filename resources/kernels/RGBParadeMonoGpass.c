/* RGB parade trace, Mono: row x, element i = 255 where a sampled pixel of column x has green code i
 * after the transform 'tran', else 0. */
#include "ov_scope_rgb.h"

OV_SCOPE_BYTE_TRACE(ov_scope_rgb_tran(G), 1)
