/* Vectorscope, Weighted: row Cr, element Cb = sampled pixels of that chroma, saturated at 255. */
#include "ov_chroma_plane.h"

OV_CHROMA_PLANE_TRACE(OV_BAND_ALL, 0, 1)
