/* YCbCr parade trace, Weighted: row x, element i = sampled pixels of column x with luma code i, saturated at 255. */
#include "ov_scope.h"

OV_SCOPE_BYTE_TRACE(Y, 0)
