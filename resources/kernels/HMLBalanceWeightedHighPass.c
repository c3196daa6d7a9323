/* HML balance, High band, Weighted: the vectorscope plane of the band's pixels, saturated at 255. */
#include "ov_chroma_plane.h"

OV_CHROMA_PLANE_TRACE(OV_BAND_HIGH, 0, 0)
