/* '2vuy': 8-bit 4:2:2 Y'CbCr, bytes Cb Y0 Cr Y1 per pair of pixels; both pixels of a pair share its chroma. */
#define OV_BITS 8
#define OV_STEP 4
#define OV_STEP_BYTES 8
/* Byte offsets of Cb, Y0, Cr and Y1 within a pair. */
#define OV_PAIR8_BYTES 0, 1, 2, 3
/* Bands of 96 columns: 1080p waveform + vectorscope on one slice took 0.91 of the time they took in
 * bands of 192, the luma waveform with envelopes the same (paired runs on one CPU, load 1-2). The
 * alert engine's walks take whole slices and do not use the band. */
#define OV_BAND 96
#define OV_EMIT_WALK
#include "ov_main.h"

OV_DEFINE_EMIT_MAIN
