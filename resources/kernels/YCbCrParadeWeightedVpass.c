/* YCbCr parade trace, Weighted: row x, element i = sampled pixels of column x with Cr code i, saturated at 255. */
#include "ov_scope.h"

OV_SCOPE_CHROMA_TRACE(Cr, 0)
