/* YCbCr parade envelope: element x = the lowest Cr code of the sampled pixels of column x,
 * merged into the value the owner left there. */
#include "ov_scope.h"

OV_SCOPE_ENVELOPE_PAIRED(Cr, ov_scope_levels(), 1, 1)
