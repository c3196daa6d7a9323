/* RGB parade trace, Mono: row x, element i = 255 where a sampled pixel of column x has red code i
 * after the transform 'tran', else 0. */
#include "ov_scope_rgb.h"

OV_SCOPE_BYTE_TRACE(ov_scope_rgb_tran(R), 1)
