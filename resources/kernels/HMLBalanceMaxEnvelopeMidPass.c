/* HML balance, Mid band: the farthest chroma of the band's pixels in each 10-degree sector. */
#include "ov_chroma_plane.h"

OV_CHROMA_SECTOR_ENVELOPE(OV_BAND_MID, 0)
