/* '2vuy': 8-bit 4:2:2 Y'CbCr, bytes Cb Y0 Cr Y1 per pair of pixels; both pixels of a pair share its chroma. */
#define OV_BITS 8
#define OV_STEP 4
#define OV_STEP_BYTES 8
#define OV_PAIR_STEPS
/* Bands of 96 columns: 1080p waveform + vectorscope on one slice took 0.91 of the time they took in
 * bands of 192, the luma waveform with envelopes the same (paired runs on one CPU, load 1-2). The
 * alert engine's walks take whole slices and do not use the band. */
#define OV_BAND 96
#define OV_EMIT_WALK
#include "ov_main.h"

static inline void ov_emit_step(const uint8_t *p, int32_t x, int32_t left, int32_t y, int32_t slice)
{
    ov_emit_pairs8(p, x, left, y, slice, 0, 1, 2, 3);
}

static inline void ov_emit_pair(const uint8_t *p, int32_t x, int32_t y, int32_t slice)
{
    ov_emit_pair8(p, x, 2, y, slice, 0, 1, 2, 3);
}

OV_DEFINE_EMIT_MAIN
