// 2vuy with the Rec. 709 matrix.
#define YCBCR_MATRIX_709
#include "swizzle2vuy.glsl"
