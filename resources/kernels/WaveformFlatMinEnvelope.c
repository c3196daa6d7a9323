/* Waveform flat envelope: element x = the lowest bin of the sampled pixels of column x in the
 * Flat filter's bins, merged into the value the owner left there. */
#include "ov_scope.h"

OV_SCOPE_ENVELOPE((int32_t)Y + (int32_t)(ov_scope_levels() / 2) - ov_scope_chroma_amplitude(Cb, Cr), 2 * ov_scope_levels(), 1)
