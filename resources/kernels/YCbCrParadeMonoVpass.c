/* YCbCr parade trace, Mono: row x, element i = 255 where a sampled pixel of column x has Cr code i, else 0. */
#include "ov_scope.h"

OV_SCOPE_CHROMA_TRACE(Cr, 1)
