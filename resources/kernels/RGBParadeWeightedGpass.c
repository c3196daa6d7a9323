/* RGB parade trace, Weighted: row x, element i = sampled pixels of column x with green code i after
 * the transform 'tran', saturated at 255. */
#include "ov_scope_rgb.h"

OV_SCOPE_BYTE_TRACE(ov_scope_rgb_tran(G), 0)
