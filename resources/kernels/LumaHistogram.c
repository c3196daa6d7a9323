/* Luma histogram: slice k adds one to element k x B + Y for each sampled pixel. */
#include "ov_histogram.h"

OV_HISTOGRAM(Y, ov_scope_levels())
