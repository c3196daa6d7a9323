/* Waveform trace, Chroma filter: each sampled pixel plots two hits, at B/2 - C and B/2 + C, C being
 * its chroma amplitude; counts saturate at 255. */
#include "ov_scope.h"

OV_SCOPE_CHROMA_TRACE2((int32_t)(ov_scope_levels() / 2) - ov_scope_chroma_amplitude(Cb, Cr), (int32_t)(ov_scope_levels() / 2) + ov_scope_chroma_amplitude(Cb, Cr), 1, 0)
