/* Waveform trace, Flat filter (2B bins, bin i at luma code i - B/2): each sampled pixel plots two
 * hits, at Y + B/2 - C and Y + B/2 + C, C being its chroma amplitude; counts saturate at 255. */
#include "ov_scope.h"

OV_SCOPE_BYTE_TRACE2((int32_t)Y + (int32_t)(ov_scope_levels() / 2) - ov_scope_chroma_amplitude(Cb, Cr),
                     (int32_t)Y + (int32_t)(ov_scope_levels() / 2) + ov_scope_chroma_amplitude(Cb, Cr), 1, 0)
