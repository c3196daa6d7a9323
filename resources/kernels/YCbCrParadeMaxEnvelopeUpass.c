/* YCbCr parade envelope: element x = the highest Cb code of the sampled pixels of column x,
 * merged into the value the owner left there. */
#include "ov_scope.h"

OV_SCOPE_ENVELOPE_PAIRED(Cb, ov_scope_levels(), 0, 1)
