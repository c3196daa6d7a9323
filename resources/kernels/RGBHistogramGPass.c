/* R'G'B' histogram, G channel: slice k adds one to element k x 2B + bin, bins per transform. */
#include "ov_histogram.h"

OV_HISTOGRAM(ov_rgb_bin(1, G, Y, Cb, Cr), 2 * ov_scope_levels())
