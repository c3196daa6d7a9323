/* HML balance, Mid band, Mono: 255 in every plane cell a pixel of the band fell in. */
#include "ov_chroma_plane.h"

OV_CHROMA_PLANE_TRACE(OV_BAND_MID, 1, 0)
