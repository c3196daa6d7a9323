/* YCbCr parade trace, Weighted: row x, element i = sampled pixels of column x with Cb code i, saturated at 255. */
#include "ov_scope.h"

OV_SCOPE_CHROMA_TRACE(Cb, 0)
