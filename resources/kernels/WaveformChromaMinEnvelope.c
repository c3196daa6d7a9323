/* Waveform chroma envelope: element x = the lowest bin of the sampled pixels of column x in the
 * Chroma filter's bins, merged into the value the owner left there. */
#include "ov_scope.h"

OV_SCOPE_ENVELOPE_PAIRED((int32_t)(ov_scope_levels() / 2) - ov_scope_chroma_amplitude(Cb, Cr), ov_scope_levels(), 1, 1)
