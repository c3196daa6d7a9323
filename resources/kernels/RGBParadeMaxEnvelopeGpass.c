/* RGB parade envelope: element x = the highest green code (after 'tran') of the sampled pixels of
 * column x, merged into the value the owner left there. */
#include "ov_scope_rgb.h"

OV_SCOPE_ENVELOPE(ov_scope_rgb_tran(G), ov_scope_levels(), 0)
