/* Vectorscope, Mono: 255 in every plane cell a sampled pixel fell in. */
#include "ov_chroma_plane.h"

OV_CHROMA_PLANE_TRACE(OV_BAND_ALL, 1, 1)
