/* Vectorscope envelope: element k = the farthest chroma (truncated distance in codes) in sector k. */
#include "ov_chroma_plane.h"

OV_CHROMA_SECTOR_ENVELOPE(OV_BAND_ALL, 1)
